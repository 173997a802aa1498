// The wallet page's state: the last wallet view the shell pushed and what the page keeps between
// its sheets (the asset chosen, the send and mint in flight, lookups not yet answered, the secret
// shown), with the readers of the view's assets.
import { lsGet } from "./wallet-dom.js";
import { O } from "./wallet-shell.js";
import { str, testnet } from "./wallet-values.js";

// ---- page state ----

export var S = {
  addr: "",
  snap: null,
  asset: "qusd",
  sending: false,
  sendTx: "",
  sendTo: "",
  mmMode: "mint",
  mmReading: null,      // the mint or redeem waiting for the economy's reading before its sheet opens
  minting: false,
  econTx: "",
  econ: null,
  hideZero: lsGet("ombrix.wallet.hideZero") === "1",
  armed: null,
  hood: "",
  hoodFor: "",
  nick: str(lsGet("ombrix.wallet.nick")),
  backedUp: lsGet("ombrix.wallet.backedUp") === "1",
  resolved: "",
  review: null,         // the send waiting for the wallet's reading before its sheet opens
  resolveQueue: [],     // texts of the lookups sent and not yet answered, oldest first
  resolvesAhead: 0,     // of those, how many were sent before the running send
  resolveTimer: null,
  tokenId: null,
  groups: [],
  open: null,
  secret: "",
  secretKind: "",
  total: 0
};

export function pending() { return !!O.pendingTx || S.sending; }

// ---- tokens ----

export function assets() { return S.snap && Array.isArray(S.snap.assets) ? S.snap.assets : []; }

export function findAsset(id) {
  var list = assets();
  for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === id) return list[i];
  return null;
}

// ---- send ----

export function sendIds() {
  var ids = assets().filter(function (r) { return r && !r.locked; }).map(function (r) { return str(r.id); });
  return ids.length ? ids : ["eth"];
}

export function currentNet() { return testnet(S.snap) ? "testnet" : "mainnet"; }
