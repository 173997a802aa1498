#include "core/endpoints.h"

#include <cstdlib>
#include <mutex>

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
      // Route aggregator.
      {"lifi", "https://li.quest"},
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
      // The product's own web site (typed "www." addresses of it are sent to the bare host).
      {"site", "https://ombrix.app"},
      // The identity service's start page (KYC for browse-to-earn payouts).
      {"tallyx.start", "https://tallyx.id/start"},
      // Mail relay, IPFS gateways and the companion database.
      {"mail.relay", "https://relay.ombrix.app"},
      {"ipfs.gateway.1", "https://ipfs.io"},
      {"ipfs.gateway.2", "https://dweb.link"},
      {"ombrixdb", "http://127.0.0.1:8787"},
      // Partner feeds, update channel, market data.
      {"dwex.api", "https://api.dwex.app"},
      {"trenches.site", "https://trenches.dwex.app"},
      {"update.channel", "https://releases.ombrix.app/stable"},
      {"market.dexscreener", "https://api.dexscreener.com"},
      {"market.geckoterminal", "https://api.geckoterminal.com"},
      {"market.dexpaprika", "https://api.dexpaprika.com"},
      {"market.binance", "https://api.binance.com"},
      // The economy's built-in testnet configuration (market.json defaults) and the retired
      // contract addresses and swap prefixes its loader replaces.
      {"econ.default.market", "0x6CAEF8Db4BD18c6BB7D5685ce8d99Ac195cEf466"},
      {"econ.default.ombrix", "0x86F36C9d8612598370C8b66dD852686Ea65298F6"},
      {"econ.default.qusd", "0x38c2C530B1f4689EC426c45A01EC64815Cbe5304"},
      {"econ.default.usdg", "0xc0D1e8f0214d7c2201A452ebED13D7A17Bb42094"},
      {"econ.default.loop", "0x11922D7f0682084eCA07cBD9AB775eFbc580Cfb6"},
      {"econ.default.house", "0x82A9680458369662fd742A45f352E5372D0Bb04A"},
      {"econ.default.swap", "0x7367CBDF0057C803F479D3080f1E0934455844b0"},
      {"econ.default.pair_config", "0xf6580eE89490899034C891F0bbCaD5cb5fe89163"},
      {"econ.default.pair_factory", "0xaa5F77Eb94c7e3EC8cAD92B8824d61e935F7E7eD"},
      {"econ.default.wgo", "0xb48ae200c2772F289a615DB61f51dd2039ae0573"},
      {"econ.default.go", "0xA0aC2f4001D4958c6723C3B55525c9C4216886c8"},
      {"econ.default.bonds", "0x83C1D087e991A9f0C170b3565237c15dc237B265"},
      {"econ.default.sink", "0x84d860e27F300915c5707a50b52039a482129B65"},
      {"econ.default.squsd", "0x27C12b2Ea453AdC3647ff3a8Ef7a18884426CABD"},
      {"econ.default.squsd_cd", "0x0D0480B2145c36b45a28C45f0EBfc2eEFb3cEf0B"},
      {"econ.default.savings", "0xAb3779A3dF7C3Dc237fe2BD09415F6Aaf87cE08b"},
      {"econ.default.o_eth_seed", "0x7C4FBD738EF44b1E48cDEe140F8C2Aca4354C41F"},
      {"econ.default.eeth", "0x65688c33A95e8dd9756aA68314Cf1b071F5d2380"},
      {"econ.default.exo_registry", "0x6259d451FfB5CaA850e2BdDFAd2E736516488EDB"},
      {"econ.default.envda", "0x1FAB53A9F50B641f106f4Caf706CFf1Ec12b79F8"},
      {"econ.default.eamd", "0xC97D96065d38A76299Aa7e7FFeAd1727Bca6d201"},
      {"econ.default.eamzn", "0x9Eb8b299DeDcff59e2cae432aF5e4949fa848eBe"},
      {"econ.default.etsla", "0xd736ff08799e902e9dE5F0F5dbfd35C3e46C4225"},
      {"econ.default.enflx", "0x3a1dA76834D8D85805c542E664616C5D7893F2b2"},
      {"econ.default.epltr", "0x24C750b8c9A15Ba13e0E9ca7Ec409bEc29492ACC"},
      {"econ.default.o_nvda_seed", "0x5B33EA32b634B295fD5d5B246532a002d5285a26"},
      {"econ.default.o_amd_seed", "0x057E2E93b8b0d80716409De944DfB36D4040c4aE"},
      {"econ.default.o_amzn_seed", "0x68b115b0Ed5B6703c78512406831fA332b71e46d"},
      {"econ.default.o_tsla_seed", "0x4eDb9453527350830A676240fcF76E9bb48c1eE5"},
      {"econ.default.o_nflx_seed", "0x8f14bCe53E1CE30b782f8F0D574e3043A9c30e59"},
      {"econ.default.o_pltr_seed", "0x099CE596Ce313Dcce53B44dB3F0c2ADC8FaB831F"},
      {"econ.retired.swap", "0x26b882f2141958858aa112443549d035De061D4D"},
      {"econ.retired.house", "0x5512840f080Dc2c8E03197e0EE3Ff8165d30f733"},
      {"econ.retired.swap_prefixes", "0x5a9e,0x7c41,0xd00d"},
      {"econ.posm", ""},
      // Where the fatal start-up hint sends users for the web-view runtime.
      {"webview.runtime", "https://webkitgtk.org"},
  };
  return *t;
}

std::mutex& g_mu = *new std::mutex;
bool g_loaded = false;
std::map<std::string, std::string>& g_over = *new std::map<std::string, std::string>;

std::expected<void, std::string> load_locked() {
  g_over.clear();
  g_loaded = true;
  const char* file = std::getenv("OMBRIX_ENDPOINTS");
  if (!file || !*file) return {};
  auto text = read_file(file);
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

std::map<std::string, std::string> all_endpoints() {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : builtin()) out[k] = endpoint(k);
  return out;
}

void reset_endpoints_for_tests() {
  std::lock_guard lk(g_mu);
  g_loaded = false;
  g_over.clear();
}

}  // namespace ombrix::core
