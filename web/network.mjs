// The network a wallet snapshot is on, as every page that signs names it: the testnet is "net":
// "testnet" or chain 46630; any other is the chain of its id (4663 when it gives none). The wallet
// page's modules import it; the build writes it into ipc.js (ombrix.testnet, ombrix.netName).
export function testnet(s) { return !!s && (s.net === "testnet" || Number(s.chain_id) === 46630); }

export function netName(s) {
  if (testnet(s)) return "Robinhood Chain Testnet 46630";
  return "Robinhood Chain " + (s && s.chain_id ? s.chain_id : 4663);
}
