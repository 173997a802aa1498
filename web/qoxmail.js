// The mail page: conversations kept in browser storage and merged from the mail store on every
// poll, the composer (the local API, else the "qoxmail-send" command), the .hood name bar through
// the signing sheet, and the companion database tip. Every text from outside goes in as text.
import { getJson, postJson } from "./local-json.js";

(function () {
  "use strict";
  var STORE_KEY = "ombrix-qoxmail-v1";
  var LEGACY_KEY = "bostel-quint-j7";
  var POLL_MS = 8000;
  var FAUCET_HOST = "faucet.testnet.chain.robinhood.com";
  var NEED_TARGET = "Need @name.hood or @0x…";
  var O = window.ombrix || {};

  var me = { handle: "", address: "", x25519: "" };
  var quote = { label: "0.25¢ $QUSD", gasless: true, note: "voucher · 0 ETH · body is an IPFS CID" };
  var active = null, composing = false, filterText = "", sending = false, hoodQuiet = false;
  var fallbackTimer = null, toastTimer = null;

  function $(id) { return document.getElementById(id); }
  // A letter's text as shown: bidi controls, which would reorder what is read ("txt.exe" shown
  // as "exe.txt"), each replaced by a visible mark.
  var BIDI = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
  function shown(text) { return String(text).replace(BIDI, "\uFFFD"); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = String(text);
    return e;
  }
  function str(v) { return typeof v === "string" ? v : ""; }
  function canonAddr(v) { return typeof O.canonicalAddress === "function" ? O.canonicalAddress(str(v)) : ""; }

  // ---- thread keys and display

  function parseTo(text) {
    var t = String(text == null ? "" : text).trim().replace(/^@+/, "").trim();
    if (/^0x[0-9a-fA-F]{40}$/.test(t)) return { key: t.toLowerCase(), kind: "address" };
    if (/^0x/i.test(t)) return null;
    var l = t.toLowerCase();
    if (l.endsWith(".hood")) {
      var label = l.slice(0, -5);
      if (/^[a-z0-9](?:[a-z0-9-]{1,30})[a-z0-9]$/.test(label)) return { key: label + ".hood", kind: "hood" };
      return null;
    }
    if (l.length >= 3 && l.length <= 32 && /^[a-z0-9._-]+$/.test(l) && l.indexOf(".hood") < 0) return { key: l, kind: "handle" };
    return null;
  }
  // A letter whose sender key is not the one on file for its handle is filed apart, under the
  // handle and the first 8 hex digits of that key: another sender, never a new key for the contact.
  function otherKey(handle, fromKey) { return { key: handle + "~" + fromKey.slice(0, 8), kind: "other" }; }
  function nameOf(key, kind) {
    if (kind === "other") return "@" + key.replace(/~([0-9a-f]{8})$/, " · other key $1");
    if (kind === "address" || /^0x/.test(key)) return "@" + key.slice(0, 6) + "…" + key.slice(-4);
    return "@" + key;
  }
  function avatarOf(key, kind) {
    if (kind === "address" || /^0x/.test(key)) return key.slice(2, 4).toUpperCase();
    return key ? key.charAt(0).toUpperCase() : "?";
  }
  function age(ts) {
    var s = Math.max(0, (Date.now() - ts) / 1000);
    if (s < 45) return "now";
    if (s < 3600) return Math.floor(s / 60) + "m";
    if (s < 86400) return Math.floor(s / 3600) + "h";
    return Math.floor(s / 86400) + "d";
  }
  function dayLabel(ts) {
    var d = new Date(ts), now = new Date();
    var start = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    if (ts >= start) return "Today";
    if (ts >= start - 86400000) return "Yesterday";
    return d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  }
  function localId() {
    var r = "";
    for (var i = 0; i < 5; i++) r += Math.floor(Math.random() * 36).toString(36);
    return "m" + Date.now().toString(36) + r;
  }

  // ---- the thread store

  function readStore() {
    var raw = null;
    try {
      raw = localStorage.getItem(STORE_KEY);
      if (raw == null) {
        var old = localStorage.getItem(LEGACY_KEY);
        if (old != null) { raw = old; localStorage.setItem(STORE_KEY, old); }
      }
    } catch (e) { raw = null; }
    try {
      var v = JSON.parse(raw);
      if (v && typeof v === "object" && Array.isArray(v.threads)) return v;
    } catch (e) {}
    return { threads: [] };
  }
  function writeStore(s) {
    try { localStorage.setItem(STORE_KEY, JSON.stringify(s)); } catch (e) {}
  }
  function findThread(s, key) {
    for (var i = 0; i < s.threads.length; i++) if (s.threads[i] && s.threads[i].handle === key) return s.threads[i];
    return null;
  }
  function lastOf(t) { var m = Array.isArray(t.messages) ? t.messages : []; return m.length ? m[m.length - 1] : null; }

  function mergeLetter(item) {
    if (!item || typeof item !== "object" || typeof item.body !== "string" || !item.body) return;
    var from = str(item.from).replace(/^@+/, "").toLowerCase();
    var to = str(item.to).replace(/^@+/, "").toLowerCase();
    var mine = item.me === true || (from && (from === me.handle.toLowerCase() || from === me.address.toLowerCase()));
    var other = mine ? to : from;
    if (!other) return;
    var fromKey = str(item.from_key).toLowerCase();
    var k = !mine && item.key_changed === true && /^[0-9a-f]{64}$/.test(fromKey) ? otherKey(other, fromKey)
      : parseTo(other) || { key: other, kind: /^0x/.test(other) ? "address" : "handle" };
    var s = readStore();
    var t = findThread(s, k.key);
    if (!t) { t = { handle: k.key, kind: k.kind, messages: [] }; s.threads.push(t); }
    if (!Array.isArray(t.messages)) t.messages = [];
    var cid = str(item.cid);
    if (cid && t.messages.some(function (m) { return m && m.cid === cid; })) return;
    var ts = Number(item.ts);
    if (!isFinite(ts) || ts === 0 || typeof item.ts === "boolean" || item.ts == null) ts = Date.now();
    else if (String(Math.trunc(Math.abs(ts))).length < 12) ts = ts * 1000;
    var postage = str(item.postage) || (mine ? quote.label : "");
    t.messages.push({
      id: cid || localId(), me: !!mine, text: item.body, ts: ts, state: cid ? "sent" : "local", cid: cid,
      pin: str(item.pin), postage: postage, gasless: item.gasless !== false, verified: item.verified === true || !!mine
    });
    writeStore(s);
  }

  // ---- painting

  function toast(text) {
    var t = $("toast");
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { t.hidden = true; }, 1600);
  }

  function paintMe() {
    var who = me.hood ? "@" + me.hood : me.handle ? "@" + me.handle : "@name.hood";
    $("me-line").textContent = "QNS · " + (str(quote.label) || "0.25¢ $QUSD") + " · " + who;
    $("hood-bar").hidden = !!me.hood;
  }

  function sortedThreads() {
    return readStore().threads.filter(function (t) { return t && typeof t.handle === "string"; }).sort(function (a, b) {
      var la = lastOf(a), lb = lastOf(b);
      return (lb ? lb.ts : 0) - (la ? la.ts : 0);
    });
  }

  function paintList() {
    var box = $("threads");
    box.textContent = "";
    var f = filterText.toLowerCase();
    var rows = sortedThreads().filter(function (t) {
      if (!f) return true;
      var l = lastOf(t);
      return t.handle.toLowerCase().indexOf(f) >= 0 || nameOf(t.handle, t.kind).toLowerCase().indexOf(f) >= 0 ||
        (l && String(l.text).toLowerCase().indexOf(f) >= 0);
    });
    if (!rows.length) {
      box.appendChild(el("div", "empty", f ? "No threads match." : "Quiet in here. Compose starts a thread."));
      return;
    }
    rows.forEach(function (t) {
      var l = lastOf(t);
      var row = el("div", "row" + (t.handle === active ? " active" : ""));
      row.dataset.key = t.handle;
      row.appendChild(el("div", "avatar", avatarOf(t.handle, t.kind)));
      var mid = el("div", "mid");
      var n = el("div", "name", nameOf(t.handle, t.kind));
      if (t.kind === "address") n.title = t.handle;
      mid.appendChild(n);
      mid.appendChild(el("div", "last", l ? shown(l.text) : "No messages"));
      row.appendChild(mid);
      row.appendChild(el("div", "age", l ? age(l.ts) : ""));
      row.addEventListener("click", function () { location.hash = "#/" + encodeURIComponent(t.handle); });
      box.appendChild(row);
    });
  }

  function stampOf(m) {
    if (!m.me) return age(m.ts);
    var parts = [];
    var p = m.postage || (m.state === "sent" ? quote.label : "");
    if (p) parts.push(p);
    if (m.gasless !== false) parts.push("0 ETH");
    parts.push(m.pin === "ipfs" ? "IPFS" : m.pin === "relay" ? "relay" : m.cid ? "pinned" : "queued");
    parts.push(age(m.ts));
    return parts.join("  ·  ");
  }

  function paintThread() {
    document.body.classList.toggle("open", !!(active || composing));
    var head = $("thread-head"), box = $("messages");
    head.textContent = "";
    box.textContent = "";
    $("to-row").hidden = !composing;
    $("composer").hidden = !(active || composing);
    if (!active && !composing) {
      var idle = el("div", "idle");
      idle.appendChild(el("div", "icon", "✉"));
      idle.appendChild(el("h2", null, "qoxmail"));
      idle.appendChild(el("p", null, "Send to @name.hood or @0x. Names are ours — TLD .hood. Sealed body is a CID. 0.25¢ · 0 ETH."));
      box.appendChild(idle);
      return;
    }
    var known = active ? findThread(readStore(), active) : null;
    var k = active ? (known && known.kind === "other" ? { key: active, kind: "other" } : parseTo(active) || { key: active, kind: "handle" }) : null;
    if (k && k.kind === "other") $("composer").hidden = true;
    var back = el("button", null, "←");
    back.id = "back";
    back.addEventListener("click", function () { location.hash = "#/"; });
    head.appendChild(back);
    head.appendChild(el("div", "avatar", k ? avatarOf(k.key, k.kind) : "+"));
    var title = el("div");
    title.appendChild(el("div", "name", k ? nameOf(k.key, k.kind) : "New message"));
    title.appendChild(el("div", "lock", (k && k.kind === "other" ? "Not the key on file for this handle · unverified"
      : k && k.kind === "address" ? "Encrypted to a 0x · CID off-chain"
      : k && k.kind === "hood" ? "Encrypted to a .hood name · CID off-chain" : "Encrypted · CID off-chain · 0.25¢ postage")));
    head.appendChild(title);
    var t = active ? findThread(readStore(), active) : null;
    var msgs = t && Array.isArray(t.messages) ? t.messages : [];
    if (!msgs.length) {
      var e = el("div", "idle");
      e.appendChild(el("h2", null, k ? nameOf(k.key, k.kind) : "New message"));
      e.appendChild(el("p", null, composing ? "Address @name.hood or @0x, then write."
        : "Write a letter. Sealed to their mailcard, pinned, 0.25¢ voucher."));
      box.appendChild(e);
      return;
    }
    var lastDay = "";
    msgs.forEach(function (m, i) {
      var d = dayLabel(m.ts);
      if (d !== lastDay) { box.appendChild(el("div", "day", d)); lastDay = d; }
      var next = msgs[i + 1];
      var b = el("div", "msg " + (m.me ? "me" : "them") + (!m.me && m.verified !== true ? " unverified" : ""), shown(m.text));
      if (!m.me && m.verified !== true) b.appendChild(el("span", "mark", "unverified"));
      box.appendChild(b);
      var endsGroup = !next || next.me !== m.me || next.ts - m.ts >= 120000;
      if (endsGroup) box.appendChild(el("div", "stamp" + (m.me ? " me" : ""), stampOf(m)));
    });
    box.scrollTop = box.scrollHeight;
  }

  function paintAll() { paintMe(); paintList(); paintThread(); }

  // ---- answers

  function onHood(rec) {
    if (rec.name) me.hood = rec.name;
    if (rec.owner) me.address = rec.owner;
    paintMe();
    if (hoodQuiet) return;
    if (rec.tx) toast(rec.name + " · " + String(rec.tx).slice(0, 10) + "…");
    else toast(rec.name + (rec.onchain ? " · on-chain QNS" : " · local QNS"));
  }

  function endSending() {
    sending = false;
    clearTimeout(fallbackTimer);
    fallbackTimer = null;
    $("send").disabled = !$("body").value.trim();
  }

  function onSent(res) {
    endSending();
    $("body").value = "";
    $("send").disabled = true;
    var post = res.postage && typeof res.postage === "object" ? res.postage : {};
    mergeLetter({ me: true, cid: res.cid, from: res.from, to: res.to, body: res.body, ts: res.ts, pin: res.pin,
                  postage: str(post.label), gasless: post.gasless });
    var k = parseTo(str(res.to).replace(/^@+/, ""));
    if (k) { active = k.key; composing = false; location.hash = "#/" + encodeURIComponent(k.key); }
    paintAll();
    toast((str(post.label) || quote.label) + " · 0 ETH · " + (res.pin === "ipfs" ? "IPFS" : res.pin === "relay" ? "relay" : "pinned"));
  }

  function applyMail(res) {
    if (!res || typeof res !== "object") return;
    if (res.me && typeof res.me === "object") me = Object.assign({ handle: "", address: "", x25519: "" }, me, res.me);
    [res.hood, res.qns].forEach(function (h) { if (h && typeof h === "object" && str(h.primary)) me.hood = h.primary; });
    if (Array.isArray(res.inbox)) applyRelay(res.relay, res.missing);
    if (res.quote && typeof res.quote === "object") quote = res.quote;
    else if (res.qusd && typeof res.qusd === "object") quote = res.qusd;
    paintMe();
    if (Array.isArray(res.inbox)) { res.inbox.forEach(mergeLetter); paintList(); paintThread(); }
    if (res.just_registered || (res.kind === "hood" && res.name) || (res.receipt && res.receipt.name)) {
      var rec = res.receipt && typeof res.receipt === "object" ? res.receipt : res;
      rec = Object.assign({}, rec);
      if (str(res.primary) && !rec.name) rec.name = res.primary;
      onHood(rec);
      if (!hoodQuiet && rec.need_gas) toast(rec.name + " claimed here. Chain needs testnet ETH.");
      return;
    }
    if (res.ok && str(res.primary) && !res.cid) { me.hood = res.primary; paintMe(); }
    if (res.ok && res.cid) { onSent(res); return; }
    if (res.ok === false) {
      sending = false;
      clearTimeout(fallbackTimer);
      $("send").disabled = !$("body").value.trim();
      if (hoodQuiet) return;
      var msg = res.error === "unknown" ? "This ombrix is old. Restart it."
        : res.need_name ? "Unknown QNS name."
        : res.taken ? "That .hood is taken."
        : res.reserved ? "That .hood is reserved."
        : res.need_gas ? "Need testnet ETH for QNS. " + (str(res.faucet) || FAUCET_HOST)
        : res.need_card ? "They need qoxmail once for a mailcard."
        : str(res.error) || "Send failed";
      toast(msg);
    }
  }
  window.__setMail = applyMail;

  // A line at the top of the page while a service the mail needs is down.
  function outageTip(id, down, text) {
    var tip = $(id);
    if (down) {
      if (!tip) {
        tip = el("div", null, text);
        tip.id = id;
        tip.setAttribute("role", "status");
        document.body.insertBefore(tip, document.body.firstChild);
      }
    } else if (tip) {
      tip.remove();
    }
  }

  function applyDb(st) {
    window.__ombrixdb = st;
    outageTip("mail-db-tip", !!(st && st.online === false),
              "ombrixDB offline - local inbox only. Start lite service on :8791 first.");
  }

  function applyRelay(r, missing) {
    outageTip("mail-relay-tip", !!(r && typeof r === "object" && r.online === false),
              "The mail relay cannot be reached: letters sent to you through it are not shown until it answers.");
    var n = typeof missing === "number" && isFinite(missing) && missing > 0 ? Math.floor(missing) : 0;
    var tip = $("mail-missing-tip");
    if (tip && tip.dataset.n !== String(n)) { tip.remove(); tip = null; }
    outageTip("mail-missing-tip", n > 0, (n === 1 ? "1 letter" : n + " letters") +
              " for you could not be fetched from the mail relay or the IPFS gateways; asked again on the next check.");
    if ($("mail-missing-tip")) $("mail-missing-tip").dataset.n = String(n);
  }

  function poll() {
    getJson("/qoxmail/api/inbox").then(applyMail, function () {});
    getJson("/qoxmail/api/db/status").then(applyDb, function () {});
    if (typeof O.send === "function") O.send({ cmd: "qoxmail-inbox" });
  }

  // ---- sending and claiming

  function target() {
    if (active) return active;
    var k = parseTo($("to").value);
    return k ? k.key : null;
  }

  function fallbackSend(to, body) {
    if (typeof O.send === "function") {
      O.send({ cmd: "qoxmail-send", to: "@" + to, body: body, asset: "QUSD" });
      fallbackTimer = setTimeout(function () {
        if (!sending) return;
        endSending();
        toast("This build still parks send. Restart ombrix.");
      }, 1400);
    } else {
      endSending();
      toast("This build still parks send. Restart ombrix.");
    }
  }

  function send() {
    var body = $("body").value.trim();
    if (!body || sending) return;
    var to = target();
    if (!to) {
      toast(NEED_TARGET);
      if (composing) $("to").focus();
      return;
    }
    sending = true;
    $("send").disabled = true;
    postJson("/qoxmail/api/send", { to: "@" + to, body: body, asset: "QUSD" }).then(function (res) {
      if (res && res.ok && res.cid) applyMail(res);
      else if (res && res.ok === false && res.error !== "unknown") applyMail(res);
      else fallbackSend(to, body);
    }, function () { fallbackSend(to, body); });
  }

  function claimHood() {
    var typed = $("hood-name").value.trim();
    if (!typed) { toast("Pick a .hood name."); return; }
    if (typeof O.signAndWait !== "function") { toast("Restart ombrix, then claim again."); return; }
    if (O.pendingTx) return;
    // The sheet and the request carry the name as the registry takes it: lower case, 3 to 32 of
    // a-z, 0-9 and "-", not starting or ending with "-".
    var label = typed.replace(/^@+/, "").replace(/\.hood$/i, "").toLowerCase();
    if (!parseTo(label + ".hood")) { toast("bad .hood name"); return; }
    var path = encodeURIComponent(label);
    // No explorer named: the sheet links the hash on the testnet explorer, its default.
    var spec = {
      title: "Claim " + label + ".hood", kicker: "This device signs",
      lede: "QNS on Robinhood testnet 46630. You get a hash, or it failed.",
      rows: [{ k: "Network", v: "Robinhood Chain Testnet 46630" }, { k: "Name", v: label + ".hood" },
             { k: "From", v: canonAddr(me.address) || "this device" }],
      confirmLabel: "Sign and claim", doneTitle: "Claimed", failTitle: "Not claimed"
    };
    var answer = null;
    O.signAndWait(spec, function () {
      return postJson("/qoxmail/api/qns/register/" + path, { name: label }).then(function (res) {
        if (res && res.error === "unknown") return postJson("/qoxmail/api/hood/register/" + path);
        return res;
      }).then(function (res) { answer = res; return res; });
    }).then(function (outcome) {
      if (outcome && outcome.rejected) return;
      if (!answer) return;
      hoodQuiet = true;
      try { applyMail(answer); } finally { hoodQuiet = false; }
    }, function () {});
  }

  // ---- the location fragment

  function follow() {
    var h = location.hash.replace(/^#\/?/, "");
    var key = "";
    try { key = decodeURIComponent(h); } catch (e) { key = ""; }
    var k = key && key !== "new" ? parseTo(key) : null;
    var apart = !k && key && /~[0-9a-f]{8}$/.test(key) ? findThread(readStore(), key) : null;
    active = k ? k.key : apart && apart.kind === "other" ? apart.handle : null;
    composing = key === "new";
    paintList();
    paintThread();
  }

  function sizeBody() {
    var b = $("body");
    b.style.height = "auto";
    b.style.height = Math.min(120, b.scrollHeight) + "px";
  }

  $("body").addEventListener("input", function () { sizeBody(); $("send").disabled = sending || !$("body").value.trim(); });
  $("body").addEventListener("keydown", function (e) {
    if (e.key === "Enter" && !e.shiftKey) { e.preventDefault(); send(); }
  });
  $("send").addEventListener("click", send);
  $("to").addEventListener("keydown", function (e) {
    if (e.key !== "Enter") return;
    e.preventDefault();
    var k = parseTo($("to").value);
    if (k) location.hash = "#/" + encodeURIComponent(k.key);
    else toast(NEED_TARGET);
  });
  $("compose").addEventListener("click", function () { $("to").value = ""; location.hash = "#/new"; });
  $("filter").addEventListener("input", function () { filterText = $("filter").value.trim(); paintList(); });
  $("hood-claim").addEventListener("click", claimHood);
  $("hood-name").addEventListener("keydown", function (e) { if (e.key === "Enter") { e.preventDefault(); claimHood(); } });
  window.addEventListener("hashchange", follow);

  window.__qoxmail = { parseTo: parseTo, mergeLetter: mergeLetter, readStore: readStore, applyMail: applyMail };

  getJson("/qoxmail/api/quote").then(function (q) {
    if (q && q.qusd && typeof q.qusd === "object") { quote = q.qusd; paintMe(); }
  }, function () {});
  paintAll();
  poll();
  setInterval(poll, POLL_MS);
  sizeBody();
  follow();
})();
