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

  // "EasyList (could not be reached); EasyPrivacy (answered with status 404)", or "" for none.
  function failedLists(st) {
    if (st.tried !== true || !Array.isArray(st.failed)) return "";
    return st.failed.filter(function (f) { return f && typeof f === "object"; }).map(function (f) {
      var name = typeof f.list === "string" && f.list !== "" ? f.list : "a list";
      return typeof f.why === "string" && f.why !== "" ? name + " (" + f.why + ")" : name;
    }).join("; ");
  }

  window.__setDesk = function (s) {
    if (s === undefined || s === null) return;
    var st = s.shield && typeof s.shield === "object" ? s.shield : {};
    switches.forEach(function (el) { setSwitch(el, st[el.dataset.member] !== false); });
    document.getElementById("count").textContent = st.blocked === undefined || st.blocked === null ? "0" : String(st.blocked);
    var failed = failedLists(st);
    var line = "blocked this session. ";
    if (st.ready === true) line += "EasyList + EasyPrivacy + uBlock loaded.";
    else if (st.tried === true) line += "Core list on. Full lists not loaded.";
    else line += "Core list on. Full EasyList loading\u2026";
    if (failed) line += (st.ready === true ? " Not refreshed: " : " Failed: ") + failed + ".";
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
