#include "core/endpoints.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/log.h"

namespace ombrix::core {

namespace {

// name -> built-in address. Add a row here for every new outside service. The table, like the
// overrides below, is never destroyed: worker threads are not joined at exit and may still ask.
const std::map<std::string, std::string>& builtin() {
  static const auto* t = new std::map<std::string, std::string>{
      // Chain JSON-RPC endpoints by chain id.
      {"rpc.4663", "https://rpc.chain.robinhood.com"},
      {"rpc.46630", "https://rpc.testnet.chain.robinhood.com"},
      {"rpc.1", "https://ethereum-rpc.publicnode.com"},
      {"rpc.8453", "https://mainnet.base.org"},
      {"rpc.42161", "https://arb1.arbitrum.io/rpc"},
      {"rpc.43114", "https://api.avax.network/ext/bc/C/rpc"},
      // The chain's block explorer REST API (paths under /api/v2).
      {"explorer.4663", "https://explorer.chain.robinhood.com"},
      {"explorer.46630", "https://explorer.testnet.chain.robinhood.com"},
      // The chain's testnet faucet site (its pages get the read-only wallet provider).
      {"faucet.46630", "https://faucet.testnet.chain.robinhood.com"},
      // X's profile origin: a floor-board row written as "@handle" opens <origin>/<handle>.
      {"x.profile", "https://x.com"},
      // Telegram's address prefix: a listing's Telegram name "frogs" opens <prefix>/frogs.
      {"telegram.profile", "https://t.me"},
      // The wallet's token and credit-vault contracts, and the QNS name registry (on the testnet
      // for both networks). An empty value means "not deployed"; the economy's market.json may
      // name the system's own contracts instead.
      {"token.usdg.4663", "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168"},
      {"token.usdg.46630", ""},
      {"token.qusd.46630", ""},
      {"token.ombrix.46630", ""},
      {"vault.loop.46630", ""},
      {"qns.registry.46630", ""},
      // The liquidity crawler's view of the system's own deployment: the House pool contract, its
      // two tokens, the House swap contract, the OMBRIX token and the seven exo seed pools (token
      // and seed pool per ticker). Empty until the contracts exist; an empty one leaves out what
      // needs it.
      {"house_address", ""},
      {"house_wgo_token", ""},
      {"house_qusd_token", ""},
      {"house_swap_address", ""},
      {"ombrix_token", ""},
      {"exo_seeds.ETH.token", ""}, {"exo_seeds.ETH.pool", ""},
      {"exo_seeds.NVDA.token", ""}, {"exo_seeds.NVDA.pool", ""},
      {"exo_seeds.AMD.token", ""}, {"exo_seeds.AMD.pool", ""},
      {"exo_seeds.AMZN.token", ""}, {"exo_seeds.AMZN.pool", ""},
      {"exo_seeds.TSLA.token", ""}, {"exo_seeds.TSLA.pool", ""},
      {"exo_seeds.NFLX.token", ""}, {"exo_seeds.NFLX.pool", ""},
      {"exo_seeds.PLTR.token", ""}, {"exo_seeds.PLTR.pool", ""},
      // The release key (64 hex digits of an Ed25519 public key) whose signature an update's
      // manifest must carry, as the build was configured; empty: no update is offered.
      {"update.public_key", std::string(built_in_release_key())},
      // Route aggregator.
      {"lifi", "https://li.quest"},
      // The aggregator's executor contract per chain: the one address a route from it may call or
      // have approved. Its published contract has one address on every chain it serves; the
      // testnet has none.
      {"route.executor.1", "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE"},
      {"route.executor.4663", "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE"},
      {"route.executor.8453", "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE"},
      {"route.executor.42161", "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE"},
      {"route.executor.43114", "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE"},
      {"route.executor.46630", ""},
      // The sender of route quotes that name none (never payable, never registered).
      {"default_quote_sender", "0x000000000000000000000000000000000000dEaD"},
      // Filter lists.
      {"shield.easylist", "https://easylist.to/easylist/easylist.txt"},
      {"shield.easyprivacy", "https://easylist.to/easylist/easyprivacy.txt"},
      {"shield.ubo-filters", "https://ublockorigin.github.io/uAssetsCDN/filters/filters.min.txt"},
      {"shield.ubo-privacy", "https://ublockorigin.github.io/uAssetsCDN/filters/privacy.min.txt"},
      {"shield.ubo-badware", "https://ublockorigin.github.io/uAssetsCDN/filters/badware.min.txt"},
      {"shield.ubo-quick-fixes", "https://ublockorigin.github.io/uAssetsCDN/filters/quick-fixes.min.txt"},
      {"shield.ubo-unbreak", "https://ublockorigin.github.io/uAssetsCDN/filters/unbreak.min.txt"},
      {"shield.fanboy-cookie", "https://secure.fanboy.co.nz/fanboy-cookiemonster.txt"},
      {"shield.ubo-annoyances", "https://ublockorigin.github.io/uAssetsCDN/filters/annoyances.min.txt"},
      // Web search for address-bar text that is not an address.
      {"search", "https://duckduckgo.com/?q="},
      // The search engine's name as the pages write it ("Anything that is not an address goes to ...").
      {"search.label", "DuckDuckGo"},
      // The radio's music catalogue and the chain's developer documentation, offered by the pages.
      {"radio.catalogue", "https://cantor.ombrix.app"},
      {"chain.docs", "https://docs.robinhood.com/chain/"},
      // The product's own web site (typed "www." addresses of it are sent to the bare host).
      {"site", "https://ombrix.app"},
      // The identity service's start page (KYC for browse-to-earn payouts).
      {"tallyx.start", "https://tallyx.id/start"},
      // IPFS gateways and the companion database (the mail relay is OMBRIX_MAIL_RELAY alone).
      {"ipfs.gateway.1", "https://ipfs.io"},
      {"ipfs.gateway.2", "https://dweb.link"},
      {"ipfs.gateway.3", "https://w3s.link"},
      {"ombrixdb", "http://127.0.0.1:8791"},
      // Partner feeds, update channel, market data.
      {"dwex.api", "https://api.dwex.app"},
      {"trenches.site", "https://trenches.dwex.app"},
      // The partner family site (token and profile pages) and the DEX pair-chart site.
      {"dwex.family", "https://dwex.app"},
      {"pair.chart", "https://dexscreener.com"},
      {"update.channel", "https://releases.ombrix.app/stable"},
      {"market.dexscreener", "https://api.dexscreener.com"},
      {"market.geckoterminal", "https://api.geckoterminal.com"},
      {"market.dexpaprika", "https://api.dexpaprika.com"},
      {"market.binance", "https://api.binance.com"},
      // The economy's built-in testnet configuration (market.json defaults), the retired contract
      // addresses and the retired swap prefixes (comma-separated "0x" and four hex digits) its
      // loader replaces; empty until they are known.
      {"econ.default.market", ""},
      {"econ.default.ombrix", ""},
      {"econ.default.qusd", ""},
      {"econ.default.usdg", ""},
      {"econ.default.loop", ""},
      {"econ.default.house", ""},
      {"econ.default.swap", ""},
      {"econ.default.pair_config", ""},
      {"econ.default.pair_factory", ""},
      {"econ.default.wgo", ""},
      {"econ.default.go", ""},
      {"econ.default.bonds", ""},
      {"econ.default.sink", ""},
      {"econ.default.squsd", ""},
      {"econ.default.squsd_cd", ""},
      {"econ.default.savings", ""},
      {"econ.default.o_eth_seed", ""},
      {"econ.default.eeth", ""},
      {"econ.default.exo_registry", ""},
      {"econ.default.envda", ""},
      {"econ.default.eamd", ""},
      {"econ.default.eamzn", ""},
      {"econ.default.etsla", ""},
      {"econ.default.enflx", ""},
      {"econ.default.epltr", ""},
      {"econ.default.o_nvda_seed", ""},
      {"econ.default.o_amd_seed", ""},
      {"econ.default.o_amzn_seed", ""},
      {"econ.default.o_tsla_seed", ""},
      {"econ.default.o_nflx_seed", ""},
      {"econ.default.o_pltr_seed", ""},
      {"econ.retired.swap", ""},
      {"econ.retired.house", ""},
      {"econ.retired.swap_prefixes", ""},
      {"econ.posm", "0x58daec3116aae6D93017bAAea7749052E8a04fA7"},
      // Where the fatal start-up hint sends users for the web-view runtime.
      {"webview.runtime", "https://webkitgtk.org"},
      // Limits on outside answers. The most body bytes (counted decoded) one answer may carry:
      // every client's default, then the services whose data needs more (filter lists). The
      // milliseconds all the outside calls behind one explorer answer may take together, and those
      // behind any other answer a page waits on (below the API queue's 15 seconds).
      {"limit.body", "8388608"},
      {"limit.body.shield", "33554432"},
      {"limit.scan_ms", "12000"},
      {"limit.view_ms", "12000"},
      // The most bytes each kind of file the program reads back may hold (read_user_file): far
      // above what the program itself writes, far below what would swell the browser. A file past
      // its bound is set aside like a damaged one.
      {"limit.file.desk", "67108864"},      // desk.json: history, bookmarks, settings
      {"limit.file.market", "4194304"},     // market.json
      {"limit.file.qns", "65536"},          // qns.json
      {"limit.file.mail", "33554432"},      // the mail store: mailbox, the neighbourhood registry
      {"limit.file.small", "65536"},        // mail cards, the device address, install ids, keys
      {"limit.file.identity", "262144"},    // the identity attestation
      {"limit.file.wallet", "1048576"},     // the wallet's vault and passcode record
      {"limit.file.receipts", "16777216"},  // transactions.json
      {"limit.file.cache", "33554432"},     // liquidity caches, the treasury book, mail blocks
      {"limit.file.list", "33554432"},      // the filter lists (as limit.body.shield)
      {"limit.file.blob", "67174400"},      // the blob vault's files (one may hold its whole quota)
  };
  return *t;
}

// A limit's text: decimal digits, 1 to 2^40.
std::optional<uint64_t> limit_of(std::string_view text) {
  if (text.empty() || text.size() > 13) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > (uint64_t{1} << 40)) return std::nullopt;
  return v;
}

bool is_limit(std::string_view name) { return name.starts_with("limit."); }

std::mutex& g_mu = *new std::mutex;
bool g_loaded = false;
std::map<std::string, std::string>& g_over = *new std::map<std::string, std::string>;

std::expected<void, std::string> load_locked() {
  g_over.clear();
  g_loaded = true;
  const char* file = std::getenv("OMBRIX_ENDPOINTS");
  if (!file || !*file) return {};
  auto text = read_file_bounded(file, 1 << 20);
  if (!text) return std::unexpected(std::string("endpoints file ") + file + ": " + text.error());
  if (!*text) return std::unexpected(std::string("endpoints file ") + file + ": not found");
  auto v = parse_strict(**text);
  if (!v) return std::unexpected(std::string("endpoints file ") + file + ": " + v.error());
  if (!v->is_object()) return std::unexpected(std::string("endpoints file ") + file + ": not a JSON object");
  for (auto& [k, val] : v->items()) {
    if (!builtin().contains(k))
      return std::unexpected(std::string("endpoints file ") + file + ": unknown endpoint \"" + k + "\"");
    if (!val.is_string())
      return std::unexpected(std::string("endpoints file ") + file + ": \"" + k + "\" is not a text");
    if (is_limit(k) && !limit_of(val.get_ref<const std::string&>()))
      return std::unexpected(std::string("endpoints file ") + file + ": \"" + k + "\" is not a count");
    g_over[k] = val.get<std::string>();
  }
  return {};
}

}  // namespace

std::expected<void, std::string> load_endpoint_overrides() {
  std::lock_guard lk(g_mu);
  auto r = load_locked();
  if (!r) g_over.clear();
  return r;
}

std::string endpoint(std::string_view name) {
  std::lock_guard lk(g_mu);
  if (!g_loaded) {
    if (auto r = load_locked(); !r) OMBRIX_PANIC(r.error());
  }
  std::string key(name);
  if (auto it = g_over.find(key); it != g_over.end()) return it->second;
  auto it = builtin().find(key);
  if (it == builtin().end()) OMBRIX_PANIC("unknown endpoint " + key);
  return it->second;
}

std::string chain_rpc(uint64_t chain_id) {
  std::string key = "rpc." + std::to_string(chain_id);
  if (!builtin().contains(key)) return "";
  return endpoint(key);
}

uint64_t limit(std::string_view name) {
  if (!is_limit(name)) OMBRIX_PANIC("not a limit: " + std::string(name));
  auto v = limit_of(endpoint(name));
  if (!v) OMBRIX_PANIC("bad limit " + std::string(name));
  return *v;
}

std::map<std::string, std::string> all_endpoints() {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : builtin()) out[k] = endpoint(k);
  return out;
}

std::map<std::string, std::string> builtin_endpoints() {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : builtin()) out[k] = std::string(v);
  return out;
}

}  // namespace ombrix::core
