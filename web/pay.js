// The payment page: pays a merchant address in $QUSD on the testnet through the wallet's ordinary
// send, after a review in the transaction sheet.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});
  var WAITING = "Waiting on this device…";
  var TESTNET_ONLY = "$QUSD spend is testnet 46630 only.";

  function $(id) { return document.getElementById(id); }
  function str(v) { return v == null ? "" : String(v); }
  function send(msg) { return typeof O.send === "function" ? O.send(msg) : false; }

  // review: the payment waiting for the wallet's reading before its sheet opens.
  var S = { snap: null, paying: false, payTx: "", review: null };

  // As on the wallet page: the shell's trailing finishTx after a wallet error is left to this page.
  var ended = O.ownFinishTx(), finishTx = ended.finish;

  function hasQusd(s) {
    if (str(s.qusd_token)) return true;
    return (Array.isArray(s.assets) ? s.assets : []).some(function (r) { return r && r.id === "qusd"; });
  }

  function status(text, error) {
    var e = $("payStatus");
    e.textContent = text;
    e.classList.toggle("error", !!error);
  }

  function busy() { return S.paying || !!S.review || !!O.pendingTx; }

  function syncButton() {
    var s = S.snap;
    $("payBtn").disabled = !s || !O.testnet(s) || !hasQusd(s) || busy();
  }

  function paint() {
    var s = S.snap, btn = $("payBtn");
    if (!s) { status(WAITING, false); btn.disabled = true; return; }
    $("payNet").textContent = O.testnet(s) ? "TESTNET 46630" : "CHAIN " + str(s.chain_id);
    if (!O.testnet(s)) { status(TESTNET_ONLY, true); btn.disabled = true; return; }
    if (!hasQusd(s)) { status("No $QUSD on this net — open the desk.", true); btn.disabled = true; return; }
    status("This device: " + str(s.qusd) + " $QUSD." + (s.need_eth ? " Needs testnet ETH for gas." : ""), false);
    syncButton();
  }

  function pay() {
    if (busy()) return;
    var s = S.snap;
    // Commas stay: the wallet reads thousands commas and refuses a decimal comma.
    var amt = $("payAmt").value.replace(/[$\s]/g, "");
    var to = $("payTo").value.trim();
    if (!s) { status(WAITING, true); return; }
    if (!O.testnet(s)) { status(TESTNET_ONLY, true); return; }
    if (!O.addressOk(to)) { status("paste a merchant 0x", true); return; }
    if (to.toLowerCase() === str(s.address).toLowerCase()) { status("that is this device", true); return; }
    if (!/[1-9]/.test(amt) || amt.charAt(0) === "-") { status("enter an amount", true); return; }
    // The sheet shows the wallet's reading of the payment: the amount as it will be signed.
    S.review = { to: to, amt: amt };
    syncButton();
    send({ cmd: "wallet-resolve", to: to, asset: "qusd", amt: amt });
  }

  function payOpen(rv, o) {
    var s = S.snap || {};
    O.beginTx({
      title: "Pay $QUSD",
      kicker: "QuzPay · 46630",
      lede: "Nothing leaves until you sign. Then you get a hash, or it failed.",
      rows: [
        { k: "Network", v: "Robinhood Chain Testnet 46630" },
        { k: "From", v: str(s.address) },
        { k: "To", v: O.canonicalAddress(rv.to) },
        { k: "Amount", v: str(o.amount) }
      ],
      confirmLabel: "Sign and pay",
      doneTitle: "Paid",
      failTitle: "Not paid",
      explorer: str(s.explorer)
    }).then(function (ok) {
      if (!ok) return;
      S.paying = true;
      S.payTx = str((S.snap || {}).tx);
      paint();
      send({ cmd: "wallet-send", asset: "qusd", to: rv.to, amt: rv.amt });
    });
  }

  window.__setWallet = function (o) {
    if (o && typeof o === "object" && S.review && "amount" in o) {
      var rv = S.review;
      S.review = null;
      syncButton();
      if (o.ok && str(o.amount)) payOpen(rv, o);
      return;
    }
    if (!o || typeof o !== "object" || !Array.isArray(o.assets)) return;
    S.snap = o;
    if (S.paying && str(o.tx) && str(o.tx) !== S.payTx) {
      S.paying = false;
      finishTx(o.tx_status === "confirmed", { tx: o.tx, tx_url: o.tx_url, tx_status: o.tx_status, tx_chain_id: o.tx_chain_id });
    }
    paint();
  };

  window.__walletErr = function (message) {
    ended.claim();
    var msg = str(message) || "not sent";
    S.review = null;   // a reading that failed opens no sheet
    S.paying = false;
    status(msg, true);
    if (O.pendingTx) finishTx(false, { error: msg });
    syncButton();
  };

  var q = new URLSearchParams(location.search);
  $("payTo").value = (q.get("to") || "").trim();
  $("payAmt").value = (q.get("amt") || "").trim() || "1.00";
  $("payBtn").addEventListener("click", pay);
  setInterval(syncButton, 500);   // the sheet clears its pending transaction on its own
  paint();
  send({ cmd: "wallet" });
})();
