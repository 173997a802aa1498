// The trenches page: one read of the desk answer of /trenches/api, drawn once. Partner data goes
// into the page as text only, and a link is made only for an http(s) address.
(() => {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const DASH = "\u2014";

  // Values shown as they are: false, 0, null and missing show as nothing.
  const plain = (v) => (v === false || v === 0 || v === null || v === undefined ? "" : String(v));

  function dollars(n) {
    if (typeof n !== "number" || !isFinite(n)) return DASH;
    const a = Math.abs(n);
    if (a >= 1e6) return "$" + (n / 1e6).toFixed(2) + "M";
    if (a >= 1e3) return "$" + (n / 1e3).toFixed(1) + "K";
    return "$" + n.toFixed(2);
  }

  function cell(tr, text, cls) {
    const td = document.createElement("td");
    if (cls) td.className = cls;
    td.textContent = text;
    tr.appendChild(td);
    return td;
  }

  function chip(label, value) {
    const c = document.createElement("span");
    c.className = "chip";
    c.appendChild(document.createTextNode(label));
    const b = document.createElement("b");
    b.textContent = value;
    c.appendChild(b);
    $("chips").appendChild(c);
  }

  const obj = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);

  // What is down, in words: the partner's trenches feed (the tape, traders and status) and the
  // partner's token feed, each once it has been asked.
  function outage(d) {
    const lines = [];
    if (d.ok !== true) lines.push("The trenches feed cannot be reached: the tape and traders are not live.");
    const feed = obj(d.dwex);
    if (feed.ok === false && feed.source !== "idle") lines.push("The token feed cannot be reached.");
    $("down").textContent = lines.join(" ");
    $("down").hidden = lines.length === 0;
  }

  function render(d) {
    d = obj(d);
    outage(d);
    const status = obj(d.status), overview = obj(d.overview);
    chip("wallets", plain(status.wallets));
    chip("fills", plain(status.fills));
    chip("block", plain(status.block));
    chip("24h vol", dollars(overview.volume));
    const win = overview.win_rate;
    chip("win", typeof win === "number" && isFinite(win) ? Math.round(win * 100) + "%" : DASH);

    const tape = $("tape").tBodies[0];
    for (const raw of list(d.tape).slice(0, 24)) {
      const r = obj(raw);
      const tr = document.createElement("tr");
      cell(tr, plain(r.side), r.side === "sell" ? "sell" : "buy");
      cell(tr, plain(r.symbol));
      cell(tr, dollars(r.usd), "num");
      cell(tr, plain(r.handle));
      const td = cell(tr, "");
      const href = ombrix.webAddress(obj(r.href).tx);
      if (href) {
        const a = document.createElement("a");
        a.href = href;
        a.textContent = String(r.tx ?? "").slice(0, 10);
        td.appendChild(a);
      } else {
        td.textContent = DASH;
      }
      tape.appendChild(tr);
    }

    const traders = $("traders").tBodies[0];
    for (const raw of list(d.traders).slice(0, 16)) {
      const r = obj(raw);
      const tr = document.createElement("tr");
      cell(tr, plain(r.handle));
      cell(tr, plain(r.fills), "num");
      cell(tr, dollars(r.volume), "num");
      cell(tr, dollars(r.net), "num");
      traders.appendChild(tr);
    }

    $("note").textContent = list(d.ingest).map(String).join(" + ") +
      " \u00b7 GET /trenches/api \u00b7 /tape \u00b7 /closed \u00b7 /traders \u00b7 /tokens \u00b7 /flow \u00b7 /radar";
  }

  ombrix.fetchJson("/trenches/api")
    .then(render)
    .catch(() => { $("note").textContent = "Tape wait."; });
})();
