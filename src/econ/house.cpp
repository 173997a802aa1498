/*
 * Reports the state of the House, deploys it and seeds its position. house_status gathers the
 * device's balances into a HouseView, then stops at the first obstacle: no market, no House, or an
 * outdated one. Only a current House is asked for its snapshot, which house_status_from_answer
 * decodes into the full object. house_deploy and house_seed are the writes, in that order, since
 * seeding needs a House already on chain. The configuration in the context links them: a
 * deployment stores its new address there and the other methods look it up.
 */
#include "econ/house.h"

#include <cmath>
#include <cstdio>

#include "core/endpoints.h"
#include "econ/amount.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/house_math.h"
#include "econ/house_swap.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/stake.h"
#include "econ/status.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/liq/house.h"

namespace ombrix::econ {

using core::json;

namespace {

// Four decimals, truncated.
std::string four_decimals(double v) {
  // Truncating first keeps printf from rounding up: 0.99999 is shown as 0.9999, where "%.4f" alone
  // would give 1.0000.
  const double t = std::trunc(v * 10000.0) / 10000.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", t);
  return buf;
}

// Reads the low four bytes of big-endian word n. Negative ticks are sign-extended across the word,
// so these bytes are enough: ff ff f8 bc becomes -1860. The caller must have checked that the word
// lies within the data.
int32_t tick_of(const rhc::Bytes& b, uint64_t n) {
  const size_t at = 32 * n + 28;
  const uint32_t u = (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
  return static_cast<int32_t>(u);
}

// An unreadable configured address gives way to the default setting, and an unreadable default to
// the zero address, so callers get an address in every case.
rhc::Address wgo_or_default(const EconCtx& ctx) {
  if (auto a = rhc::parse_address(ctx.cfg.wgo)) return *a;
  return rhc::parse_address(core::endpoint("econ.default.wgo")).value_or(rhc::Address{});
}

}  // namespace

// Each token text must parse as an address, because house_status dereferences the parse result
// without a test.
const std::vector<HouseStock>& house_stocks() {
  static const std::vector<HouseStock> s = {
      {"AMZN", "0x5884aD2f920c162CFBbACc88C9C51AA75eC09E02"}, {"TSLA", "0xC9f9c86933092BbbfFF3CCb4b105A4A94bf3Bd4E"},
      {"AMD", "0x71178BAc73cBeb415514eB542a8995b82669778d"},  {"NFLX", "0x3b8262A63d25f0477c4DDE23F83cfe22Cb768C93"},
      {"PLTR", "0x1FBE1a0e43594b3455993B5dE5Fd0A7A266298d0"}};
  return s;
}

std::expected<json, EconError> house_status_from_answer(const EconCtx& ctx, const rhc::Address& house,
                                                        const HouseView& v, std::string_view answer) {
  std::string_view t = rhc::strip_0x(answer);
  auto b = rhc::parse_hex_bytes(t);
  if (!b) return std::unexpected(EconError::other("house snapshot"));
  // 448 bytes are 14 words of 32, so word 13, the owner, is the last one that may be read below.
  // Reading a further word means raising this limit too.
  if (b->size() < 448) return std::unexpected(EconError::other("house snapshot decode"));
  auto w = [&](uint64_t n) { return rhc::abi_word_u128(*b, n).value_or(0); };
  auto addr = [&](uint64_t n) { return rhc::checksum_address(*rhc::abi_word_address(*b, n)); };
  const u128 token_id = w(0);
  json h = json::object();
  // Token id 0 means the contract exists but holds no position yet; the status text at the end
  // uses the same test.
  h["live"] = token_id != 0;
  h["need_deploy"] = false;
  h["need_market"] = false;
  h["need_eth"] = v.eth < kNeedEthWei;
  h["need_house_mid"] = ctx.cfg.house.empty() || ctx.cfg.swap.empty();
  h["address"] = rhc::checksum_address(ctx.device_signer.address());
  h["house"] = rhc::checksum_address(house);
  h["swap"] = ctx.cfg.swap;
  h["pair_config"] = ctx.cfg.pair_config;
  h["pair_factory"] = ctx.cfg.pair_factory;
  h["wgo"] = ctx.cfg.wgo;
  h["token_id"] = core::u128_to_string(token_id);
  // Word 1 is copied as raw bytes, since a pool id uses all 32 bytes and would not fit u128.
  h["pool_id"] = rhc::hex_0x(rhc::Bytes(b->begin() + 32, b->begin() + 64));
  h["tick_lower"] = tick_of(*b, 2);
  h["tick_upper"] = tick_of(*b, 3);
  h["liquidity"] = core::u128_to_string(w(4));
  h["fee"] = "0.30";
  h["spacing"] = 60;
  h["band"] = "\u00b120%";
  h["ombrix"] = fmt_amount18(v.wgo);
  h["o_held"] = fmt_amount18(v.o);
  h["qusd"] = fmt_amount18(v.qusd);
  // Two prices are reported: px is the pool's mid from the view and may be absent, while px_oracle
  // is word 7 of the snapshot, the one house_price_e18 uses for swap limits.
  h["px"] = v.price ? four_decimals(*v.price) : "0.0000";
  h["px_oracle"] = fmt_fixed(w(7), 4);
  h["px_source"] = v.price ? "pool_mid" : "none";
  h["ombrix_token"] = addr(8);
  h["qusd_token"] = addr(9);
  h["posm"] = addr(10);
  h["owner"] = addr(13);
  h["explorer"] = ctx.explorer_base + "/address/" + rhc::hex_0x(house);
  h["tx"] = ctx.last_tx;
  h["tx_url"] = ctx.last_tx.empty() ? "" : ctx.explorer_base + "/tx/" + ctx.last_tx;
  h["eth"] = fmt_fixed(v.eth, 6);
  h["stocks"] = v.stocks;
  // Shares of the wgO balance in integer division: 100 wgO give 25 here and 50 for the treasury.
  h["lp_o"] = fmt_amount18(v.wgo / 4);
  h["treasury_o"] = fmt_amount18(v.wgo / 2);
  h["status"] = token_id != 0 ? "live" : "deployed, not seeded";
  return h;
}

std::expected<json, EconError> house_status(const EconCtx& ctx) {
  const rhc::Address me = ctx.device_signer.address();
  HouseView v;
  // A failed balance read counts as 0, so the page then asks for ETH instead of getting an error.
  v.eth = rhc::eth_getBalance(ctx.client, rhc::hex_0x(me)).value_or(0);
  v.wgo = econ_balance_of(ctx, wgo_or_default(ctx), me);
  if (auto o = econ_ombrix_token(ctx)) v.o = econ_balance_of(ctx, *o, me);
  if (auto q = econ_qusd_token(ctx)) v.qusd = econ_balance_of(ctx, *q, me);
  for (const auto& s : house_stocks()) {
    const u128 bal = econ_balance_of(ctx, *rhc::parse_address(s.token), me);
    if (bal != 0) v.stocks.push_back({{"symbol", s.symbol}, {"token", s.token}, {"bal", fmt_amount18(bal)}});
  }
  const bool need_eth = v.eth < kNeedEthWei;
  // Puts the real balances over those of the fallback object. The early returns below call it
  // first and set their own flags and status text afterwards.
  auto fill = [&](json& h) {
    h["eth"] = fmt_fixed(v.eth, 6);
    h["need_eth"] = need_eth;
    h["ombrix"] = fmt_amount18(v.wgo);
    h["o_held"] = fmt_amount18(v.o);
    h["qusd"] = fmt_amount18(v.qusd);
    h["stocks"] = v.stocks;
  };
  // The market comes first because house_deploy passes its address to the House and refuses to go
  // on without it.
  if (!econ_deployed_at(ctx, ctx.cfg.market)) {
    json h = house_status_fallback(ctx, std::nullopt);
    fill(h);
    h["need_market"] = true;
    h["status"] = "Mint $QUSD first.";
    return h;
  }
  auto house = econ_deployed_at(ctx, ctx.cfg.house);
  if (!house) {
    json h = house_status_fallback(ctx, std::nullopt);
    fill(h);
    h["need_market"] = false;
    h["need_deploy"] = true;
    h["lp_o"] = fmt_amount18(v.wgo / 4);
    h["treasury_o"] = fmt_amount18(v.wgo / 2);
    // Seeding stakes and wraps $OMBRIX itself, so wgO already held is not needed: the device's
    // $OMBRIX is what counts.
    h["status"] = need_eth                 ? "Need gas."
                  : v.wgo == 0 && v.o == 0 ? "This device has 0 $OMBRIX. Send O and Q here, then deploy and seed."
                                           : "ready";
    return h;
  }
  // Tested before snapshot(), so an old House leads to the advice to deploy again and not to a
  // failed read or decode.
  if (house_outdated(ctx, *house)) {
    json h = house_status_fallback(ctx, std::nullopt);
    fill(h);
    h["need_market"] = false;
    h["need_deploy"] = true;
    h["outdated"] = true;
    h["status"] = kHouseOutdated;
    return h;
  }
  auto sel = rhc::abi_selector("snapshot()");
  auto r = econ_call(ctx, *house, rhc::Bytes(sel.begin(), sel.end()));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  // The mid price does not come from the snapshot. If it is missing, px shows "0.0000" with the
  // source "none" and the status still succeeds.
  v.price = rhc::liq::read_house_price();
  auto h = house_status_from_answer(ctx, *house, v, *r);
  if (!h) return h;
  // The swap form waits on the house swap: none on this network, or one too old to be read.
  if (!econ_deployed_at(ctx, ctx.cfg.swap)) {
    (*h)["need_swap"] = true;
    (*h)["swap_note"] = kHouseSwapMissing;
  } else if (house_swap_outdated(ctx)) {
    (*h)["need_swap"] = true;
    (*h)["swap_outdated"] = true;
    (*h)["swap_note"] = kHouseSwapOutdated;
  }
  return h;
}

// Cannot fail: an error of house_status becomes the fallback object carrying the error's display
// text, so one unreadable part does not cost the caller the rest.
json house_part(const EconCtx& ctx) {
  auto h = house_status(ctx);
  if (h) return std::move(*h);
  return house_status_fallback(ctx, econ_error_text(h.error()));
}

// Only an explicit false counts as outdated; any other outcome leaves the House treated as
// current.
bool house_outdated(const EconCtx& ctx, const rhc::Address& house) {
  return econ_answers(ctx, house, "poolId()") == false;
}

std::expected<std::string, EconError> house_deploy(EconCtx& ctx) {
  // A second call with a current House sends nothing. The result is then the configured address,
  // not a transaction hash, so callers must not take it for a hash unseen.
  if (auto h = econ_deployed_at(ctx, ctx.cfg.house); h && !house_outdated(ctx, *h)) return ctx.cfg.house;
  auto pair = econ_deployed_at(ctx, ctx.cfg.pair_config);
  if (!pair) return std::unexpected(EconError::other(kNeedPairConfig));
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto posm = rhc::parse_address(core::endpoint("econ.posm"));
  auto permit2 = rhc::parse_address(kPermit2);
  if (!posm || !permit2) return std::unexpected(EconError::other("house bytecode"));
  // The order of these words is the contract's argument order and must not change. The last two
  // belong with the fixed fee "0.30" and spacing 60 in house_status_from_answer.
  auto code = init_code_with(house_init_hex(),
                             {rhc::address_word(*pair), rhc::address_word(*market), rhc::address_word(*posm),
                              rhc::address_word(*permit2), rhc::uint_word(3000), rhc::uint_word(60)},
                             "house bytecode");
  if (!code) return std::unexpected(code.error());
  return econ_create_into(ctx, *code, "house deploy reverted", &MarketCfg::house);
}

std::expected<void, EconError> house_seed(EconCtx& ctx, u128 o, u128 q) {
  if (o == 0 || q == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto house = econ_deployed_at(ctx, ctx.cfg.house);
  if (!house) return std::unexpected(EconError::of(EconErrorKind::HouseBookNotOnChain));
  // Both tokens must be available to the House before seed is sent, as the contract draws on them
  // in that call. These steps may send transactions of their own, which a later failure here does
  // not undo.
  if (auto ok = econ_ensure_wgo(ctx, *house, o); !ok) return std::unexpected(ok.error());
  if (auto ok = econ_ensure_allowance(ctx, *house, q); !ok) return std::unexpected(ok.error());
  const rhc::Address wgo = wgo_or_default(ctx);
  auto qusd = econ_qusd_token(ctx);
  if (!qusd) qusd = rhc::parse_address(core::endpoint("econ.default.qusd"));
  // The plan compares the two addresses as text, so both must come from hex_0x in lower case;
  // checksum capitals would upset the order.
  auto plan = house_seed_plan(o, q, rhc::hex_0x(wgo), qusd ? rhc::hex_0x(*qusd) : std::string());
  if (!plan) return std::unexpected(plan.error());
  auto sent = econ_send_tx(ctx, *house, plan->calldata);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace ombrix::econ
