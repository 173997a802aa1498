// The Earn page's script (earn.html).
(function () {
  "use strict";
  var D = window.OmbrixDesk;
  var KYC_START = "https://tallyx.id/start";
  var desk = {};

  function when(ts) {
    return new Date(Number(ts || 0) * 1000).toLocaleString(undefined,
      { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
  }

  function ticket(t, isWindow) {
    var box = D.el("div", "ticket");
    var head = D.el("div", "head");
    head.appendChild(D.el("div", "name", isWindow ? "Open window" : "Receipt " + t.id));
    var status = isWindow ? "open" : (t.status || "held");
    head.appendChild(D.el("span", "pill " + (status === "queued" || status === "open" ? status : ""), status));
    box.appendChild(head);
    var span = when(t.from);
    if (Number(t.to) !== Number(t.from)) span += " \u2013 " + when(t.to);
    box.appendChild(D.el("div", "span", span));
    box.appendChild(D.el("div", "amount", D.dollars(t.qusd_minor || t.usdg_minor)));
    box.appendChild(D.el("div", "counts",
      (t.visits || 0) + " sessions · " + (t.hosts || 0) + " hosts · " + (t.https || 0) + " https"));
    var hosts = Array.isArray(t.host_list) ? t.host_list : [];
    if (hosts.length) {
      var chips = D.el("div", "chips");
      hosts.slice(0, 12).forEach(function (h) { chips.appendChild(D.el("span", "chip", h)); });
      if (hosts.length > 12) chips.appendChild(D.el("span", "chip", "+" + (hosts.length - 12)));
      box.appendChild(chips);
    }
    if (!isWindow && t.hash) {
      var line = D.el("div", "hash");
      var h = String(t.hash);
      line.appendChild(D.el("span", "", h.length > 24 ? h.slice(0, 16) + "\u2026" + h.slice(-8) : h));
      var copy = D.el("button", "", "copy");
      copy.type = "button";
      copy.addEventListener("click", function () {
        try { if (navigator.clipboard) navigator.clipboard.writeText(h); } catch (e) {}
        copy.textContent = "copied";
        setTimeout(function () { copy.textContent = "copy"; }, 1100);
      });
      line.appendChild(copy);
      box.appendChild(line);
    }
    return box;
  }

  function render() {
    var on = !!desk.opt_in;
    document.getElementById("state").textContent = on ? "on" : "off";
    var toggle = document.getElementById("toggle");
    toggle.textContent = on ? "on" : "off";
    toggle.className = "switch" + (on ? " on" : "");

    var win = document.getElementById("window");
    win.textContent = "";
    if (desk.window) win.appendChild(ticket(desk.window, true));
    else win.appendChild(D.el("div", "note", on ? "No open window. Browse, then seal." : "Sharing is off. Nothing is recorded."));

    var status;
    if (desk.earn_error) {
      status = String(desk.earn_error);
    } else {
      status = "KYC: " + (desk.kyc_proven ? "proven" : "required for payout");
      if (desk.install_id) status += " · install " + String(desk.install_id).slice(0, 8);
    }
    document.getElementById("status").textContent = status;

    var list = document.getElementById("receipts");
    list.textContent = "";
    (Array.isArray(desk.receipts) ? desk.receipts : []).forEach(function (r) { list.appendChild(ticket(r, false)); });
  }

  window.__setDesk = function (d) { desk = d || {}; render(); };
  document.getElementById("toggle").addEventListener("click", function () { D.send({ cmd: "earn-toggle" }); });
  document.getElementById("seal").addEventListener("click", function () { D.send({ cmd: "earn-submit" }); });
  document.getElementById("kyc").addEventListener("click", function () {
    D.send({ cmd: "open", url: desk.kyc_url || KYC_START });
  });
  render();
  D.send({ cmd: "desk" });
})();
