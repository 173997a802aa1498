// The identity (Tallyx) page's script (id.html).
(function () {
  "use strict";
  var KYC_START = "https://tallyx.id/start";
  function send(msg) { if (window.ombrix) window.ombrix.send(msg); }
  document.getElementById("start").textContent = KYC_START;
  document.getElementById("kyc").addEventListener("click", function () { send({ cmd: "open", url: KYC_START }); });
  document.getElementById("shield").addEventListener("click", function () { send({ cmd: "pane", id: "shield" }); });
  document.getElementById("earn").addEventListener("click", function () { send({ cmd: "pane", id: "earn" }); });
})();
