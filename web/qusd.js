// The economy page: market setup, balances with the interest ticker, the Brisa, Corvex and House
// desks with their review sheets, spend shortcuts and the contracts list. Every value comes from
// the status the shell passes to window.__setEcon and goes into the page as text. The number
// reading, formatting and estimates are published as window.QusdMath.
(function () {
  "use strict";

  var YEAR_SECONDS = 31557600;
  var $ = function (id) { return document.getElementById(id); };
  var O = function () { return window.ombrix || {}; };

  // ---- numbers and addresses ----
  function num(v) {
    if (typeof v === "number") return isFinite(v) ? v : 0;
    var s = String(v == null ? "" : v).replace(/,/g, "").trim();
    if (s === "") return 0;
    var n = Number(s);
    return isFinite(n) ? n : 0;
  }
  function stripZeros(s) { return s.indexOf(".") < 0 ? s : s.replace(/0+$/, "").replace(/\.$/, ""); }
  function trim(v) {
    if (typeof v === "string") {
      var s = v.replace(/,/g, "").trim();
      if (/^-?\d+(\.\d+)?$/.test(s)) return stripZeros(s);
    }
    return stripZeros(num(v).toFixed(6));
  }
  var MONEY = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  var WHOLE = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });
  function money(n) { return MONEY.format(num(n)); }
  function collat(n) { n = num(n); return n >= 1 ? WHOLE.format(Math.floor(n)) : trim(n); }
  function validAddr(a) { return typeof a === "string" && /^0x[0-9a-fA-F]{40}$/.test(a) && !/^0x0{40}$/.test(a); }
  function shortAddr(a) { return validAddr(a) ? a.slice(0, 6) + "\u2026" + a.slice(-4) : ""; }
  function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : {}; }
  function str(v) { return v == null ? "" : String(v); }

  function spreadOf(s) { var m = num(s.min_spread); return m > 0 ? m : 2; }
  function brisaRate(s) { var a = num(s.apy); return a > 0 ? a : 9; }
  function maxLtv(loop) { var x = num(loop.ltv) / 100; return x > 0 && x < 1 ? x : 0.85; }
  function oPrice(s, loop) { var p = num(loop.px); return p > 0 ? p : num(s.price); }

  function userRate(s) {
    var loop = obj(s.loop);
    var b = brisaRate(s);
    if (loop.live !== true) return b;
    var total = num(loop.supplied_total);
    var share = total > 0 ? b * num(loop.cash) / total : 0;
    return num(loop.supply_apy) + share;
  }

  // What backs the debt, as the vault counts it: the QUSD supplied plus the O collateral's value
  // (the vault's figure; the O amount at the price when it sent none).
  function collatValue(s) {
    var loop = obj(s.loop);
    var v = num(loop.collat_value);
    return num(loop.supplied) + (v > 0 ? v : num(loop.collat_o) * oPrice(s, loop));
  }
  function userLtv(s) {
    var v = collatValue(s);
    if (!(v > 0)) return 0;
    return Math.max(0, Math.min(999, num(obj(s.loop).debt) / v * 100));
  }
  function room(s) {
    var loop = obj(s.loop);
    if (str(loop.room).trim() !== "") return num(loop.room);
    return collatValue(s) * maxLtv(loop) - num(loop.debt);
  }

  function stepsOf(text) {
    var t = str(text).trim();
    if (!/^\d+$/.test(t)) return 8;
    return Math.max(1, Math.min(16, parseInt(t, 10)));
  }

  // Supplied and debt after looping amt more QUSD in up to the given steps.
  function loopEstimate(s, amt, stepsText) {
    var loop = obj(s.loop);
    var sup = num(loop.supplied) + num(amt);
    var col = num(loop.collat_o);
    var debt = num(loop.debt);
    var px = oPrice(s, loop);
    var max = maxLtv(loop);
    var rounds = stepsOf(stepsText);
    for (var i = 0; i < rounds; i++) {
      var r = (col * px + sup) * max - debt;
      if (r <= 0.000001) break;
      debt += r * 0.999;
      sup += r * 0.999;
    }
    return { supplied: sup, debt: debt, rounds: rounds };
  }

  function brisaEstimate(s, amt, mode) {
    var a = num(amt), p = num(s.price), k = (100 - spreadOf(s)) / 100;
    if (!(a > 0) || !(p > 0)) return null;
    return mode === "redeem" ? a / p * k : a * p * k;
  }

  function grow(base, rate, seconds) { return base * (1 + rate / 100 * seconds / YEAR_SECONDS); }

  window.QusdMath = { num: num, trim: trim, money: money, collat: collat, validAddr: validAddr, shortAddr: shortAddr,
                      userRate: userRate, userLtv: userLtv, maxLtv: maxLtv, room: room, stepsOf: stepsOf,
                      loopEstimate: loopEstimate, brisaEstimate: brisaEstimate, grow: grow };

  // ---- page state ----
  var status = {};
  var waitHash = "";
  var brisaMode = "mint";
  var reading = null;   // the Brisa write or House swap whose reading the economy was asked for: { op, amt }
  var cvMode = "supply";
  var houseMode = "wgo";
  var tick = { at: 0, qusd: 0, supplied: 0, debt: 0, rb: 9, rs: 0, rd: 0, net: 0, tx: null };
  var forceLive = /(^|[?&])shot=1(&|$)/.test(location.search.slice(1));

  function setText(id, t) { var e = $(id); if (e && e.textContent !== t) e.textContent = t; }
  function show(id, on) { var e = $(id); if (e) e.hidden = !on; }
  function isLive() { return status.live === true || forceLive; }
  function networkName() { return "Robinhood Chain " + (str(status.net) || "testnet"); }
  function fromText() { return shortAddr(status.address) || "this device"; }
  function pending() { return !!O().pendingTx; }
  function send(msg) { if (typeof O().send === "function") O().send(msg); }
  function goTo(url) { if (typeof O().go === "function") O().go(url); }
  function copy(t) {
    try {
      var c = navigator.clipboard && navigator.clipboard.writeText(t);
      if (c && c.catch) c.catch(function () {});
    } catch (e) {}
  }

  // ---- painting ----
  function paint() {
    var s = status;
    var loop = obj(s.loop);
    var live = isLive();
    show("setup", !live);
    show("live-layout", live);

    var ind = "\u2026";
    if (live && str(s.net) === "testnet") ind = "Testnet";
    else if (live) ind = "Live";
    else if (s.need_eth) ind = "Need ETH";
    else if (str(s.status) === "ready") ind = "Ready";
    var liveBtn = $("live");
    if (liveBtn && !liveBtn.__copied) setText("live", ind);
    if (liveBtn) liveBtn.classList.toggle("on", live);

    var err = str(loop.error) || str(s.error);
    var chip = "";
    if (loop.live === true) chip = err ? "Corvex snap: " + err : "";
    else if (/snap|rpc|decode|vault/i.test(err)) chip = err;
    setText("err-chip", chip);
    show("err-chip", chip !== "");

    // Balances and the ticker's base.
    var qusd = num(s.qusd), sup = num(loop.supplied), debt = num(loop.debt);
    var rates = { rb: brisaRate(s), rs: loop.live === true ? userRate(s) : 0, rd: num(loop.borrow_apy) };
    var now = performance.now();
    var txNow = str(s.tx);
    if (tick.tx === null || txNow !== tick.tx) { tick.net = qusd + sup - debt; tick.tx = txNow; }
    tick.at = now; tick.qusd = qusd; tick.supplied = sup; tick.debt = debt;
    tick.rb = rates.rb; tick.rs = rates.rs; tick.rd = rates.rd;
    paintTicker();
    setText("collat-line", collat(loop.collat_o) + " $OMBRIX collateral");
    setText("wallet-o", trim(s.ombrix) + " $OMBRIX in wallet");

    var price = num(s.price);
    setText("m-oracle", price > 0 ? trim(s.price) : "\u2014");
    setText("m-spread", spreadOf(s).toFixed(2) + "%");
    setText("m-index", str(s.index) || "1.000000");
    setText("m-reserve", str(s.yield_reserve) || "0.00");
    setText("m-supply", str(s.qusd_supply) || "0.00");
    setText("m-eth", str(s.eth) ? trim(s.eth) : "\u2014");

    var st = str(s.status);
    var setup = "This device deploys the market. You receive 1,000,000 $OMBRIX.";
    if (s.need_eth) setup = "Send testnet ETH to this device, then deploy.";
    else if (st && st !== "live" && st !== "ready") setup = st;
    setText("setup-text", setup);
    setText("setup-title", s.need_eth ? "Need ETH" : st === "ready" ? "Ready" : "Set up $QUSD");
    show("setup-faucet", !!str(s.faucet) && !!s.need_eth);

    setText("rate", userRate(s).toFixed(2) + "%");
    setText("rate-brisa", brisaRate(s).toFixed(2) + "%");

    paintBrisa();
    paintCorvex();
    paintHouse();
    paintContracts();
  }

  function paintTicker() {
    var secs = Math.max(0, (performance.now() - tick.at) / 1000);
    var b = grow(tick.qusd, tick.rb, secs), sp = grow(tick.supplied, tick.rs, secs), d = grow(tick.debt, tick.rd, secs);
    var total = b + sp - d;
    setText("net-qusd", "$" + money(total));
    var gain = total - tick.net;
    setText("ticker-gain", gain >= 0.005 ? "+$" + money(gain) + " est." : "");
  }

  function paintBrisa() {
    var s = status;
    var mint = brisaMode === "mint";
    ["mint", "redeem"].forEach(function (m) {
      var b = $("b-" + m);
      if (b) b.setAttribute("aria-pressed", m === brisaMode ? "true" : "false");
    });
    setText("b-unit", mint ? "$OMBRIX" : "$QUSD");
    setText("b-hint", "Wallet " + (mint ? trim(s.ombrix) + " $OMBRIX" : trim(s.qusd) + " $QUSD"));
    var e = brisaEstimate(s, fieldValue("b-amt"), brisaMode);
    setText("b-est", e === null ? "" : "\u2248 " + money(e) + (mint ? " $QUSD" : " $OMBRIX"));
    setText("b-go", mint ? "Mint $QUSD" : "Redeem $QUSD");
  }

  function paintCorvex() {
    var s = status;
    var loop = obj(s.loop);
    var live = loop.live === true;
    show("cv-setup", !live);
    show("cv-live", live);
    var st = str(loop.status);
    var t = "Deploy Corvex.";
    if (loop.need_market) t = "Mint $QUSD first.";
    else if (loop.need_eth) t = "Need ETH, then deploy Corvex.";
    else if (st && st !== "ready" && st !== "live") t = st;
    setText("cv-setup-text", t);
    show("cv-deploy", !loop.need_market);

    var debt = num(loop.debt), sup = num(loop.supplied), col = num(loop.collat_o), cash = num(loop.cash);
    var max = maxLtv(loop);
    var ltv = userLtv(s);
    setText("cv-util", trim(loop.util) + "%");
    setText("cv-borrow", num(loop.borrow_apy).toFixed(2) + "%");
    setText("cv-rate", userRate(s).toFixed(2) + "%");
    setText("cv-ltv", ltv.toFixed(2) + "%");
    setText("cv-max", (max * 100).toFixed(2) + "%");
    var h = num(loop.health);
    setText("cv-health", !live || !(debt > 0) || h >= 50 ? "\u221e" : h.toFixed(2));
    var boot = num(loop.boot_kink);
    setText("cv-hold", "Supplied " + money(sup) + " \u00b7 Debt " + money(debt) + " \u00b7 O " + collat(col) +
      " \u00b7 Cash " + money(cash) + (boot > 0 ? " \u00b7 boot " + boot.toFixed(0) + "% \u2192 6%" : ""));
    setText("cv-snap", str(loop.error));
    show("cv-snap", live && str(loop.error) !== "");
    show("cv-unwind-bar", live && debt > 0);
    show("cv-quick", live && !(debt > 0) && (sup > 0 || col > 0));

    ["supply", "borrow", "loop", "collat"].forEach(function (m) {
      var b = $("cv-m-" + m);
      if (b) b.setAttribute("aria-pressed", m === cvMode ? "true" : "false");
    });
    var labels = { supply: ["Supply", "Withdraw", "$QUSD"], borrow: ["Borrow", "Repay", "$QUSD"],
                   loop: ["Loop", "", "$QUSD"], collat: ["Deposit O", "Withdraw O", "$OMBRIX"] }[cvMode];
    var go = $("cv-go");
    if (go) {
      var atMax = cvMode === "loop" && collatValue(s) > 0 && (room(s) <= 0.000001 || max * 100 - ltv <= 0.05);
      go.textContent = atMax ? "At max LTV" : labels[0];
      go.disabled = atMax;
    }
    setText("cv-alt", labels[1]);
    show("cv-alt", labels[1] !== "");
    setText("cv-unit", labels[2]);
    show("cv-steps-field", cvMode === "loop");
    var est = "";
    if (cvMode === "loop" && live) {
      var e = loopEstimate(s, fieldValue("cv-amt"), fieldValue("cv-steps"));
      est = "\u2192 supplied " + money(e.supplied) + " \u00b7 debt " + money(e.debt);
    }
    setText("cv-est", est);
  }

  // Why Deploy and Seed cannot act yet, in words; "" when they can.
  function houseSetupWhy(h, live) {
    if (live || h.need_deploy === false) return "";
    if (h.need_market === true) return "Deploy and Seed are off: the $QUSD market is not on this network yet. Mint $QUSD first.";
    if (!/^0x[0-9a-fA-F]{40}$/.test(str(h.pair_config)))
      return "Deploy and Seed are off: the House pair settings contract is not deployed on this network.";
    if (h.need_eth === true) return "Deploy and Seed are off: this device needs ETH for gas.";
    return "";
  }

  function paintHouse() {
    var h = obj(status.house);
    var live = h.live === true;
    // The device's $OMBRIX beside its wgO: seeding wraps the former, so both are the holding.
    setText("h-o", trim(h.o_held));
    setText("h-wgo", trim(h.ombrix));
    setText("h-qusd", trim(h.qusd));
    setText("h-c3k", live ? "NFT" : "Treasury");
    setText("h-c3", live ? "#" + str(h.token_id) : trim(h.treasury_o));
    setText("h-c4k", live ? "Band" : "LP");
    setText("h-c4", live ? str(h.band) : trim(h.lp_o));
    setText("h-hint", live ? "tape live" : "0.30%");
    var state;
    var why = houseSetupWhy(h, live);
    if (live && str(h.pool_id)) state = "NFT #" + str(h.token_id) + " \u00b7 " + str(h.band);
    else if (str(h.status) === "ready") state = why ? "Waiting: " + why.replace(/^Deploy and Seed are off: /, "") :
      "Ready: Deploy, then Seed 50/50, which wraps part of your $OMBRIX into wgO.";
    else if (str(h.status)) state = str(h.status);
    else state = h.need_deploy === false ? "Deployed. Seed 50/50." : "Not seeded.";
    setText("h-state", state);
    var stocks = (Array.isArray(h.stocks) ? h.stocks : []).map(function (r) {
      r = obj(r);
      return str(r.bal) + " " + str(r.symbol);
    });
    setText("h-stocks", stocks.join(" \u00b7 "));
    show("h-stocks", stocks.length > 0);
    show("h-setup", !live);
    ["h-deploy", "h-seed"].forEach(function (id) { var b = $(id); if (b) b.disabled = why !== ""; });
    var line = live ? str(h.swap_note) : why;
    setText("h-why", line);
    show("h-why", line !== "");
    // Live, the swap form waits on the house swap: its deploy is offered in its place.
    var needSwap = live && h.need_swap === true;
    show("h-swap", live && !needSwap);
    show("h-swap-setup", needSwap);
    ["wgo", "qusd"].forEach(function (m) {
      var b = $("h-m-" + m);
      if (b) b.setAttribute("aria-pressed", m === houseMode ? "true" : "false");
    });
    setText("h-unit", houseMode === "wgo" ? "wgO" : "$QUSD");
    var out = housePriced(h, houseMode === "wgo", num(fieldValue("h-amt")));
    setText("h-est", out > 0 ? "\u2248 " + money(out) + (houseMode === "wgo" ? " $QUSD" : " wgO") : "");
  }

  // What an amount buys at the House's own price (QUSD per wgO) after the pool's 0.30% fee; 0
  // without a price. The swap refuses less than 90% of it.
  function housePriced(h, sellWgO, amount) {
    var px = num(h.px);
    if (!(px > 0) || !(amount > 0)) return 0;
    return (sellWgO ? amount * px : amount / px) * 0.997;
  }

  function paintContracts() {
    var s = status, b = obj(s.book), loop = obj(s.loop), h = obj(s.house);
    var pick = function () {
      for (var i = 0; i < arguments.length; i++) if (validAddr(arguments[i])) return arguments[i];
      return "";
    };
    var rows = [
      ["Market", pick(s.market, b.market)], ["$OMBRIX", pick(s.ombrix_token, b.ombrix)], ["$QUSD", pick(s.qusd_token, b.qusd)],
      ["Corvex vault", pick(loop.vault, b.loop, b.corvex)], ["USDG", pick(b.usdg)], ["Bonds", pick(b.bonds)], ["Sink", pick(b.sink)],
      ["gO", pick(b.go)], ["wgO", pick(b.wgo, h.wgo)], ["Pair config", pick(b.pair_config, h.pair_config)],
      ["Pair factory", pick(b.pair_factory, h.pair_factory)], ["sQUSD", pick(b.squsd)], ["Savings", pick(b.savings)],
      ["O/ETH seed", pick(b.o_eth_seed)], ["House", pick(h.house, b.house)], ["House swap", pick(h.swap, b.swap)]
    ].filter(function (r) { return r[1]; });
    var list = $("contract-list");
    if (!list) return;
    list.textContent = "";
    rows.forEach(function (r) {
      var li = document.createElement("li");
      var btn = document.createElement("button");
      btn.type = "button";
      btn.setAttribute("data-addr", r[1]);
      var k = document.createElement("span");
      k.textContent = r[0];
      var v = document.createElement("span");
      v.className = "f-mono";
      v.textContent = shortAddr(r[1]);
      btn.appendChild(k);
      btn.appendChild(v);
      li.appendChild(btn);
      list.appendChild(li);
    });
    show("contracts", rows.length > 0);
  }

  // ---- settling an open review sheet ----
  function settle() {
    var open = O().pendingTx;
    if (!open) return;
    var s = status;
    var tx = str(s.tx);
    if (tx && tx !== waitHash) {
      O().finishTx(true, { tx: tx, tx_url: str(s.tx_url) || str(obj(s.loop).tx_url) });
      return;
    }
    var kind = str(open.kind);
    var h = obj(s.house);
    if (kind === "deploy" && s.live === true) O().finishTx(true, { already: true, title: "Already live" });
    else if (kind === "loop-deploy" && obj(s.loop).live === true) O().finishTx(true, { already: true, title: "Vault live" });
    else if (kind === "house-deploy" && str(h.house) && h.need_deploy === false) O().finishTx(true, { already: true, title: "Book live" });
  }

  window.__setEcon = function (s) {
    status = obj(s);
    paint();
    settle();
  };

  window.__econErr = function (which, message) {
    var m = str(message);
    // A refused reading opens no sheet: its reason shows under the desk that asked.
    if (str(which) === "read") {
      var swapRead = !!reading && /^house-sell-/.test(reading.op);
      reading = null;
      say(swapRead ? "h-msg" : "b-msg", m || "failed");
      return;
    }
    if (O().pendingTx && typeof O().finishTx === "function") O().finishTx(false, { error: m || "failed" });
    var w = str(which);
    var target = "b-msg";
    if (w === "deploy") target = "setup-msg";
    else if (w === "loop") target = obj(status.loop).live === true ? "cv-msg" : "cv-setup-msg";
    else if (w === "house" || w === "pulse") target = "h-msg";  // the house swap's deploy answers as "pulse"
    say(target, m || "failed");
  };

  // The shell's own refusals (the Authorize window declined, the wallet locked) come through the
  // wallet's error call: the open sheet closes as failed and the desk in view shows why.
  window.__walletErr = function (message) {
    var m = str(message) || "failed";
    if (O().pendingTx && typeof O().finishTx === "function") O().finishTx(false, { error: m });
    var target = "setup-msg";
    if (isLive()) {
      var panel = document.querySelector("[data-desk-panel]:not([hidden])");
      var desk = panel ? panel.getAttribute("data-desk-panel") : "brisa";
      target = desk === "credit" ? (obj(status.loop).live === true ? "cv-msg" : "cv-setup-msg") : desk === "house" ? "h-msg" : "b-msg";
    }
    say(target, m);
  };

  function say(id, text, ok) {
    var e = $(id);
    if (!e) return;
    e.textContent = text;
    e.classList.toggle("ok", !!ok);
  }
  function fieldValue(id) { var e = $(id); return e ? e.value : ""; }
  function setField(id, v) { var e = $(id); if (e) e.value = v; }

  // ---- transactions ----
  function sheet(title, rows, extra) {
    var s = { title: title, kicker: "$QUSD desk", rows: rows.map(function (r) { return { k: r[0], v: r[1] }; }),
              confirmLabel: "Authorize", doneTitle: "Sent", failTitle: "Not sent",
              explorer: str(status.explorer).replace(/\/address\/.*$/, "") };
    for (var k in extra || {}) s[k] = extra[k];
    return s;
  }

  // Shows the review and sends the command once confirmed; credit operations wait on the vault's hash.
  function transact(spec, msg, credit) {
    var o = O();
    if (typeof o.beginTx !== "function") return;
    return Promise.resolve(o.beginTx(spec)).then(function (ok) {
      if (!ok) return;
      waitHash = credit ? str(obj(status.loop).tx) : str(status.tx);
      send(msg);
    });
  }

  // The economy reads the amount first (window.__econReading); the sheet opens on its reading.
  function brisaGo() {
    if (pending() || reading) return;
    var amt = fieldValue("b-amt").trim();
    if (!amt) { say("b-msg", "enter an amount"); return; }
    say("b-msg", "");
    reading = { op: brisaMode === "mint" ? "mint" : "redeem", amt: amt };
    send({ cmd: "econ-read", op: reading.op, amt: amt });
  }

  // The sheet shows the economy's reading (the amount from its base units, the contract, the
  // network), and the command carries that reading's amount.
  window.__econReading = function (o) {
    var r = obj(obj(o).reading);
    var ask = reading;
    if (!ask || str(r.op) !== ask.op) return;
    reading = null;
    if (pending()) return;
    if (ask.op === "house-sell-wgo" || ask.op === "house-sell-qusd") return swapSheet(r);
    var mint = ask.op === "mint";
    var amount = str(r.amount);
    transact(sheet(mint ? "Mint $QUSD" : "Redeem $QUSD", [
      ["Network", str(r.network)], ["From", fromText()], ["Contract", str(r.contract)],
      ["Burned", amount + " $" + str(r.unit)],
      ["Path", mint ? "$OMBRIX \u2192 Brisa \u2192 $QUSD" : "$QUSD \u2192 Brisa \u2192 $OMBRIX"],
      ["Spread", spreadOf(status).toFixed(2) + "%"], ["Brisa rate", brisaRate(status).toFixed(2) + "%"]
    ], { lede: mint ? "Brisa burns $OMBRIX at the oracle price and mints $QUSD." : "Brisa burns $QUSD and pays out $OMBRIX." }),
      { cmd: mint ? "econ-mint" : "econ-redeem", amt: amount }, false);
  };

  function deployGo() {
    if (pending()) return;
    transact(sheet("Deploy $QUSD", [["Network", networkName()], ["From", fromText()]],
      { kind: "deploy", lede: "Deploys the market from this device." }), { cmd: "econ-deploy" }, false);
  }

  function loopDeployGo() {
    if (pending()) return;
    transact(sheet("Deploy Corvex", [["Network", networkName()], ["From", fromText()], ["Credit", "$QUSD"],
      ["Collateral", "$OMBRIX"], ["LTV / liquidation", "85% / 90%"]], { kind: "loop-deploy", lede: "Deploys the credit vault." }),
      { cmd: "econ-loop-deploy" }, false);
  }

  var CV_TITLES = { loop: "Loop $QUSD", unwind: "Unwind", supply: "Supply $QUSD", withdraw: "Withdraw $QUSD",
                    borrow: "Borrow $QUSD", repay: "Repay $QUSD", depositO: "Deposit $OMBRIX", withdrawO: "Withdraw $OMBRIX" };

  function corvexGo(op, amtText) {
    if (pending()) return;
    var loop = obj(status.loop);
    var amt = op === "unwind" ? "" : str(amtText).trim();
    var msgId = "cv-msg";
    if (op !== "loop" && op !== "unwind" && !(num(amt) > 0)) { say(msgId, "enter an amount"); return; }
    var cap = Math.min(num(loop.supplied), num(loop.cash));
    if (op === "withdraw" && num(loop.debt) > 0) { say(msgId, "Debt > 0: use Unwind (no cash needed)"); return; }
    if (op === "withdraw" && num(amt) > cap) { say(msgId, "Max withdraw " + trim(cap) + " (vault cash)"); return; }
    say(msgId, "");
    var steps = op === "loop" || op === "unwind" ? fieldValue("cv-steps") : "";
    var unit = op === "depositO" || op === "withdrawO" ? " $OMBRIX" : " $QUSD";
    var ltvTo = userLtv(status).toFixed(2) + "% \u2192 " + (maxLtv(loop) * 100).toFixed(2) + "%";
    var rows = [["Network", networkName()]];
    if (op === "loop" || op === "unwind") rows.push(["Amount in", op === "unwind" ? "\u2014" : (amt || "0") + unit], ["Steps", steps], ["LTV to max", ltvTo]);
    else {
      rows.push(["Amount", amt + unit]);
      if (op === "withdraw") rows.push(["Cash cap", trim(cap) + " $QUSD"]);
      if (op === "borrow" || op === "repay") rows.push(["LTV to max", ltvTo]);
    }
    transact(sheet(CV_TITLES[op], rows, { lede: "Corvex credit vault." }), { cmd: "econ-loop", op: op, amt: amt, steps: steps }, true);
  }

  function cvPrimary() {
    var op = { supply: "supply", borrow: "borrow", loop: "loop", collat: "depositO" }[cvMode];
    corvexGo(op, fieldValue("cv-amt"));
  }
  function cvSecondary() {
    var op = { supply: "withdraw", borrow: "repay", collat: "withdrawO" }[cvMode];
    if (op) corvexGo(op, fieldValue("cv-amt"));
  }
  function cvMax() {
    var loop = obj(status.loop);
    var v = 0;
    if (cvMode === "supply") v = num(status.qusd) > 0 ? num(status.qusd) : Math.min(num(loop.supplied), num(loop.cash));
    else if (cvMode === "loop") v = num(status.qusd);
    else if (cvMode === "borrow") v = Math.max(0, Math.min(room(status), num(loop.cash)));
    else v = num(status.ombrix) > 0 ? num(status.ombrix) : num(loop.collat_o);
    setField("cv-amt", trim(v));
    paintCorvex();
  }
  function quickWithdraw(kind) {
    if (pending()) return;
    var loop = obj(status.loop);
    if (kind === "q") {
      var cap = Math.min(num(loop.supplied), num(loop.cash));
      if (!(cap > 0)) { say("cv-msg", "No cash to withdraw Q"); return; }
      setField("cv-amt", trim(cap));
      corvexGo("withdraw", trim(cap));
    } else {
      var c = num(loop.collat_o);
      if (!(c > 0)) { say("cv-msg", "No O collateral"); return; }
      setField("cv-amt", trim(c));
      corvexGo("withdrawO", trim(c));
    }
  }

  function houseDeployGo() {
    if (pending()) return;
    transact(sheet("Deploy house book", [["Network", networkName()], ["From", fromText()], ["Pool", "wgO / $QUSD 0.30%"],
      ["Range", "\u00b120% around oracle"]], { kind: "house-deploy", lede: "Deploys the House pool." }), { cmd: "econ-house-deploy" }, false);
  }
  function houseSwapDeployGo() {
    if (pending()) return;
    transact(sheet("Deploy house swap", [["Network", networkName()], ["From", fromText()], ["Pool", "wgO / $QUSD 0.30%"]],
      { kind: "house-deploy", lede: "Deploys the swap that trades against the House." }), { cmd: "econ-swap-deploy" }, false);
  }
  function houseSeedGo() {
    if (pending()) return;
    var h = obj(status.house);
    transact(sheet("Seed house book 50/50", [["Network", networkName()], ["From", fromText()], ["Treasury keep", trim(h.treasury_o) + " wgO"],
      ["LP wgO", trim(h.lp_o) + " wgO"], ["Range", "\u00b120% \u00b7 0.30%"]], { lede: "Wraps $OMBRIX and opens the House band." }),
      { cmd: "econ-house-bootstrap" }, false);
  }
  // The economy reads the swap first: the amount, the output at the House's price and the least
  // the swap accepts; the sheet shows that reading and the command carries it.
  function swapGo() {
    if (pending() || reading) return;
    var amt = fieldValue("h-amt").trim();
    if (!(num(amt) > 0)) { say("h-msg", "enter an amount"); return; }
    say("h-msg", "");
    reading = { op: houseMode === "wgo" ? "house-sell-wgo" : "house-sell-qusd", amt: amt };
    send({ cmd: "econ-read", op: reading.op, amt: amt });
  }
  function swapSheet(r) {
    var sellO = str(r.op) === "house-sell-wgo";
    var unit = sellO ? " $QUSD" : " wgO";
    transact(sheet(sellO ? "Sell wgO" : "Sell $QUSD", [["Network", str(r.network)], ["Contract", str(r.contract)],
      ["Sell", str(r.amount) + (sellO ? " wgO" : " $QUSD")], ["Buy", "\u2248 " + str(r.out) + unit], ["At least", str(r.min) + unit]],
      { kind: "house-swap", lede: "Swaps against the House band at its own price, less at most 10%." }),
      { cmd: "econ-swap", sell_o: sellO, amt: str(r.amount), min: str(r.min) }, false);
  }

  // ---- wiring ----
  function on(id, ev, fn) { var e = $(id); if (e) e.addEventListener(ev, fn); }

  function bind() {
    on("b-mint", "click", function () { brisaMode = "mint"; selectDesk("brisa"); paintBrisa(); });
    on("b-redeem", "click", function () { brisaMode = "redeem"; selectDesk("brisa"); paintBrisa(); });
    on("b-amt", "input", paintBrisa);
    on("b-max", "click", function () { setField("b-amt", trim(brisaMode === "mint" ? status.ombrix : status.qusd)); paintBrisa(); });
    on("b-go", "click", brisaGo);
    on("setup-deploy", "click", deployGo);
    on("setup-faucet", "click", function () { copy(str(status.address)); if (str(status.faucet)) goTo(str(status.faucet)); });
    on("cv-deploy", "click", loopDeployGo);
    ["supply", "borrow", "loop", "collat"].forEach(function (m) {
      on("cv-m-" + m, "click", function () { cvMode = m; paintCorvex(); });
    });
    on("cv-amt", "input", paintCorvex);
    on("cv-steps", "input", paintCorvex);
    on("cv-max-btn", "click", cvMax);
    on("cv-go", "click", cvPrimary);
    on("cv-alt", "click", cvSecondary);
    on("cv-unwind", "click", function () { corvexGo("unwind", ""); });
    on("cv-wq", "click", function () { quickWithdraw("q"); });
    on("cv-wo", "click", function () { quickWithdraw("o"); });
    on("h-deploy", "click", houseDeployGo);
    on("h-swap-deploy", "click", houseSwapDeployGo);
    on("h-seed", "click", houseSeedGo);
    on("h-m-wgo", "click", function () { houseMode = "wgo"; paintHouse(); });
    on("h-m-qusd", "click", function () { houseMode = "qusd"; paintHouse(); });
    on("h-amt", "input", paintHouse);
    on("h-go", "click", swapGo);
    on("live", "click", function (e) {
      var m = status.market;
      if (status.live !== true || !validAddr(m)) return;
      if (e.shiftKey) { goTo("ombrix://scan?q=" + m); return; }
      copy(m);
      var b = $("live");
      b.__copied = true;
      b.textContent = "copied";
      setTimeout(function () { b.__copied = false; paint(); }, 1100);
    });
    on("contract-list", "click", function (e) {
      var b = e.target.closest ? e.target.closest("[data-addr]") : null;
      if (!b) return;
      var a = b.getAttribute("data-addr");
      if (e.shiftKey) goTo("ombrix://scan?q=" + a);
      else copy(a);
    });
    document.addEventListener("click", function (e) {
      var b = e.target.closest ? e.target.closest("[data-pane]") : null;
      if (b) send({ cmd: "pane", id: b.getAttribute("data-pane") });
    });
  }

  function selectDesk(d) {
    if (window.OmbrixFinance) window.OmbrixFinance.showDesk(d);
  }

  // The desk named by the fragment or query at load.
  function firstDesk() {
    var h = location.hash.slice(1).toLowerCase();
    var q = new URLSearchParams(location.search);
    var tab = (q.get("tab") || "").toLowerCase();
    if (h === "corvex" || h === "dizov" || h === "loop" || tab === "corvex" || tab === "dizov") return "credit";
    if (h === "house" || h === "lp" || tab === "house") return "house";
    if (h === "brisa") return "brisa";
    return "";
  }

  function start() {
    bind();
    paint();
    var d = firstDesk();
    if (d) {
      setTimeout(function () {
        selectDesk(d);
        var el = $(d === "credit" ? "desk-credit" : d === "house" ? "desk-house" : "desk-brisa");
        if (d === "brisa" && el && el.scrollIntoView) el.scrollIntoView({ block: "start" });
      }, 80);
    }
    send({ cmd: "econ" });
    setInterval(paintTicker, 1000);
    setInterval(function () { if (!pending()) send({ cmd: "econ" }); }, 8000);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
