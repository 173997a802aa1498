/*
 * Computes the numbers of the seed call without touching the chain. house_seed_plan fixes the
 * token order, derives the starting price from it, has house_liquidity_float estimate the
 * liquidity, and packs everything into call data. Prices and amounts are integers, but the
 * liquidity passes through double, so its result is checked before it is turned back.
 */
#include "econ/house_math.h"

#include <cmath>

#include "econ/amount.h"
#include "rhc/abi.h"

namespace ombrix::econ {

namespace {

constexpr u128 kE9 = 1'000'000'000;
constexpr double kQ96 = 79228162514264337593543950336.0;  // 2^96

// Sign-extends into a 32-byte big-endian word: the fill sets the upper 24 bytes and the loop
// writes the lower 8, so -1860 ends in f8 bc after bytes of ff.
rhc::Word int_word(int64_t v) {
  rhc::Word w{};
  w.fill(v < 0 ? 0xff : 0x00);
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<uint8_t>(u >> (8 * i));
  return w;
}

void put(rhc::Bytes& out, const rhc::Word& w) { out.insert(out.end(), w.begin(), w.end()); }

}  // namespace

u128 house_isqrt(u128 n) {
  u128 x = n / 2, y = 0;
  for (;;) {
    // Starting far above the root, the estimates shrink until a further step no longer lowers
    // them. The guess is a divisor, so n must be at least 2.
    y = (x + n / x) / 2;
    const u128 next = (y + n / y) / 2;
    x = next;
    if (!(next < y)) break;
  }
  return y;
}

double house_liquidity_float(double amount0, double amount1, double s) {
  const double a = kHouseSqrtLower, b = kHouseSqrtUpper;
  // At or below the range only token 0 counts, at or above it only token 1. Inside, the scarcer
  // token decides: at s = 2^96 each amount is multiplied by about 11.26 and the smaller product
  // wins.
  if (s <= a) return amount0 * a / kQ96 * b / kHouseSqrtSpan;
  if (s >= b) return amount1 * kQ96 / kHouseSqrtSpan;
  const double l0 = b - s > 0 ? amount0 * s / kQ96 * b / (b - s) : 0;
  const double l1 = s - a > 0 ? amount1 * kQ96 / (s - a) : 0;
  if (std::isnan(l0)) return l1;
  if (std::isnan(l1)) return l0;
  return std::min(l0, l1);
}

std::expected<HouseSeedPlan, EconError> house_seed_plan(u128 o, u128 q, std::string_view wgo_hex,
                                                        std::string_view qusd_hex) {
  const auto too_small = std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  if (o == 0 || q == 0) return too_small;
  HouseSeedPlan p;
  p.wgo_first = wgo_hex < qusd_hex;
  const u128 g = house_isqrt(kE18);
  const u128 q96 = static_cast<u128>(1) << 96;
  if (p.wgo_first) {
    // Below 2^32 the product g * 2^96 still fits 128 bits. Here g is 10^9, so either token order
    // gives exactly 2^96, a price of 1.
    p.sqrt_price_x96 = g >= (static_cast<u128>(1) << 32) ? core::U128_MAX / kE9 : g * q96 / kE9;
  } else {
    p.sqrt_price_x96 = kE9 * q96 / g;
  }
  const u128 amount0 = p.wgo_first ? o : q, amount1 = p.wgo_first ? q : o;
  const double l = house_liquidity_float(static_cast<double>(amount0), static_cast<double>(amount1),
                                         static_cast<double>(p.sqrt_price_x96));
  // Written as !(l > 0) so that a NaN is refused too.
  if (!(l > 0) || std::isinf(l)) return too_small;
  // Asks for 2% less than the estimate, leaving room for rounding: 10^18 of each token gives about
  // 1.126e19, and 1.104e19 is requested.
  const double scaled = l * 0.98;
  // The range is checked before the cast because converting a double outside u128 is undefined.
  if (scaled <= 0) p.liquidity = 0;
  else if (scaled > 3.4028236692093843e38) p.liquidity = core::U128_MAX;
  else p.liquidity = static_cast<u128>(scaled);
  if (p.liquidity == 0) return too_small;
  auto sel = rhc::abi_selector("seed(uint256,uint256,int24,int24,uint128,uint160)");
  p.calldata.assign(sel.begin(), sel.end());
  // The amounts go in as wgO then QUSD whatever the token order; only the price and liquidity
  // depend on it.
  put(p.calldata, rhc::uint_word(o));
  put(p.calldata, rhc::uint_word(q));
  put(p.calldata, int_word(kHouseTickLower));
  put(p.calldata, int_word(kHouseTickUpper));
  put(p.calldata, rhc::uint_word(p.liquidity));
  put(p.calldata, rhc::uint_word(p.sqrt_price_x96));
  return p;
}

}  // namespace ombrix::econ
