// The Shield page: shows the Shield's switches and blocked count from the desk snapshot and asks
// the shell to change a setting when a switch is clicked. The switches change only when the next
// snapshot arrives. Every text from the snapshot is set as text, never as markup.
(function () {
  "use strict";
  var switches = Array.prototype.slice.call(document.querySelectorAll("button.switch"));

  function setSwitch(el, on) {
    el.classList.toggle("on", on);
    el.setAttribute("aria-checked", on ? "true" : "false");
  }

  window.__setDesk = function (s) {
    if (s === undefined || s === null) return;
    var st = s.shield && typeof s.shield === "object" ? s.shield : {};
    switches.forEach(function (el) { setSwitch(el, st[el.dataset.member] !== false); });
    document.getElementById("count").textContent = st.blocked === undefined || st.blocked === null ? "0" : String(st.blocked);
    var line = "blocked this session. " +
      (st.ready === true ? "EasyList + EasyPrivacy + uBlock loaded." : "Core list on. Full EasyList loading\u2026");
    if (typeof st.last === "string" && st.last !== "") line += " Last: " + st.last + ".";
    document.getElementById("count-line").textContent = line;
  };

  switches.forEach(function (el) {
    el.addEventListener("click", function () {
      var on = el.classList.contains("on");
      window.ombrix.send({ cmd: "pref", key: el.dataset.pref, value: !on });
    });
  });

  if (window.ombrix) window.ombrix.send({ cmd: "desk" });
})();
