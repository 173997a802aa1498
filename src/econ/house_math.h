// The House seed's numbers: the token order of wgO and QUSD, the starting sqrt price (1 wgO =
// 1 QUSD) in Q64.96, the liquidity of the ±20% range and the 196-byte seed call. No chain call.
#pragma once
#include <expected>
#include <string_view>

#include "core/u128.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

inline constexpr int32_t kHouseTickLower = -1860;
inline constexpr int32_t kHouseTickUpper = 1860;
// Sqrt prices at the range ends and their difference, as the seed formula takes them.
inline constexpr double kHouseSqrtLower = 7.219252239547689e28;
inline constexpr double kHouseSqrtUpper = 8.694947242596918e28;
inline constexpr double kHouseSqrtSpan = 1.4756950030492293e28;

struct HouseSeedPlan {
  bool wgo_first = false;  // wgO is token 0
  u128 sqrt_price_x96 = 0;
  u128 liquidity = 0;
  rhc::Bytes calldata;  // seed(uint256,uint256,int24,int24,uint128,uint160)
};

// Integer square root by Newton's method as the seed takes it (the root of 10^18 is 10^9).
u128 house_isqrt(u128 n);
// The float liquidity of the range for the two token amounts at sqrt price `s`; may be 0, negative,
// infinite or not a number.
double house_liquidity_float(double amount0, double amount1, double s);
// o wgO and q QUSD with the two token addresses as "0x" lower-case texts. AmountTooSmall for a
// zero amount or a liquidity of 0 or not finite.
[[nodiscard]] std::expected<HouseSeedPlan, EconError> house_seed_plan(u128 o, u128 q, std::string_view wgo_hex,
                                                                      std::string_view qusd_hex);

}  // namespace ombrix::econ
