// The Scan page's liquidity view: the pools of the local liquidity index with their tiles, volume
// spark, buy/sell flow and dex split, and the token graph around the hub tokens, refreshed in place
// while it is the view shown.
import { later, current, nav, setLive, err, hashBtn, route } from "./explorer.js";
import { goToken } from "./scan-addr.js";
import { api } from "./scan-api.js";
import { $, el, svg, btn, title, view, table, box, tiles } from "./scan-dom.js";
import { obj, list, has, txt, first, num, lower, isAddress, comma, short, seconds, usd, px, pct, volLabel, isHubNode, isHubAddr, liqAge, poolFocus, layoutGraph, uiError, QUIET } from "./scan-values.js";

export function poolTable(pools, limit) {
  const rows = pools.slice(0, limit || 24);
  if (!rows.length) return el("p", { class: "note" }, "No pools in this filter.");
  return table(["Pool", "Dex", "TVL", "24h", ""], rows.map((p) => {
    const b = obj(p.base), q = obj(p.quote);
    const side = (t, fallback) => has(t.address) ? btn(txt(first(t.symbol, short(t.address))), () => goToken(txt(t.address)), { class: "hash", title: txt(t.address) }) : fallback;
    const cell = el("div", {}, el("div", { class: "line" }, side(b, txt(first(b.symbol, p.name, "pool"))), " / ", side(q, txt(q.symbol))),
      has(p.fee) ? el("div", { class: "note" }, txt(p.fee)) : null);
    const ch = num(p.change24);
    const focus = poolFocus(p);
    return [[cell, txt(p.dex), usd(p.reserve_usd), usd(p.vol24_usd), el("span", { class: ch > 0 ? "up" : ch < 0 ? "down" : "" }, pct(p.change24))],
            focus ? () => goToken(focus) : null];
  }));
}
export function goLiq() {
  const st = nav({ page: "liq" }, "#/liq");
  st.fails = 0;
  st.warm = false;
  st.okSeen = false;
  liqWarm();
  const load = async () => {
    let a;
    try { a = await api("liq"); } catch (_) {
      if (!current(st)) return;
      st.fails++;
      if (st.fails > 8) return err("liquidity wait");
      later(load, st.okSeen ? 12000 : 2500);
      return;
    }
    if (!current(st)) return;
    const nodes = list(obj(a.graph).nodes);
    if (a.loading && !nodes.length) {
      setLive(false, "loading market map");
      if (!st.warm) { st.warm = true; liqWarm(); }
    } else {
      paintLiq(a, st);
      if (a.ok === true) st.okSeen = true;
    }
    if (current(st) && !$("view").querySelector(".errp")) later(load, st.okSeen ? 12000 : 2500);
  };
  load();
}
export function liqWarm() {
  const v = view();
  v.append(title("Liquidity"), el("p", { class: "caption" }, "Tokens are nodes. Pools are edges. Pulling the Robinhood book\u2026"),
    el("div", { class: "stage" }, el("p", { class: "note", style: "padding:40px;text-align:center" }, "Pulling Robinhood pools\u2026")));
}
export function liqEmpty(text) {
  const v = view();
  v.append(title("Liquidity"), el("p", { class: "note" }, text || "No pools on the market map yet."), btn("Retry", () => route()));
}
export function liqTiles(s) {
  const t = [["TVL", usd(s.tvl_usd)], [volLabel(s.vol_window_sec, "", "24h vol", "vol"), usd(s.vol24_usd)]];
  if (num(s.vol1_usd) > 0) t.push(["1h vol", usd(s.vol1_usd)]);
  t.push(["pools", comma(has(s.pools) ? s.pools : 0)], ["tokens", comma(has(s.tokens) ? s.tokens : 0)]);
  if (num(s.txns24)) t.push(["swaps", comma(s.txns24)]);
  return tiles(t);
}
export function liqSpark(values) {
  const vs = list(values).map((x) => (typeof x === "object" && x ? num(x.tvl_usd) : num(x)) || 0);
  if (!vs.length) return null;
  const max = Math.max(1, ...vs);
  const s = el("div", { class: "spark", title: "TVL prints" });
  for (const v of vs.slice().reverse()) s.appendChild(el("i", { class: v / max > 0.55 ? "hot" : null, style: `height:${Math.max(8, Math.round((v / max) * 44))}px` }));
  return s;
}
export function flowBar(s) {
  const b = num(s.buys24) || 0, x = num(s.sells24) || 0;
  if (!b && !x) return el("p", { class: "note" }, "Swap tape filling from chain\u2026");
  const bp = Math.round((b / (b + x)) * 100);
  return el("div", { class: "flow" }, el("span", {}, comma(String(b)) + " buys"),
    el("div", { class: "flowbar" }, el("i", { class: "b", style: `width:${bp}%` }), el("i", { class: "s", style: `width:${100 - bp}%` })),
    el("span", {}, comma(String(x)) + " sells"));
}
export function liqParts(a) {
  const s = obj(a.stats);
  const vol = s.tape === "vol" || num(s.vol24_usd) > 0;
  const key = vol ? "vol24_usd" : "tvl_usd";
  const dexes = list(a.dexes).map(obj).slice(0, 6);
  const max = Math.max(0, ...dexes.map((d) => num(d[key]) || 0));
  const shares = box(vol ? "Dex vol" : "Dex TVL", dexes.length ? dexes.map((d) => {
    const w = max > 0 ? Math.max(4, ((num(d[key]) || 0) / max) * 100) : 0;
    return el("div", { class: "share" }, el("span", {}, txt(d.id) || "dex"), el("div", {}, el("div", { class: "bar", style: `width:${w.toFixed(1)}%` })), el("span", {}, usd(d[key])));
  }) : el("p", { class: "note" }, "No dex split yet."));
  const movers = list(a.movers).map(obj).slice(0, 8);
  const mv = box(vol ? "By volume" : "By TVL", movers.length ? table(["Token", "Price", "24h", "Vol"], movers.map((m) => {
    const ch = num(m.change24);
    return [[txt(first(m.symbol, short(m.address))), px(m.price_usd), el("span", { class: ch > 0 ? "up" : ch < 0 ? "down" : "" }, pct(m.change24)), usd(m.vol24_usd)],
            has(m.address) ? () => goToken(txt(m.address)) : null];
  })) : el("p", { class: "note" }, "Waiting on prints."));
  return { tiles: liqTiles(s), spark: liqSpark(a.spark), flow: flowBar(s), sides: el("div", { class: "cols" }, shares, mv) };
}
export function liqLive(a) {
  setLive(true, "liq  \u00b7  " + comma(has(obj(a.stats).pools) ? obj(a.stats).pools : 0) + " pools", a.ts);
}
export function paintLiq(a, st) {
  const nodes = list(obj(a.graph).nodes);
  if (!a || a.error === "unknown") return err("Liquidity map is not available.");
  if (!a.ok && !nodes.length) {
    if (a.loading) return liqWarm();
    if (a.error === "empty") return liqEmpty("No pools on Robinhood Chain yet.");
    // The node's bare failure codes ("transport", "decode") are said in words.
    const e = uiError(a);
    return liqEmpty(e === QUIET ? "Market map offline: the chain node could not be read. Retry." : e);
  }
  const v = $("view");
  st.data = a;
  const built = v.querySelector(".liqv");
  if (built && st.built) {
    liqLive(a);
    const age = v.querySelector("[data-liqts]");
    if (age) { age.dataset.liqts = String(seconds(a.ts)); age.textContent = liqAge(a.ts); }
    const p = liqParts(a);
    for (const k of ["tiles", "spark", "flow", "sides"]) {
      const slot = v.querySelector(`[data-part=liq-${k}]`);
      slot.textContent = "";
      if (p[k]) slot.appendChild(p[k]);
    }
    refillLiq(st);
    return;
  }
  view();
  st.built = true;
  st.filter = { q: "", dex: "", node: "" };
  liqLive(a);
  const p = liqParts(a);
  const root = el("div", { class: "liqv" });
  root.append(title("Liquidity"), el("p", { class: "sub", "data-liqts": String(seconds(a.ts)) }, liqAge(a.ts)),
    el("div", { "data-part": "liq-tiles" }, p.tiles), el("div", { "data-part": "liq-spark" }, p.spark), el("div", { "data-part": "liq-flow" }, p.flow),
    el("div", { "data-part": "liq-sides" }, p.sides));
  const chips = el("div", { class: "chips" });
  const chipBtn = (label, dex) => btn(label, () => {
    st.filter.dex = dex;
    for (const c of chips.children) c.classList.toggle("on", c === b);
    refillLiq(st);
  }, { class: dex === "" ? "on" : "", "data-dex": dex });
  let b;
  b = chipBtn("All", ""); chips.appendChild(b);
  for (const d of list(a.dexes).map(obj).slice(0, 8)) { b = chipBtn(txt(d.id) + " \u00b7 " + comma(has(d.pools) ? d.pools : 0), txt(d.id)); chips.appendChild(b); }
  const input = el("input", { type: "search", placeholder: "Filter pair, dex, token", spellcheck: "false", "aria-label": "Filter" });
  input.addEventListener("input", () => { st.filter.q = input.value; refillLiq(st); });
  const card = el("div", { class: "card", hidden: true });
  const clear = btn("Clear", () => {
    st.filter = { q: "", dex: "", node: "" };
    input.value = "";
    for (const c of chips.children) c.classList.toggle("on", c.dataset.dex === "");
    card.hidden = true;
    refillLiq(st);
  });
  const stage = el("div", { class: "stage" },
    el("div", { class: "legend" }, el("span", { class: "lime" }, "USDG / WETH"), el("span", {}, "Tokens"), el("span", {}, "Pools")),
    btn("Fit", () => { const s = stage.querySelector("svg"); if (s) s.setAttribute("viewBox", "0 0 960 560"); }, { class: "fit" }),
    drawGraph(obj(a.graph), st, card), card);
  root.append(chips, el("div", { class: "filter" }, input, clear), stage,
    el("p", { class: "note" }, "Robinhood RPC. Nodes are tokens, edges are pools. USDG and WETH hub in lime. Click to pin, double-click opens the token."),
    el("div", { "data-part": "liq-pools" }), el("div", { "data-part": "liq-tokens" }));
  v.appendChild(root);
  refillLiq(st);
}
export function drawGraph(g, st, card) {
  const { nodes, edges, pos, maxTvl } = layoutGraph(g);
  const s = svg("svg", { class: "map", viewBox: "0 0 960 560", role: "img", "aria-label": "Robinhood Chain liquidity map" });
  if (!nodes.length) {
    s.appendChild(svg("text", { x: 480, y: 280 }, "No pools yet."));
    return s;
  }
  for (const e of edges) {
    const [x1, y1] = pos.get(txt(e.from)), [x2, y2] = pos.get(txt(e.to));
    const rs = num(e.reserve) || 0;
    s.appendChild(svg("line", { class: "edge", x1: x1.toFixed(1), y1: y1.toFixed(1), x2: x2.toFixed(1), y2: y2.toFixed(1),
      "stroke-width": (0.6 + Math.min(7, Math.sqrt(rs / maxTvl) * 8)).toFixed(2), "stroke-opacity": rs >= 10000 ? 0.42 : 0.18,
      "data-from": txt(e.from), "data-to": txt(e.to) },
      svg("title", {}, txt(e.name) + " \u00b7 " + usd(e.reserve) + " \u00b7 24h " + usd(e.vol24))));
  }
  for (const n of nodes) {
    const id = txt(n.id);
    const [x, y] = pos.get(id);
    const tvl = num(n.tvl) || 0;
    const r = 3.2 + Math.sqrt(tvl / maxTvl) * 46;
    const hub = isHubNode(n);
    const label = txt(first(n.label, n.symbol));
    const grp = svg("g", { class: "n", "data-id": id });
    if (hub) grp.appendChild(svg("circle", { class: "halo", cx: x.toFixed(1), cy: y.toFixed(1), r: (r * 1.85).toFixed(1) }));
    grp.appendChild(svg("circle", { class: "node" + (hub ? " hub" : ""), cx: x.toFixed(1), cy: y.toFixed(1), r: r.toFixed(1) },
      svg("title", {}, label + " \u00b7 " + px(n.price) + " \u00b7 " + usd(n.tvl))));
    if (hub || tvl >= 0.04 * maxTvl || tvl >= 80000) grp.appendChild(svg("text", { class: r > 22 ? "big" : null, x: x.toFixed(1), y: (y + r + 13).toFixed(1) }, label));
    grp.addEventListener("click", () => {
      st.filter.node = st.filter.node === id ? "" : id;
      card.textContent = "";
      card.hidden = !st.filter.node;
      if (st.filter.node) {
        card.append(el("b", {}, txt(first(n.symbol, short(id)))), el("div", {}, px(n.price) + "  \u00b7  TVL " + usd(n.tvl) + "  \u00b7  24h " + usd(n.vol24)),
          isAddress(first(n.address, id)) ? btn("Open token", () => goToken(txt(first(n.address, id)))) : null);
      }
      refillLiq(st);
    });
    grp.addEventListener("dblclick", () => { if (isAddress(id)) goToken(id); });
    s.appendChild(grp);
  }
  return s;
}
export function refillLiq(st) {
  const a = st.data;
  const v = $("view");
  const f = st.filter;
  const q = f.q.toLowerCase();
  const pools = list(a.pools).map(obj).filter((p) => {
    const b = obj(p.base), qt = obj(p.quote);
    if (f.dex && txt(p.dex) !== f.dex) return false;
    if (f.node && lower(b.address) !== f.node.toLowerCase() && lower(qt.address) !== f.node.toLowerCase()) return false;
    return !q || [p.name, p.dex, b.symbol, qt.symbol].map(txt).join(" ").toLowerCase().includes(q);
  });
  const inPools = new Set();
  for (const p of pools) { inPools.add(lower(obj(p.base).address)); inPools.add(lower(obj(p.quote).address)); }
  const tokens = list(a.tokens).map(obj).filter((t) => {
    const addr = lower(t.address);
    if (f.node && addr !== f.node.toLowerCase() && !inPools.has(addr)) return false;
    return !q || (txt(t.symbol) + " " + txt(t.address)).toLowerCase().includes(q);
  }).slice(0, 24);
  const pSlot = v.querySelector("[data-part=liq-pools]"), tSlot = v.querySelector("[data-part=liq-tokens]");
  if (pSlot) { pSlot.textContent = ""; pSlot.appendChild(box("Pools", poolTable(pools, 32))); }
  if (tSlot) {
    tSlot.textContent = "";
    tSlot.appendChild(box("Tokens", tokens.length ? table(["Token", "Price", "TVL"], tokens.map((t) => [[
      el("span", { class: "chipa" }, txt(first(t.symbol, "token")) + (t.hub || isHubAddr(t.address) ? "  \u00b7  hub" : ""), has(t.address) ? hashBtn(t.address, "token") : null),
      px(t.price_usd), usd(t.tvl_usd)], has(t.address) ? () => goToken(txt(t.address)) : null])) : el("p", { class: "note" }, "No tokens in this filter.")));
  }
  // Dimming.
  const filtering = !!(f.node || f.q || f.dex);
  for (const g of v.querySelectorAll("svg.map g.n")) {
    const id = g.dataset.id.toLowerCase();
    g.classList.toggle("dim", filtering && id !== f.node.toLowerCase() && !inPools.has(id));
  }
  for (const e of v.querySelectorAll("svg.map line.edge")) {
    const a1 = e.dataset.from.toLowerCase(), a2 = e.dataset.to.toLowerCase();
    const dim = f.node ? a1 !== f.node.toLowerCase() && a2 !== f.node.toLowerCase() : filtering && (!inPools.has(a1) || !inPools.has(a2));
    e.classList.toggle("dim", dim);
  }
}
