// The floor board page (dedevorar.html): the amount that takes #1, the board's rows, the bid form
// with its price check, and the button that opens (deploys) the board. Everything it shows comes
// from the last status object the economy worker answered; board texts go in as text.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});
  var S = { snap: null, busy: false, amtDirty: false, waitHash: "", reading: null };

  function $(id) { return document.getElementById(id); }
  function str(v) { return v == null ? "" : String(v); }
  function n(x) {
    var v = parseFloat(str(x));
    return isFinite(v) ? v : 0;
  }
  function whole(x) { return Math.max(0, Math.floor(n(x))); }
  function wholeOr(x, dflt) { return x == null || x === "" ? dflt : whole(x); }

  function send(msg) { if (typeof O.send === "function") O.send(msg); }
  function go(address) { if (address && typeof O.go === "function") O.go(address); }
  function openRow(row) { go(O.webAddress(row.href) || O.webAddress(row.url)); }

  // The page's own key of a link, only to find the user's row.
  function linkKey(t) {
    t = str(t).trim();
    if (!t) return "";
    if (t.charAt(0) === "@") return t.toLowerCase();
    if (t.indexOf("://") < 0) t = "https://" + t;
    t = t.toLowerCase();
    if (t.charAt(t.length - 1) === "/") t = t.slice(0, -1);
    t = t.replace("https://www.", "https://").replace("http://www.", "http://");
    return t;
  }

  function listings() { return S.snap && Array.isArray(S.snap.listings) ? S.snap.listings : []; }
  function quote() { return wholeOr(S.snap && S.snap.quote_first, 10); }
  function rowOf(link) {
    var k = linkKey(link);
    if (!k) return null;
    var rows = listings();
    for (var i = 0; i < rows.length; i++) if (rows[i] && linkKey(rows[i].url) === k) return rows[i];
    return null;
  }

  function setHint(text, mintLink) {
    var h = $("hint");
    while (h.firstChild) h.removeChild(h.firstChild);
    if (mintLink) {
      var a = document.createElement("a");
      a.textContent = text;
      a.addEventListener("click", function () { go("ombrix://qusd"); });
      h.appendChild(a);
    } else {
      h.textContent = text;
    }
  }

  function setButton(label, enabled) {
    var b = $("bidBtn");
    b.textContent = label;
    b.disabled = !enabled;
  }

  function priceCheck() {
    var s = S.snap;
    var a = whole($("amt").value);
    var u = $("url").value.trim();
    if (!s || !s.live) { setHint("Open, then pay $QUSD."); setButton("Bid", false); return; }
    if (!u) { setHint(quote() + " $QUSD takes #1."); setButton("Bid", false); return; }
    var row = rowOf(u);
    if (row && !row.mine) { setHint("That's listed."); setButton("Bid", false); return; }
    var own = !!(row && row.mine);
    var label = own ? "Raise" : "Bid";
    if (a < 1) { setHint("Whole $QUSD only."); setButton(label, false); return; }
    if (!own && a < 10) { setHint("First listing is 10 $QUSD."); setButton("Bid", false); return; }
    var m = own ? whole(row.paid) : 0;
    if (own && a <= m) { setHint("You sit at " + m + ". Raise at least 1."); setButton("Raise", false); return; }
    var t = whole(s.top);
    if (a > t && a < t + 5) { setHint("#1 is " + t + ". Taking it costs " + (t + 5) + "."); setButton(label, false); return; }
    var c = own ? a - m : a;
    if (c > whole(s.qusd)) { setHint("Mint " + c + " $QUSD.", true); setButton(label, false); return; }
    var rank = 1;
    listings().forEach(function (r) { if (r && r !== row && whole(r.paid) >= a) rank++; });
    setHint((own ? "Raise " : "Pay ") + c + " $QUSD · #" + rank + ".");
    setButton(S.busy ? "…" : label, !S.busy);
  }

  function paintRows(rows) {
    var panel = $("listings"), box = $("rows");
    while (box.firstChild) box.removeChild(box.firstChild);
    panel.hidden = rows.length === 0;
    rows.forEach(function (r) {
      if (!r || typeof r !== "object") return;
      var b = document.createElement("button");
      b.type = "button";
      b.className = "rowbtn" + (r.mine === true ? " mine" : "");
      var cells = ["#" + str(r.rank), str(r.title) || str(r.url), str(r.url), String(whole(r.paid))];
      ["rank", "title", "link", "paid"].forEach(function (cls, i) {
        var c = document.createElement("span");
        c.className = cls;
        c.textContent = cells[i];
        if (cls === "link") c.title = cells[i];
        b.appendChild(c);
      });
      b.addEventListener("click", function () { openRow(r); });
      box.appendChild(b);
    });
  }

  function repaint(s) {
    S.snap = s;
    var wasBusy = S.busy;
    S.busy = false;
    $("chipTop").textContent = String(whole(s.top));
    $("chipPot").textContent = String(whole(s.pot));
    $("chipYou").textContent = String(whole(s.qusd));
    var big = quote();
    $("big").textContent = String(big);
    var rows = listings();
    var lede = $("lede");
    var first = rows[0];
    lede.textContent = first ? (str(first.title) || str(first.url) || "Take #1.") : "Take #1.";
    lede.classList.toggle("link", !!first);
    lede.onclick = first ? function () { openRow(first); } : null;
    $("status").textContent = str(s.status);
    $("openBox").hidden = s.live === true;
    $("openBtn").textContent = s.need_market ? "Mint $QUSD" : "Open";
    paintRows(rows);
    var mine = s.mine && typeof s.mine === "object" ? s.mine : null;
    if (mine && str(mine.url) && !$("url").value) {
      $("url").value = str(mine.url);
      $("title").value = str(mine.title);
    }
    if (!S.amtDirty || wasBusy) {
      $("amt").value = String(big);
      S.amtDirty = false;
    }
    priceCheck();
  }

  // The economy reads the amount first (window.__econReading); the sheet opens on its reading.
  function bid() {
    if (S.busy || S.reading || $("bidBtn").disabled || O.pendingTx || typeof O.beginTx !== "function") return;
    $("bidErr").textContent = "";
    S.reading = { url: $("url").value, title: $("title").value, amt: $("amt").value.trim() };
    send({ cmd: "econ-read", op: "bid", amt: S.reading.amt });
  }

  // The sheet shows the economy's reading of the bid (the amount from its base units, the board's
  // contract, the network), and the bid carries that reading's amount.
  window.__econReading = function (o) {
    var r = o && o.reading && typeof o.reading === "object" ? o.reading : {};
    var ask = S.reading;
    if (!ask || str(r.op) !== "bid") return;
    S.reading = null;
    if (O.pendingTx || typeof O.beginTx !== "function") return;
    var s = S.snap || {};
    var url = ask.url, title = ask.title, amt = str(r.amount);
    O.beginTx({
      title: "Bid",
      kicker: "This device signs",
      lede: "Pay $QUSD on this device. Hash or it failed.",
      rows: [
        { k: "Network", v: str(r.network) },
        { k: "From", v: str(s.address) || "this device" },
        { k: "URL", v: url },
        { k: "Board", v: str(r.contract) },
        { k: "Amount", v: amt + " " + str(r.unit) }
      ],
      confirmLabel: "Sign and bid",
      doneTitle: "Bid sent",
      failTitle: "Not bid",
      explorer: str(s.explorer)
    }).then(function (ok) {
      if (!ok) return;
      S.busy = true;
      S.waitHash = str((S.snap || {}).tx);
      priceCheck();
      send({ cmd: "dedevorar-bid", url: url, title: title, amt: amt });
    });
  };

  function openBoard() {
    if (O.pendingTx) return;
    var s = S.snap || {};
    $("openErr").textContent = "";
    if (s.need_market) { go("ombrix://qusd"); return; }
    if (typeof O.beginTx !== "function") return;
    O.beginTx({
      title: "Open board",
      kicker: "This device signs",
      kind: "deploy",
      lede: "Deploy the board on this device. Hash or it failed.",
      rows: [
        { k: "Network", v: O.netName(s) },
        { k: "From", v: str(s.address) || "this device" }
      ],
      confirmLabel: "Sign and open",
      doneTitle: "Open",
      failTitle: "Not opened",
      explorer: str(s.explorer)
    }).then(function (ok) {
      if (!ok) return;
      S.waitHash = str((S.snap || {}).tx);
      $("status").textContent = "…";
      send({ cmd: "dedevorar-deploy" });
    });
  }

  window.__setOutbid = function (s) {
    if (!s || typeof s !== "object") return;
    repaint(s);
    var pending = O.pendingTx;
    if (!pending || typeof O.finishTx !== "function") return;
    var tx = str(s.tx);
    if (tx && tx !== S.waitHash) O.finishTx(true, { tx: tx, tx_url: str(s.tx_url) });
    else if (pending.kind === "deploy" && s.live === true) O.finishTx(true, { title: "Already live" });
  };

  window.__econErr = function (which, message) {
    var m = str(message);
    // A refused reading opens no sheet: its reason shows under the form.
    if (which === "read") { S.reading = null; $("bidErr").textContent = m; return; }
    S.busy = false;
    if (O.pendingTx && typeof O.finishTx === "function") O.finishTx(false, { error: m || "failed" });
    $(which === "deploy" ? "openErr" : "bidErr").textContent = m;
    priceCheck();
  };

  $("url").addEventListener("input", priceCheck);
  $("amt").addEventListener("input", function () { S.amtDirty = true; priceCheck(); });
  $("bidBtn").addEventListener("click", bid);
  $("openBtn").addEventListener("click", openBoard);

  if (typeof window.paintHouse === "function") window.paintHouse($("house"));
  priceCheck();
  send({ cmd: "dedevorar" });
})();
