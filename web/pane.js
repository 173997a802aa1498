// The fallback pane page's script (pane.html).
(function () {
  "use strict";
  var SHEETS = {
    wallet: ["wallet", "Wallet", "One device key, unlocked by your passcode. It never leaves this PC."],
    pay: ["qusd", "Pay", "Send $QUSD to a .hood name or an address, signed on this device."],
    card: ["wallet", "Card", "Spend from the device wallet. Not issued on this build yet."],
    qoxmail: ["mail", "qoxmail", "Letters to .hood names, encrypted end to end, with postage."],
    qxmail: ["mail", "qoxmail", "Letters to .hood names, encrypted end to end, with postage."],
    id: ["shield", "Identity", "Prove a person with an attestation. We keep a handle, not a passport."],
    didavod: ["book", "Didavod", "The built-in book: how the browser, the wallet and the chain fit together."]
  };
  var id = new URLSearchParams(location.search).get("id") || "";
  var sheet = Object.prototype.hasOwnProperty.call(SHEETS, id) ? SHEETS[id] : SHEETS.wallet;
  document.getElementById("icon").replaceWith(ombrixIcon(sheet[0]));
  document.getElementById("title").textContent = sheet[1];
  document.getElementById("line").textContent = sheet[2];
  document.title = sheet[1] + " \u2014 OMBRIX";
})();
