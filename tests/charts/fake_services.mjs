// A loopback fake of the charts page's services on port 0: DexScreener, GeckoTerminal, DexPaprika and
// Binance under their own path prefixes, the local /liq/api/* and /charts/api/bases. Answers are
// scripted per path (status, JSON body, delay); every request lands in the journal. CORS is open.
import http from "node:http";

export async function startFake() {
  const routes = new Map();
  const prefixes = new Map();
  const journal = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    journal.push(url.pathname + url.search);
    const prefix = [...prefixes.keys()].find((k) => url.pathname.startsWith(k));
    const hit = routes.get(url.pathname + url.search) || routes.get(url.pathname) || (prefix && prefixes.get(prefix));
    const a = typeof hit === "function" ? hit(url) : hit;
    const send = () => {
      res.writeHead(a ? a.status || 200 : 404, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      res.end(a ? (typeof a.body === "string" ? a.body : JSON.stringify(a.body ?? null)) : '{"error":"none"}');
    };
    if (a && a.delay) setTimeout(send, a.delay); else send();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = "http://127.0.0.1:" + server.address().port;
  const fake = {
    base, journal,
    bases: { dexscreener: base + "/dex", geckoterminal: base + "/gecko", dexpaprika: base + "/paprika", binance: base + "/binance",
             x: "https://x.example", telegram: "https://t.example" },
    // Scripts an answer: body (JSON or text), status, delay in ms; or a function of the URL.
    on(path, body, status = 200, delay = 0) { routes.set(path, typeof body === "function" ? body : { body, status, delay }); return fake; },
    // The same for every path that begins with `prefix` and has no answer of its own.
    onPrefix(prefix, body, status = 200) { prefixes.set(prefix, { body, status }); return fake; },
    count(prefix) { return journal.filter((j) => j.startsWith(prefix)).length; },
    close() { return new Promise((r) => { server.closeAllConnections?.(); server.close(r); }); }
  };
  fake.on("/charts/api/bases", fake.bases);
  return fake;
}

// A window.fetch for jsdom that sends the page's local paths to the fake and the rest as they are.
// `fake.pending` counts the fetches not yet answered.
export function fetchVia(fake) {
  fake.pending = 0;
  return (url, init) => {
    fake.pending++;
    return fetch(String(url).startsWith("/") ? fake.base + url : url, init)
      .finally(() => setTimeout(() => { fake.pending--; }, 5));
  };
}
