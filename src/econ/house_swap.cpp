/*
 * Prices, sends and deploys swaps between wgO and QUSD through the house swap contract. house_swap
 * reads the price from the House's snapshot, derives the least acceptable output from it, makes
 * the input token available and then sends the call. The swap and the House are separate contracts
 * and both must be on chain, since the price comes from one and the trade goes to the other.
 * Prices are QUSD per wgO scaled by 10^18.
 */
#include "econ/house_swap.h"

#include "econ/amount.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/house.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/stake.h"
#include "rhc/abi.h"
#include "rhc/liq/house.h"

namespace ombrix::econ {

namespace {

using core::u128;

// a * b / d without losing the product's high half; 2^128 - 1 when the quotient does not fit.
u128 mul_div(u128 a, u128 b, u128 d) {
  if (d == 0) return core::U128_MAX;
  const u128 mask = (u128{1} << 64) - 1;
  const u128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
  // Schoolbook multiplication on 64-bit halves: mid collects the parts that meet at bit 64, and
  // its own overflow is carried into hi.
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + (p01 & mask) + (p10 & mask);
  const u128 lo = (p00 & mask) | (mid << 64);
  const u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  // A high half of at least d means a quotient of 2^128 or more. Past this test the remainder
  // starts below d, as the long division needs.
  if (hi >= d) return core::U128_MAX;
  u128 rem = hi, q = 0;
  for (int i = 127; i >= 0; --i) {
    // The shift can push the top bit out of rem. The true remainder is then larger than d, and the
    // wrapping subtraction still gives the right value.
    const bool carry = (rem >> 127) != 0;
    rem = (rem << 1) | ((lo >> i) & 1);
    if (carry || rem >= d) {
      rem -= d;
      q |= u128{1} << i;
    }
  }
  return q;
}

}  // namespace

u128 house_priced_out(bool sell_wgo, u128 amount, u128 price) {
  if (price == 0) return 0;
  // Selling 100 wgO at a price of 2 * 10^18 gives 200 QUSD, and 199.4 after the 0.3% taken below;
  // buying with 100 QUSD gives 50 wgO, then 49.85.
  const u128 gross = sell_wgo ? mul_div(amount, price, kE18) : mul_div(amount, kE18, price);
  return mul_div(gross, 997, 1000);
}

u128 house_swap_floor(bool sell_wgo, u128 amount, u128 price) {
  // Accepts up to 10% less than the priced output, so 199.4 becomes a floor of 179.46.
  return mul_div(house_priced_out(sell_wgo, amount, price), 90, 100);
}

std::expected<u128, EconError> house_price_e18(const EconCtx& ctx) {
  auto house = econ_deployed_at(ctx, ctx.cfg.house);
  if (!house) return std::unexpected(EconError::of(EconErrorKind::HouseBookNotOnChain));
  auto sel = rhc::abi_selector("snapshot()");
  auto r = econ_call(ctx, *house, rhc::Bytes(sel.begin(), sel.end()));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  auto b = answer_bytes(*r);
  if (!b || b->size() < 448) return std::unexpected(EconError::other("house snapshot decode"));
  // Word 7 is 0 when there is no usable price. That is refused here, because house_priced_out
  // would turn it into an output of 0.
  const u128 price = rhc::abi_word_u128(*b, 7).value_or(0);
  if (price == 0) return std::unexpected(EconError::other("the House has no price yet: seed it first"));
  return price;
}

// Four selector bytes and three 32-byte words, 100 bytes in all, with the direction encoded as 1
// for selling wgO and 0 for buying.
rhc::Bytes house_swap_calldata(bool sell_wgo, u128 amount, u128 min_out) {
  auto sel = rhc::abi_selector("swapExact(bool,uint256,uint256)");
  rhc::Bytes data(sel.begin(), sel.end());
  for (u128 v : {u128{sell_wgo ? 1u : 0u}, amount, min_out}) {
    auto w = rhc::uint_word(v);
    data.insert(data.end(), w.begin(), w.end());
  }
  return data;
}

std::expected<void, EconError> house_swap(EconCtx& ctx, bool sell, core::u128 amount, std::optional<u128> reviewed_min) {
  if (amount == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto swap = econ_deployed_at(ctx, ctx.cfg.swap);
  if (!swap) return std::unexpected(EconError::of(EconErrorKind::HouseSwapNotOnChain));
  auto price = house_price_e18(ctx);
  if (!price) return std::unexpected(price.error());
  const u128 floor = house_swap_floor(sell, amount, *price);
  if (floor == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  // A reviewed minimum below today's floor is refused, as the price has moved since. With a floor
  // of 179.46, 150 is rejected, while 190 is kept and sent unchanged as the limit.
  if (reviewed_min && *reviewed_min < floor) return std::unexpected(EconError::other(std::string(kSwapPriceMoved)));
  const u128 min_out = reviewed_min.value_or(floor);
  // Selling spends wgO and buying spends QUSD, so only the input token is prepared, and the
  // contract that gets access is the swap, not the House.
  auto ok = sell ? econ_ensure_wgo(ctx, *swap, amount) : econ_ensure_allowance(ctx, *swap, amount);
  if (!ok) return std::unexpected(ok.error());
  auto sent = econ_send_tx(ctx, *swap, house_swap_calldata(sell, amount, min_out));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

bool house_swap_outdated(const EconCtx& ctx) {
  auto swap = econ_deployed_at(ctx, ctx.cfg.swap);
  // A missing swap is not outdated, so callers test for its presence separately.
  return swap && econ_answers(ctx, *swap, "wgO()") == false;
}

std::expected<std::string, EconError> house_swap_deploy(EconCtx& ctx) {
  // A current swap is kept and its configured address returned; a missing or outdated one leads to
  // a new deployment, whose result is a transaction hash.
  if (econ_deployed_at(ctx, ctx.cfg.swap) && !house_swap_outdated(ctx)) return ctx.cfg.swap;
  auto pair = econ_deployed_at(ctx, ctx.cfg.pair_config);
  if (!pair) return std::unexpected(EconError::other(kNeedPairConfig));
  auto manager = rhc::parse_address(rhc::liq::kPoolManager);
  if (!manager) return std::unexpected(EconError::other("pool manager"));
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto code = init_code_with(house_swap_init_hex(),
                             {rhc::address_word(*pair), rhc::address_word(*manager), rhc::uint_word(3000),
                              rhc::uint_word(60)},
                             "swap bytecode");
  if (!code) return std::unexpected(code.error());
  return econ_create_into(ctx, *code, "swap deploy reverted", &MarketCfg::swap);
}

}  // namespace ombrix::econ
