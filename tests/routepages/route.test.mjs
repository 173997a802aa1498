// The swap and bridge pages in jsdom: the pickers from the catalogue, the quote request, the card
// with its remaining time, the approval step, the review and the "wallet-exec" it sends, and the
// outcome.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, sheet, holdConfirm } from "../walletpages/harness.mjs";
import { ETH, USDG, ROUTER, ME, HASH, EFFECT, APPROVAL, TOKENS, card, approveCard, noRouteCard, wallet } from "./fixtures.mjs";

// Opens the page with a route service answering the catalogue and, in turn, the given quotes.
async function open(file, quotes = [], tokens = TOKENS) {
  const queue = quotes.slice();
  const p = await openPage(file, {
    fetch: (url) => {
      const u = new URL(url, "http://ombrix.localhost");
      if (u.pathname === "/route/api/tokens") return tokens;
      if (u.pathname === "/route/api/quote") return queue.length > 1 ? queue.shift() : queue[0];
      return undefined;
    }
  });
  await p.advance(0);
  return p;
}
function quotes(p) {
  return p.fetches.filter((f) => f.url.startsWith("/route/api/quote")).map((f) => Object.fromEntries(new URL(f.url, "http://x").searchParams));
}
function execs(p) { return p.commands("wallet-exec").map(({ document, ...rest }) => rest); }
function str(v) { return v == null ? "" : String(v); }
function options(p, sel) { return p.$$(sel + " option").map((o) => o.textContent); }

test("the pickers come from the catalogue, with the page's defaults", async () => {
  const s = await open("swap.html");
  assert.deepEqual(options(s, "#rFromChain"), ["Robinhood Chain", "Base"], "only chains with tokens");
  assert.equal(s.$("#rFromChain").value, "4663");
  assert.deepEqual(options(s, "#rFrom"), ["ETH", "USDG"]);
  assert.equal(s.$("#rFrom").selectedOptions[0].textContent, "ETH");
  assert.equal(s.$("#rTo").selectedOptions[0].textContent, "USDG");
  assert.equal(s.$("#rToChain"), null);
  assert.deepEqual(s.commands().map((m) => m.cmd), ["wallet"]);
  assert.equal(s.text("#rWho"), "No wallet yet");
  s.push(wallet());
  assert.equal(s.text("#rWho"), "From " + ME);
  s.$("#rFromChain").value = "8453";
  s.$("#rFromChain").dispatchEvent(new s.window.Event("change"));
  assert.deepEqual(options(s, "#rTo"), ["ETH", "USDC"]);
  s.close();

  const b = await open("bridge.html");
  assert.equal(b.$("#rFromChain").value, "4663");
  assert.equal(b.$("#rToChain").value, "8453", "another chain to go to");
  assert.equal(b.$("#rTo").selectedOptions[0].textContent, "ETH");
  b.close();
});

test("outside texts stay text", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const tokens = structuredClone(TOKENS);
  tokens.tokens[1].symbol = evil;
  tokens.chains[0].name = evil;
  const hostile = card({
    to_symbol: evil, provider: evil, hops: [{ name: evil }], note: "Simulation reverted: " + evil,
    trace: [{ kind: "swap", label: evil, value: evil, state: '"><b>' }], fee_sink: { label: evil }
  });
  const p = await open("swap.html", [hostile], tokens);
  p.push(wallet());
  p.$("#rTo").value = "1";
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.$("#rCard").hidden, false);
  assert.equal(p.$$("img, b").length, 0);
  assert.equal(p.window.__pwned, undefined);
  assert.ok(p.text("#rRoute").includes(evil));
  assert.equal(p.$("#rTrace li").className, "", "an unknown state is no class");
  assert.ok(options(p, "#rFrom").includes(evil));
  p.close();
});

test("the request the page asks for, and the checks before it", async () => {
  const p = await open("swap.html", [card()]);
  const cases = [
    // amount, status
    ["", "enter an amount"],
    ["abc", "enter an amount"],
    ["0", "enter an amount"],
    ["1e5", "enter an amount"],
    ["-1", "enter an amount"]
  ];
  for (const [amt, msg] of cases) {
    p.type("#rAmt", amt);
    p.click("#rQuote");
    await p.advance(0);
    assert.equal(p.text("#rStatus"), msg, JSON.stringify(amt));
  }
  p.$("#rTo").value = p.$("#rFrom").value;
  p.type("#rAmt", "1");
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.text("#rStatus"), "choose different assets");
  assert.equal(quotes(p).length, 0);

  p.$("#rTo").value = "1";
  p.push(wallet());
  // The amount goes as typed; the route service reads its thousands commas (and refuses "1,5").
  p.type("#rAmt", " 1,000.5 ");
  p.click("#rQuote");
  await p.advance(0);
  assert.deepEqual(quotes(p), [{ fromChain: "4663", toChain: "4663", fromToken: ETH, toToken: USDG, fromDecimals: "18",
                                 toDecimals: "6", amount: "1,000.5", fromAddress: ME }]);
  p.close();

  // The bridge asks across chains; without a wallet view no sender is named.
  const b = await open("bridge.html", [card({ kind: "bridge" })]);
  b.click("#rQuote");
  await b.advance(0);
  const q = quotes(b)[0];
  assert.equal(q.fromChain, "4663");
  assert.equal(q.toChain, "8453");
  assert.equal(q.fromAddress, undefined);
  assert.equal(b.text("#rStatus"), "Unlock the wallet to execute.");
  b.close();
});

test("the card shows the route and counts its time down to expiry", async () => {
  const p = await open("swap.html", [card()]);
  p.push(wallet());
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.text("#rOut"), "3000 USDG");
  assert.equal(p.text("#rRoute"), "LI.FI · Uni uni");
  assert.equal(p.text("#rMin"), "2985 USDG");
  assert.equal(p.text("#rFees"), "gas $0.10 · Provider fee included");
  assert.equal(p.text("#rSim"), "rpc call ok");
  assert.deepEqual(p.$$("#rTrace li").map((li) => [li.className, li.querySelector(".lab").textContent, li.querySelector(".val").textContent]),
                   [["ok", "You pay", "1 ETH"], ["ok", "Uni uni", "123456 gas"], ["ok", "Estimated receipt", "3000 USDG"]]);
  assert.equal(p.text("#rTime"), "HOLDS 45 S");
  assert.equal(p.$("#rGo").disabled, false);
  assert.equal(p.$("#rApprove").hidden, true);
  await p.advance(44000);
  assert.equal(p.text("#rTime"), "HOLDS 1 S");
  assert.equal(p.$("#rGo").disabled, false);
  await p.advance(1000);
  assert.equal(p.text("#rTime"), "EXPIRED");
  assert.equal(p.$("#rGo").disabled, true);
  assert.equal(p.text("#rNote"), "Quote expired. Refresh and review again.");
  p.click("#rGo");
  await p.advance(0);
  assert.equal(sheet(p).visible, false, "no review of an expired quote");
  p.close();
});

test("cards that cannot pay keep the button off and say why", async () => {
  const reverted = { ok: false, ran: true, gas: 0, revert: "execution reverted: Return amount is not enough", label: "rpc revert" };
  const WRONG = "This route sends the transaction to " + USDG + ", not to LI.FI's contract " + ROUTER;
  const NOTHING = "This route pays the wallet no USDG: what it takes goes elsewhere";
  const cases = [
    // name, answer, status, card shown, simulation line
    ["reverted", card({ payable: false, sim: reverted, note: "Simulation reverted: " + reverted.revert }),
     "This route cannot pay: its simulation reverted (execution reverted: Return amount is not enough). Try a smaller amount or another route.",
     true, "rpc revert: execution reverted: Return amount is not enough"],
    ["not simulated", card({ payable: false, sim: { ok: false, ran: false, label: "not simulated" } }),
     "This route was not simulated, so it cannot be executed. Quote again.", true, "not simulated"],
    ["refused before it ran", card({ payable: false, sim: { ok: false, ran: false, label: "refused", revert: WRONG },
                                     refused: WRONG, note: "This route cannot be signed: " + WRONG + "." }),
     "This route cannot be signed: " + WRONG + ".", true, "refused: " + WRONG],
    ["refused for its effect", card({ payable: false, sim: { ok: false, ran: true, label: "refused", revert: NOTHING },
                                      refused: NOTHING, note: "This route cannot be signed: " + NOTHING + "." }),
     "This route cannot be signed: " + NOTHING + ".", true, "refused: " + NOTHING],
    ["no id", card({ execution_id: undefined }), "Review the route, then sign.", true, "rpc call ok"],
    ["no route", noRouteCard("No route"), "No route for this trade: No route. Try another amount, token or chain.", false],
    ["provider down", noRouteCard("lifi routes transport"),
     "No route for this trade: the route provider could not be reached; check the connection and quote again.", false],
    ["provider has none", noRouteCard("no route"),
     "No route for this trade: no provider has a route for this pair and amount. Try another amount, token or chain.", false],
    ["no reason", noRouteCard(""), "No route for this trade: no provider offered a route. Try another amount, token or chain.", false],
    ["pays nothing", card({ to_amount: "0", to_display: "0" }),
     "No route for this trade: the route would pay nothing. Try another amount, token or chain.", false],
    ["house reverted", card({ provider: "ombrix", tool: "house", to_amount: "0", to_display: "0", payable: false,
                              sim: { ok: false, ran: true, revert: "House returned no valid output", label: "rpc revert" } }),
     "No route for this trade: its simulation reverted (House returned no valid output). Try another amount, token or chain.", false],
    ["house unfunded", card({ provider: "ombrix", tool: "house", payable: false, funded: false, from_symbol: "wgO", from_display: "5",
                              note: "Simulated. Not enough $wgO on this device." }),
     "This device does not hold 5 wgO. Lower the amount or add funds.", true, "rpc call ok"],
    ["failure", { ok: false, error: "bad amount", fee_bps: 0 }, "bad amount", false]
  ];
  for (const [name, answer, msg, shown, sim] of cases) {
    const p = await open("swap.html", [answer]);
    p.push(wallet());
    p.click("#rQuote");
    await p.advance(0);
    assert.equal(p.text("#rStatus"), msg, name);
    assert.equal(p.$("#rCard").hidden, !shown, name);
    if (!shown) assert.equal(p.text("#rOut"), "—", name + ": no output of a route that is not there");
    if (sim) assert.equal(p.text("#rSim"), sim, name);
    if (shown && name !== "no id") {
      assert.equal(p.text("#rTime"), "CANNOT PAY", name + ": no countdown to expiry");
      assert.equal(p.text("#rNote"), str(answer.note), name);
    }
    assert.equal(p.$("#rGo").disabled, true, name);
    p.close();
  }
});

test("the card shows price impact, duration and the other routes the service found", async () => {
  const routes = [
    { id: "r2", tool: "sushi", hops: [{ name: "Sushi" }], net_display: "2990", gas_usd: "$0.20", sim_ok: true, sim_ran: true, revert: "", duration: 30 },
    { id: "r3", tool: "across", hops: [], net_display: "2980", gas_usd: "", sim_ok: false, sim_ran: true, revert: "STF", duration: 300 },
    { id: "r4", tool: "odos", hops: [], net_display: "2970", gas_usd: "", sim_ok: false, sim_ran: false, revert: "", duration: 0 }
  ];
  const p = await open("swap.html", [card({ impact: "0.42%", duration: 75, routes }), card({ impact: "", duration: 0, routes: [] })]);
  p.push(wallet());
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.text("#rImpact"), "0.42%");
  assert.equal(p.text("#rDuration"), "about 75 s");
  assert.equal(p.$("#rAltsBox").hidden, false);
  assert.deepEqual(p.$$("#rAlts li").map((li) => [li.className, li.querySelector(".lab").textContent, li.querySelector(".val").textContent]), [
    ["ok", "Sushi", "2990 USDG · about 30 s · gas $0.20 · simulated ok"],
    ["fail", "across", "2980 USDG · about 5 min · cannot pay: STF"],
    ["wait", "odos", "2970 USDG · not simulated"]
  ]);
  p.type("#rAmt", "2");
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.text("#rImpact"), "not known (no USD prices)");
  assert.equal(p.text("#rDuration"), "one transaction");
  assert.equal(p.$("#rAltsBox").hidden, true);
  p.close();
});

test("review, then wallet-exec with the card's own fields, then the hash", async () => {
  const p = await open("swap.html", [card()]);
  p.push(wallet("0x01"));
  p.click("#rQuote");
  await p.advance(0);
  p.click("#rGo");
  await p.advance(0);
  const sh = sheet(p);
  assert.equal(sh.title, "Swap ETH → USDG");
  assert.deepEqual(sh.rows, [["Network", "Robinhood Chain"], ["From", ME], ["You pay", "1 ETH"], ["You get", "3000 USDG"],
                             ["Minimum", "2985 USDG"], ["Route", "LI.FI · Uni uni"], ["Contract", ROUTER],
                             ["Native value", "1 ETH"], ["What it does", EFFECT]]);
  assert.equal(execs(p).length, 0, "nothing before the confirmation");
  await holdConfirm(p);
  assert.deepEqual(execs(p), [{ cmd: "wallet-exec", route_id: "e".repeat(64), to: ROUTER, data: "0x12345678",
                                value: "0xde0b6b3a7640000", chain_id: 4663, gas: 123456 }]);
  assert.equal(p.$("#rGo").disabled, true, "one execution at a time");
  assert.equal(p.$("#rQuote").disabled, true);
  p.push(wallet("0x01"));                  // a view without a new hash changes nothing
  assert.ok(sheet(p).waiting);
  p.push(wallet(HASH));
  await p.advance(0);
  assert.equal(sheet(p).title, "Swapped");
  assert.deepEqual(sheet(p).rows.at(-1), ["Tx", HASH]);
  assert.equal(sheet(p).confirmLabel, "Open explorer");
  assert.equal(p.text("#rStatus"), "Done: " + HASH);
  assert.equal(p.$("#rCard").hidden, true);
  p.click(sheet(p).confirm);
  await p.advance(0);
  assert.deepEqual(p.commands("go").map((m) => m.url), ["ombrix://scan?q=" + HASH]);
  p.close();
});

test("a rejected review sends nothing; a refusal ends the card", async () => {
  const p = await open("swap.html", [card()]);
  p.push(wallet());
  p.click("#rQuote");
  await p.advance(0);
  p.click("#rGo");
  await p.advance(0);
  p.click(sheet(p).second);
  await p.advance(0);
  assert.equal(execs(p).length, 0);
  assert.equal(p.$("#rGo").disabled, false);

  p.click("#rGo");
  await p.advance(0);
  await holdConfirm(p);
  assert.equal(execs(p).length, 1);
  p.walletErr("Quote expired. Refresh and review again.");
  await p.advance(0);
  assert.equal(p.text("#rStatus"), "Quote expired. Refresh and review again.");
  assert.ok(p.$("#rStatus").classList.contains("error"));
  assert.equal(sheet(p).title, "Not sent");
  assert.equal(sheet(p).error, "Quote expired. Refresh and review again.");
  assert.equal(p.$("#rCard").hidden, true, "a used route is not offered again");
  assert.equal(p.$("#rQuote").disabled, false);
  p.close();
});

test("the approval of exactly the amount, then a new quote that pays", async () => {
  const p = await open("swap.html", [approveCard(), card({ from_symbol: "USDG", to_symbol: "ETH", execution_id: "f".repeat(64) })]);
  p.push(wallet("0x01"));
  p.$("#rFrom").value = "1";
  p.$("#rTo").value = "0";
  p.type("#rAmt", "5");
  p.click("#rQuote");
  await p.advance(0);
  assert.equal(p.text("#rStatus"), "Approve the exact amount first.");
  assert.equal(p.$("#rApprove").hidden, false);
  assert.equal(p.$("#rGo").disabled, true);
  p.click("#rApprove");
  await p.advance(0);
  assert.equal(sheet(p).title, "Approve USDG");
  assert.deepEqual(sheet(p).rows, [["Token", USDG], ["Spender", ROUTER], ["Amount", "5 USDG"], ["What it does", APPROVAL]]);
  await holdConfirm(p);
  const a = approveCard().approve;
  assert.deepEqual(execs(p), [{ cmd: "wallet-exec", route_id: "a".repeat(64), to: USDG, data: a.data, value: "0x0",
                                chain_id: 4663, gas: 0 }]);
  p.push(wallet(HASH));
  await p.advance(0);
  assert.equal(sheet(p).title, "Approved");
  assert.equal(quotes(p).length, 2, "quoted again once approved");
  assert.equal(p.$("#rApprove").hidden, true);
  assert.equal(p.$("#rGo").disabled, false);
  p.close();
});
