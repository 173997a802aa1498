#include "econ/status.h"

#include "core/endpoints.h"
#include "core/http.h"
#include "econ/amount.h"
#include "econ/calls.h"
#include "econ/treasury.h"
#include "rhc/calls.h"

namespace ombrix::econ {

using core::json;

namespace {

std::string faucet_for(const EconCtx& ctx) { return ctx.chain_id == kTestnetChain ? core::endpoint("faucet.46630") : ""; }
std::string device(const EconCtx& ctx) { return rhc::checksum_address(ctx.device_signer.address()); }
std::string tx_url(const EconCtx& ctx) { return ctx.last_tx.empty() ? "" : ctx.explorer_base + "/tx/" + ctx.last_tx; }

u128 eth_balance(const EconCtx& ctx) {
  return rhc::eth_getBalance(ctx.client, rhc::hex_0x(ctx.device_signer.address())).value_or(0);
}

}  // namespace

json econ_market_status_fallback(const EconCtx& ctx, const std::optional<std::string>& text) {
  json s = json::object();
  s["address"] = device(ctx);
  s["apy"] = "0.00";
  s["chain_id"] = ctx.chain_id;
  s["error"] = text.value_or("");
  s["eth"] = "0.000000";
  s["explorer"] = "";
  s["faucet"] = faucet_for(ctx);
  s["index"] = "1.000000";
  s["live"] = false;
  s["market"] = ctx.cfg.market;
  s["min_spread"] = "2.00";
  s["need_deploy"] = true;
  s["need_eth"] = true;
  s["net"] = net_of(ctx);
  s["ombrix"] = "0.00";
  s["ombrix_supply"] = "0.00";
  s["ombrix_token"] = ctx.cfg.ombrix;
  s["peg"] = "1.0000";
  s["pool"] = "0.00";
  s["price"] = "0.0000";
  s["qusd"] = "0.00";
  s["qusd_supply"] = "0.00";
  s["qusd_token"] = ctx.cfg.qusd;
  s["seeded"] = false;
  s["status"] = text ? *text : "not on chain";
  s["tx"] = ctx.last_tx;
  s["tx_url"] = "";
  s["yield_reserve"] = "0.00";
  return s;
}

std::expected<json, EconError> econ_market_status(const EconCtx& ctx) {
  const u128 eth = eth_balance(ctx);
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) {
    json s = econ_market_status_fallback(ctx, std::nullopt);
    const bool need_eth = eth < kNeedEthWei;
    s["eth"] = fmt_fixed(eth, 6);
    s["need_eth"] = need_eth;
    s["need_deploy"] = true;
    s["status"] = need_eth ? "send testnet ETH, then deploy" : "ready";
    return s;
  }
  auto r = econ_call(ctx, *market, rhc::calldata_address("snapshot(address)", ctx.device_signer.address()));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  std::string_view t = rhc::strip_0x(*r);
  auto bytes = rhc::parse_hex_bytes(t);
  if (!bytes) return std::unexpected(EconError::other("call"));
  if (bytes->size() < 384) return std::unexpected(EconError::other("snapshot decode"));
  auto w = [&](uint64_t n) { return *rhc::abi_word_u128(*bytes, n); };
  auto addr = [&](uint64_t n) { return rhc::checksum_address(*rhc::abi_word_address(*bytes, n)); };
  json s = json::object();
  s["address"] = device(ctx);
  s["apy"] = fmt_bps(w(7));
  s["chain_id"] = ctx.chain_id;
  s["eth"] = fmt_fixed(eth, 6);
  s["explorer"] = ctx.explorer_base + "/address/" + rhc::hex_0x(*market);
  s["faucet"] = faucet_for(ctx);
  s["index"] = fmt_fixed(w(3), 6);
  s["live"] = true;
  s["market"] = rhc::checksum_address(*market);
  s["min_spread"] = fmt_pct_fraction(w(11));
  s["need_deploy"] = false;
  s["need_eth"] = eth < kNeedEthWei;
  s["net"] = net_of(ctx);
  s["ombrix"] = fmt_amount18(w(0));
  s["ombrix_supply"] = fmt_amount18(w(4));
  s["ombrix_token"] = addr(8);
  s["peg"] = "1.0000";
  s["pool"] = fmt_amount18(w(10));
  s["price"] = fmt_fixed(w(2), 4);
  s["qusd"] = fmt_amount18(w(1));
  s["qusd_supply"] = fmt_amount18(w(5));
  s["qusd_token"] = addr(9);
  s["seeded"] = true;
  s["status"] = "live";
  s["tx"] = ctx.last_tx;
  s["tx_url"] = tx_url(ctx);
  s["yield_reserve"] = fmt_amount18(w(6));
  return s;
}

json book_status(const MarketCfg& c) {
  json b = json::object();
  for (auto key : market_cfg_keys()) {
    if (key == "gen" || key == "savings_enabled" || key == "cutover_factory") continue;
    b[std::string(key)] = *cfg_text(c, key);
  }
  b["gen"] = std::max<uint32_t>(c.gen, 5);
  b["net"] = c.net.empty() ? "testnet" : c.net;
  b["corvex"] = c.loop;
  b["savings_enabled"] = c.savings_enabled;
  b["need_bond_market"] = c.bonds.empty();
  b["need_remittance"] = c.sink.empty();
  b["need_house_mid"] = c.house.empty() || c.swap.empty();
  b["need_pair_config"] = c.pair_config.empty();
  return b;
}

json vault_status_fallback(const EconCtx& ctx, const std::string& text) {
  json v = json::object();
  v["live"] = false;
  v["need_deploy"] = true;
  v["need_market"] = !econ_deployed_at(ctx, ctx.cfg.market).has_value();
  v["need_eth"] = true;
  v["address"] = device(ctx);
  v["vault"] = ctx.cfg.loop;
  v["market"] = ctx.cfg.market;
  v["ombrix_token"] = ctx.cfg.ombrix;
  v["qusd_token"] = ctx.cfg.qusd;
  v["explorer"] = "";
  v["tx"] = ctx.last_tx;
  v["tx_url"] = "";
  v["eth"] = "0.000000";
  for (const char* k : {"cash", "supplied_total", "borrowed_total", "util", "borrow_apy", "supply_apy", "supplied",
                        "collat_o", "debt", "collat_value", "ombrix", "qusd", "room", "flow"})
    v[k] = "0.00";
  v["ltv"] = "85.00";
  v["lltv"] = "90.00";
  v["px"] = "0.0000";
  v["health"] = "100.00";
  v["boot_kink"] = "150.00";
  v["cash_target"] = "100000.00";
  v["max_steps"] = 16;
  v["status"] = text.empty() ? "not on chain" : text;
  v["error"] = text;
  return v;
}

json house_status_fallback(const EconCtx& ctx, const std::optional<std::string>& text) {
  json h = json::object();
  h["live"] = false;
  h["need_deploy"] = true;
  h["need_market"] = !econ_deployed_at(ctx, ctx.cfg.market).has_value();
  h["need_eth"] = true;
  h["need_house_mid"] = true;
  h["address"] = device(ctx);
  h["house"] = ctx.cfg.house;
  h["swap"] = ctx.cfg.swap;
  h["pair_config"] = ctx.cfg.pair_config;
  h["pair_factory"] = ctx.cfg.pair_factory;
  h["wgo"] = ctx.cfg.wgo;
  h["token_id"] = "0";
  h["pool_id"] = "";
  h["tick_lower"] = -1860;
  h["tick_upper"] = 1860;
  h["liquidity"] = "0";
  h["fee"] = "0.30";
  h["spacing"] = 60;
  h["band"] = "\u00b120%";
  h["ombrix"] = "0.00";
  h["o_held"] = "0.00";
  h["qusd"] = "0.00";
  h["px"] = "0.0000";
  h["ombrix_token"] = ctx.cfg.ombrix;
  h["qusd_token"] = ctx.cfg.qusd;
  h["posm"] = core::endpoint("econ.posm");
  h["owner"] = "";
  h["explorer"] = "";
  h["tx"] = ctx.last_tx;
  h["tx_url"] = "";
  h["eth"] = "0.000000";
  h["stocks"] = json::array();
  h["lp_o"] = "0.00";
  h["treasury_o"] = "0.00";
  h["status"] = text && !text->empty() ? *text : "not on chain";
  h["error"] = text.value_or("");
  return h;
}


json econ_refresh(const EconCtx& ctx) {
  // The page waits on the status: its node calls share one budget.
  core::RequestBudget budget(std::chrono::milliseconds(core::limit("limit.view_ms")));
  auto m = econ_market_status(ctx);
  json s = m ? std::move(*m) : econ_market_status_fallback(ctx, econ_error_text(m.error()));
  s["loop"] = vault_status(ctx);
  s["house"] = house_part(ctx);
  s["book"] = book_status(ctx.cfg);
  return s;
}

json econ_status_with_treasury(const EconCtx& ctx) {
  json s = econ_refresh(ctx);
  s["treasury"] = treasury_pass();
  return s;
}

}  // namespace ombrix::econ
