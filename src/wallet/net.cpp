#include "wallet/net.h"

#include <mutex>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/address.h"

namespace ombrix::wallet {

using core::json;

namespace {

std::mutex g_market_mu;

std::string_view skip_bom(std::string_view t) {
  if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  return t;
}

std::string text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::filesystem::path market_path() { return core::data_dir() / "market.json"; }

std::optional<json> read_market() {
  std::lock_guard lk(g_market_mu);
  auto text = core::read_user_file(market_path(), "limit.file.market");
  if (!text || !*text) return std::nullopt;
  return core::parse_lenient(skip_bom(**text));
}

WalletNet wallet_net_of(const json& market) {
  WalletNet n;
  n.qusd = text_member(market, "qusd");
  n.ombrix = text_member(market, "ombrix");
  n.loop = text_member(market, "loop");
  if (text_member(market, "net") == "mainnet") {
    n.testnet = false;
    n.chain_id = kMainnetChainId;
    n.usdg = core::endpoint("token.usdg.4663");
  } else {
    n.testnet = true;
    n.chain_id = kTestnetChainId;
    n.usdg = text_member(market, "usdg");
    if (n.usdg.empty()) n.usdg = core::endpoint("token.usdg.46630");
    if (n.qusd.empty()) n.qusd = core::endpoint("token.qusd.46630");
    if (n.ombrix.empty()) n.ombrix = core::endpoint("token.ombrix.46630");
    if (n.loop.empty()) n.loop = core::endpoint("vault.loop.46630");
    n.faucet = core::endpoint("faucet.46630");
  }
  n.rpc = core::endpoint("rpc." + std::to_string(n.chain_id));
  n.explorer = core::endpoint("explorer." + std::to_string(n.chain_id));
  return n;
}

WalletNet load_wallet_market() {
  auto m = read_market();
  return wallet_net_of(m ? *m : json());
}

std::expected<void, std::string> update_market_file(const std::function<void(json& market)>& change) {
  std::lock_guard lk(g_market_mu);
  const auto path = market_path();
  auto text = core::read_user_file(path, "limit.file.market");
  if (!text) return std::unexpected("market.json: " + text.error());
  json market = json::object();
  if (*text) {
    auto parsed = core::parse_lenient(skip_bom(**text));
    if (parsed && parsed->is_object()) {
      market = std::move(*parsed);
    } else if (auto aside = core::move_aside(path); !aside) {
      return std::unexpected("market.json: " + aside.error());
    }
  }
  change(market);
  std::string out;
  try {
    out = core::dump_pretty(market);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("market.json: ") + e.what());
  }
  auto w = core::write_atomic(path, out);
  if (!w) return std::unexpected("market.json: " + w.error());
  return {};
}

std::mutex& market_file_mutex() { return g_market_mu; }

std::string requested_net(std::string_view text) {
  return core::ascii_iequal(core::trim_space(text), "mainnet") ? "mainnet" : "testnet";
}

}  // namespace ombrix::wallet
