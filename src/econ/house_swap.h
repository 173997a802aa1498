// The house swap contract (market.json key `swap`): exact-input swaps between wgO and QUSD on the
// v4 pool of the House pair configuration, with a floor 10% under the output the House's own price
// gives, and its deployment.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

// What `amount` of the sold token buys at `price` (QUSD per wgO, 18 decimals) after the pool's
// 0.30% fee: amount * price / 10^18 when selling wgO, amount * 10^18 / price when buying it;
// saturating at 2^128 - 1, and 0 when there is no price.
core::u128 house_priced_out(bool sell_wgo, core::u128 amount, core::u128 price);
// The least the swap may give: the priced output less the 10% slippage allowed.
core::u128 house_swap_floor(bool sell_wgo, core::u128 amount, core::u128 price);
// The 100-byte swapExact(bool,uint256,uint256) call: sell flag, amount, minimum output.
rhc::Bytes house_swap_calldata(bool sell_wgo, core::u128 amount, core::u128 min_out);
// The House's price of wgO in QUSD (18 decimals) from its snapshot: the House not on chain is
// "House book not on chain"; an unseeded pool (price 0) is refused, so no swap runs unpriced.
[[nodiscard]] std::expected<core::u128, EconError> house_price_e18(const EconCtx& ctx);
inline constexpr std::string_view kNoReviewedMinimum = "The swap has no reviewed minimum output: review it again.";
inline constexpr std::string_view kSwapPriceMoved =
    "The House price moved against this swap since it was reviewed: review it again.";
// Sells `amount` of wgO (sell) or of QUSD for the other token, refusing less than
// house_swap_floor at the House's price. A reviewed minimum is the swap's minimum, and is refused
// when it lies under that floor now (the price moved against the swap since the review).
[[nodiscard]] std::expected<void, EconError> house_swap(EconCtx& ctx, bool sell, core::u128 amount,
                                                        std::optional<core::u128> reviewed_min = std::nullopt);
// Whether `swap` holds a house swap built before the contract named its tokens and logged its
// trades (it does not answer wgO()): routing and the trade tape cannot use it, so it is replaced.
bool house_swap_outdated(const EconCtx& ctx);
// The stored `swap` text when it holds a current contract, else the deployment's hash (an
// outdated contract is replaced by a new one).
[[nodiscard]] std::expected<std::string, EconError> house_swap_deploy(EconCtx& ctx);
std::string_view house_swap_init_hex();

}  // namespace ombrix::econ
