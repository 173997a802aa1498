// The swap and bridge pages (the body's data-kind tells which): token pickers from the route
// catalogue, a quote from the local route service shown as a card with its remaining time, the
// approval of exactly the amount when the card asks for one, the review in the transaction sheet,
// then "wallet-exec" with the card's own fields and the outcome with its hash. Every text that
// comes from a provider or the chain is put in as text.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});
  var KIND = document.body && document.body.dataset.kind === "bridge" ? "bridge" : "swap";
  var HOME_CHAIN = 4663;
  var EXPIRED = "Quote expired. Refresh and review again.";
  var NATIVE = "0x0000000000000000000000000000000000000000";

  function $(id) { return document.getElementById(id); }
  function str(v) { return v == null ? "" : String(v); }
  function send(msg) { return typeof O.send === "function" ? O.send(msg) : false; }
  function lower(s) { return str(s).toLowerCase(); }

  var S = {
    tokens: [],       // catalogue rows
    chains: [],       // { id, name, native }
    address: "",      // the wallet's address, once the wallet view came
    lastTx: null,     // the wallet view's hash before the running execution
    card: null,       // the quote shown
    quotedAt: 0,      // Date.now() when it came
    asking: 0,        // sequence of the quote request in flight (0: none)
    seq: 0,
    running: "",      // "swap" or "approve" while the wallet executes
    approved: false   // the last execution was an approval: quote again once it is done
  };

  // As on the other signing pages: the shell's trailing finishTx after a wallet error is left to
  // this page.
  var ended = O.ownFinishTx(), finishTx = ended.finish;

  function status(text, error) {
    var e = $("rStatus");
    e.textContent = text;
    e.classList.toggle("error", !!error);
  }

  function chainName(id) {
    for (var i = 0; i < S.chains.length; i++) if (Number(S.chains[i].id) === Number(id)) return str(S.chains[i].name);
    return "Chain " + str(id);
  }

  function fromChain() { return Number($("rFromChain").value) || HOME_CHAIN; }
  function toChain() { return KIND === "bridge" && $("rToChain") ? Number($("rToChain").value) || HOME_CHAIN : fromChain(); }

  function tokensOf(chain) {
    return S.tokens.filter(function (t) { return t && Number(t.chain_id) === chain && str(t.address); });
  }
  function picked(sel, chain) {
    var list = tokensOf(chain);
    var i = Number(sel.value);
    return i >= 0 && i < list.length ? list[i] : null;
  }

  // Options with the items' labels as text; the values are the indexes unless `value` gives them.
  function fill(sel, items, label, value) {
    sel.textContent = "";
    items.forEach(function (it, i) {
      var o = document.createElement("option");
      o.value = value ? value(it) : String(i);
      o.textContent = label(it);
      sel.appendChild(o);
    });
  }

  function pickByAddress(sel, chain, address) {
    var list = tokensOf(chain);
    for (var i = 0; i < list.length; i++) if (lower(list[i].address) === lower(address)) { sel.value = String(i); return; }
  }
  function pickBySymbol(sel, chain, symbol) {
    var list = tokensOf(chain);
    for (var i = 0; i < list.length; i++) if (str(list[i].symbol) === symbol) { sel.value = String(i); return; }
  }

  function fillTokens() {
    var fc = fromChain(), tc = toChain();
    fill($("rFrom"), tokensOf(fc), function (t) { return str(t.symbol); });
    fill($("rTo"), tokensOf(tc), function (t) { return str(t.symbol); });
    pickByAddress($("rFrom"), fc, NATIVE);
    if (KIND === "swap") pickBySymbol($("rTo"), tc, "USDG");
    else pickByAddress($("rTo"), tc, NATIVE);
    $("rNet").textContent = chainName(fc).toUpperCase();
  }

  // ---- the card ----

  function remainingMs() {
    if (!S.card) return 0;
    var life = Number(S.card.expires_in_ms) || 0;
    return Math.max(0, life - (Date.now() - S.quotedAt));
  }
  function expired() { return !!S.card && remainingMs() <= 0; }

  function clearCard() {
    S.card = null;
    $("rCard").hidden = true;
    $("rOut").textContent = "—";
  }

  function traceRow(t) {
    var li = document.createElement("li");
    var state = str(t && t.state);
    if (/^(ok|fail|held|wait)$/.test(state)) li.className = state;
    var dot = document.createElement("span");
    dot.className = "dot";
    var lab = document.createElement("span");
    lab.className = "lab";
    lab.textContent = str(t && t.label);
    var val = document.createElement("span");
    val.className = "val";
    val.textContent = str(t && t.value);
    li.appendChild(dot);
    li.appendChild(lab);
    li.appendChild(val);
    return li;
  }

  function routeText(c) {
    var hops = Array.isArray(c.hops) ? c.hops : [];
    var names = hops.map(function (h) { return str(h && (h.name || h.tool)); }).filter(Boolean);
    var via = names.length ? names.join(" → ") : str(c.tool);
    return str(c.provider) + (via ? " · " + via : "");
  }

  function feesText(c) {
    var parts = [];
    if (str(c.gas_usd)) parts.push("gas " + str(c.gas_usd));
    var sink = c.fee_sink && typeof c.fee_sink === "object" ? str(c.fee_sink.label) : "";
    if (sink) parts.push(sink);
    return parts.join(" · ") || "—";
  }

  // "about 45 s", "about 3 min"; the providers give seconds, 0 when they do not know.
  function durationText(v) {
    var n = Number(v);
    if (!(n > 0) || !isFinite(n)) return "";
    return n < 90 ? "about " + Math.round(n) + " s" : "about " + Math.round(n / 60) + " min";
  }

  // Why a simulated route cannot pay, from its revert text.
  function revertText(sim) {
    if (!sim || sim.ran !== true || sim.ok === true) return "";
    return str(sim.revert) || "no reason given";
  }

  // The service's short failure codes in words; other reasons are shown as they come.
  var REASONS = {
    "lifi transport": "the route provider could not be reached; check the connection and quote again",
    "lifi routes transport": "the route provider could not be reached; check the connection and quote again",
    "lifi decode": "the route provider's answer could not be read",
    "lifi routes decode": "the route provider's answer could not be read",
    "no route": "no provider has a route for this pair and amount",
    "no routes": "no provider has a route for this pair and amount"
  };
  function reasonText(r) { return Object.prototype.hasOwnProperty.call(REASONS, r) ? REASONS[r] : r; }

  // A card without a transaction or paying nothing is not a route: the service's reason instead.
  function isNoRoute(c) { return !c.tx || typeof c.tx !== "object" || !/[1-9]/.test(str(c.to_amount)); }

  function altRow(r, toSym) {
    var sim = { ran: r.sim_ran === true, ok: r.sim_ok === true, revert: r.revert };
    var hops = Array.isArray(r.hops) ? r.hops.map(function (h) { return str(h && (h.name || h.tool)); }).filter(Boolean) : [];
    var why = revertText(sim);
    var facts = [str(r.net_display) + " " + toSym];
    if (durationText(r.duration)) facts.push(durationText(r.duration));
    if (str(r.gas_usd)) facts.push("gas " + str(r.gas_usd));
    facts.push(str(r.refused) ? "refused: " + str(r.refused) : sim.ok ? "simulated ok" : why ? "cannot pay: " + why : "not simulated");
    return traceRow({ label: hops.length ? hops.join(" → ") : str(r.tool), value: facts.join(" · "),
                      state: sim.ok ? "ok" : why ? "fail" : "wait" });
  }

  function paintCard() {
    var c = S.card;
    if (!c) { $("rCard").hidden = true; return; }
    $("rCard").hidden = false;
    var toSym = str(c.to_symbol);
    $("rOut").textContent = str(c.to_display) + (toSym ? " " + toSym : "");
    $("rRoute").textContent = routeText(c);
    $("rOutput").textContent = str(c.to_display) + " " + toSym;
    $("rMin").textContent = str(c.to_min_display) + " " + toSym;
    $("rFees").textContent = feesText(c);
    var sim = c.sim && typeof c.sim === "object" ? c.sim : {};
    var why = str(c.refused) || revertText(sim);
    $("rSim").textContent = (str(sim.label) || (c.simulated ? "simulated" : "not simulated")) + (why ? ": " + why : "");
    $("rImpact").textContent = str(c.impact) || "not known (no USD prices)";
    $("rDuration").textContent = durationText(c.duration) || (c.kind === "bridge" ? "not given by the provider" : "one transaction");
    var alts = $("rAlts");
    alts.textContent = "";
    (Array.isArray(c.routes) ? c.routes : []).forEach(function (r) {
      if (r && typeof r === "object") alts.appendChild(altRow(r, toSym));
    });
    $("rAltsBox").hidden = !alts.children.length;
    var trace = $("rTrace");
    trace.textContent = "";
    (Array.isArray(c.trace) ? c.trace : []).forEach(function (t) { trace.appendChild(traceRow(t)); });
    $("rNote").textContent = str(c.note);
    $("rNote").classList.toggle("error", !c.payable && !c.needs_approve);
    paintTime();
  }

  function paintTime() {
    var c = S.card;
    if (!c) return;
    var left = remainingMs();
    var secs = Math.ceil(left / 1000);
    var t = $("rTime");
    // A route that cannot pay has no time to count down.
    var live = c.payable === true || c.needs_approve === true;
    t.textContent = !live ? "CANNOT PAY" : left > 0 ? "HOLDS " + secs + " S" : "EXPIRED";
    t.classList.toggle("late", !live || left <= 10000);
    var busy = !!S.running || !!O.pendingTx;
    var needsApprove = c.needs_approve === true && c.approve && typeof c.approve === "object" && str(c.approve.execution_id);
    $("rApprove").hidden = !needsApprove;
    $("rApprove").disabled = busy || left <= 0;
    $("rGo").disabled = busy || left <= 0 || c.payable !== true || !str(c.execution_id);
    if (live && left <= 0 && !busy) {
      $("rNote").textContent = EXPIRED;
      $("rNote").classList.add("error");
    }
  }

  // ---- the quote ----

  // As typed: the route service reads thousands commas and refuses a decimal comma.
  function amountText() { return $("rAmt").value.trim(); }

  function quoteUrl() {
    var fc = fromChain(), tc = toChain();
    var a = picked($("rFrom"), fc), b = picked($("rTo"), tc);
    if (!a || !b) return { error: "choose both tokens" };
    if (fc === tc && lower(a.address) === lower(b.address)) return { error: "choose different assets" };
    var amt = amountText();
    if (!/^[\d,]*\.?\d*$/.test(amt) || !/[1-9]/.test(amt)) return { error: "enter an amount" };
    var q = new URLSearchParams();
    q.set("fromChain", String(fc));
    q.set("toChain", String(tc));
    q.set("fromToken", str(a.address));
    q.set("toToken", str(b.address));
    q.set("fromDecimals", String(a.decimals));
    q.set("toDecimals", String(b.decimals));
    q.set("amount", amt);
    if (S.address) q.set("fromAddress", S.address);
    return { url: "/route/api/quote?" + q.toString() };
  }

  function syncQuoteButton() {
    $("rQuote").disabled = !S.tokens.length || !!S.asking || !!S.running || !!O.pendingTx;
  }

  function quote() {
    if (S.asking || S.running || O.pendingTx) return;
    var u = quoteUrl();
    if (u.error) { status(u.error, true); return; }
    var mine = ++S.seq;
    S.asking = mine;
    clearCard();
    status("Quoting and simulating…", false);
    syncQuoteButton();
    O.fetchJson(u.url)
      .then(function (j) {
        if (S.asking !== mine) return;
        S.asking = 0;
        if (!j || typeof j !== "object" || j.ok !== true) {
          status(str(j && j.error) || "no quote", true);
          return;
        }
        if (isNoRoute(j)) {
          var reverted = revertText(j.sim && typeof j.sim === "object" ? j.sim : null);
          var reason = reasonText(str(j.error)) || (!j.tx || typeof j.tx !== "object" ? "no provider offered a route"
            : reverted ? "its simulation reverted (" + reverted + ")" : "the route would pay nothing");
          var outage = /transport$/.test(str(j.error));
          status("No route for this trade: " + reason + "." + (outage ? "" : " Try another amount, token or chain."), true);
          return;
        }
        S.card = j;
        S.quotedAt = Date.now();
        var why = revertText(j.sim && typeof j.sim === "object" ? j.sim : null);
        if (j.needs_approve === true) status("Approve the exact amount first.", false);
        else if (j.payable === true) status(S.address ? "Review the route, then sign." : "Unlock the wallet to execute.", false);
        else if (str(j.refused)) status("This route cannot be signed: " + str(j.refused) + ".", true);
        else if (why) status("This route cannot pay: its simulation reverted (" + why + "). Try a smaller amount or another route.", true);
        else if (!j.sim || j.sim.ran !== true) status("This route was not simulated, so it cannot be executed. Quote again.", true);
        else if (j.funded === false) status("This device does not hold " + str(j.from_display) + " " + str(j.from_symbol) + ". Lower the amount or add funds.", true);
        else if (!S.address) status("Unlock the wallet to execute.", false);
        else status(str(j.error) || str(j.note) || "This route cannot be executed.", true);
        paintCard();
      }, function () {
        if (S.asking !== mine) return;
        S.asking = 0;
        status("The route service did not answer.", true);
      })
      .then(syncQuoteButton);
  }

  // ---- review and execution ----

  function chainOf(tx, fallback) {
    var c = tx ? tx.chainId : null;
    if (typeof c === "number") return c;
    var s = str(c).trim();
    if (/^0x[0-9a-f]+$/i.test(s)) return parseInt(s, 16);
    if (/^\d+$/.test(s)) return Number(s);
    return fallback;
  }

  function execute(tx, id, kind) {
    S.running = kind;
    S.approved = kind === "approve";
    var sim = S.card && S.card.sim && typeof S.card.sim === "object" ? S.card.sim : {};
    send({
      cmd: "wallet-exec",
      route_id: id,
      to: str(tx.to),
      data: str(tx.data),
      value: tx.value == null ? "0x0" : str(tx.value),
      chain_id: chainOf(tx, fromChain()),
      gas: kind === "swap" ? Number(sim.gas) || 0 : 0
    });
    paintTime();
    syncQuoteButton();
  }

  function review() {
    var c = S.card;
    if (!c || c.payable !== true || expired() || S.running || O.pendingTx) return;
    var tx = c.tx && typeof c.tx === "object" ? c.tx : {};
    var title = (KIND === "bridge" ? "Bridge " : "Swap ") + str(c.from_symbol) + " → " + str(c.to_symbol);
    var rows = [
      { k: "Network", v: chainName(chainOf(tx, fromChain())) },
      { k: "From", v: S.address },
      { k: "You pay", v: str(c.from_display || amountText()) + " " + str(c.from_symbol) },
      { k: KIND === "bridge" ? "Estimated receipt" : "You get", v: str(c.to_display) + " " + str(c.to_symbol) },
      { k: "Minimum", v: str(c.to_min_display) + " " + str(c.to_symbol) },
      { k: "Route", v: routeText(c) },
      { k: "Contract", v: str(tx.to) },
      { k: "Native value", v: str(c.native_value) || "none" },
      { k: "What it does", v: str(c.effect) }
    ];
    if (KIND === "bridge") rows.splice(1, 0, { k: "Destination", v: chainName(c.to_chain || toChain()) });
    O.beginTx({
      title: title,
      kicker: (KIND === "bridge" ? "Bridge" : "Swap") + " · " + chainName(chainOf(tx, fromChain())),
      lede: "Exactly this transaction, once, within the quote's time.",
      rows: rows,
      confirmLabel: KIND === "bridge" ? "Sign and bridge" : "Sign and swap",
      doneTitle: KIND === "bridge" ? "Bridge sent" : "Swapped",
      failTitle: "Not sent"
    }).then(function (ok) {
      if (!ok) { paintTime(); return; }
      if (expired()) { finishTx(false, { error: EXPIRED }); paintTime(); return; }
      execute(tx, str(c.execution_id), "swap");
    });
  }

  function reviewApprove() {
    var c = S.card;
    var a = c && c.approve && typeof c.approve === "object" ? c.approve : null;
    if (!a || !str(a.execution_id) || expired() || S.running || O.pendingTx) return;
    O.beginTx({
      title: "Approve " + str(c.from_symbol),
      kicker: "Approval · " + chainName(chainOf(a, fromChain())),
      lede: "Allows the route contract to spend exactly this amount. Nothing else moves.",
      rows: [
        { k: "Token", v: str(a.to) },
        { k: "Spender", v: str(a.spender) },
        { k: "Amount", v: str(c.from_display || amountText()) + " " + str(c.from_symbol) },
        { k: "What it does", v: str(a.effect) }
      ],
      confirmLabel: "Sign approval",
      doneTitle: "Approved",
      failTitle: "Not approved"
    }).then(function (ok) {
      if (!ok) { paintTime(); return; }
      if (expired()) { finishTx(false, { error: EXPIRED }); paintTime(); return; }
      execute(a, str(a.execution_id), "approve");
    });
  }

  window.__setWallet = function (o) {
    if (!o || typeof o !== "object") return;
    if (str(o.address)) {
      S.address = str(o.address);
      $("rWho").textContent = "From " + S.address;
    }
    var tx = str(o.tx);
    if (S.running && tx && tx !== S.lastTx) {
      var kind = S.running;
      S.running = "";
      S.lastTx = tx;
      finishTx(true, { tx: tx, tx_url: str(o.tx_url), tx_status: "confirmed" });
      if (kind === "approve") {
        status("Approved. Quoting again…", false);
        clearCard();
        quote();
      } else {
        status("Done: " + tx, false);
        clearCard();
      }
    } else if (!S.running) {
      S.lastTx = tx;
    }
    paintTime();
    syncQuoteButton();
  };

  window.__walletErr = function (message) {
    ended.claim();
    var msg = str(message) || "not sent";
    S.running = "";
    status(msg, true);
    if (O.pendingTx) finishTx(false, { error: msg });
    // The reviewed route is used up, whatever the refusal: a new quote is needed.
    clearCard();
    syncQuoteButton();
  };

  function loadTokens() {
    O.fetchJson("/route/api/tokens")
      .then(function (j) {
        S.tokens = j && Array.isArray(j.tokens) ? j.tokens : [];
        S.chains = j && Array.isArray(j.chains) ? j.chains : [];
        // A chain is offered when the catalogue has tokens on it.
        var ids = [];
        S.tokens.forEach(function (t) {
          var id = Number(t && t.chain_id);
          if (id && ids.indexOf(id) < 0) ids.push(id);
        });
        var offered = S.chains.filter(function (c) { return ids.indexOf(Number(c.id)) >= 0; });
        var name = function (c) { return str(c.name); };
        var id = function (c) { return String(Number(c.id)); };
        fill($("rFromChain"), offered, name, id);
        $("rFromChain").value = String(HOME_CHAIN);
        if (KIND === "bridge" && $("rToChain")) {
          fill($("rToChain"), offered, name, id);
          var other = offered.filter(function (c) { return Number(c.id) !== HOME_CHAIN; })[0];
          $("rToChain").value = String(other ? other.id : HOME_CHAIN);
        }
        fillTokens();
        status(S.tokens.length ? "Pick the tokens and an amount." : "No tokens to route.", !S.tokens.length);
      }, function () { status("The route service did not answer.", true); })
      .then(syncQuoteButton);
  }

  // A changed request drops the card shown and any quote still on its way.
  function changed() {
    S.asking = 0;
    clearCard();
    syncQuoteButton();
  }

  var params = new URLSearchParams(location.search);
  $("rAmt").value = (params.get("amt") || "").trim() || "0.01";
  $("rQuote").addEventListener("click", quote);
  $("rGo").addEventListener("click", review);
  $("rApprove").addEventListener("click", reviewApprove);
  $("rAmt").addEventListener("input", changed);
  $("rFrom").addEventListener("change", changed);
  $("rTo").addEventListener("change", changed);
  $("rFromChain").addEventListener("change", function () { fillTokens(); changed(); });
  if ($("rToChain")) $("rToChain").addEventListener("change", function () { fillTokens(); changed(); });
  setInterval(function () { paintTime(); syncQuoteButton(); }, 250);
  loadTokens();
  send({ cmd: "wallet" });
})();
