// The house swap contract (market.json key `swap`): exact-input swaps between wgO and QUSD on the
// v4 pool of the House pair configuration, with a 10% slippage floor, and its deployment.
#pragma once
#include <expected>
#include <string>

#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

// The 100-byte swapExact(bool,uint256,uint256) call: sell flag, amount, amount * 90 / 100 (the
// product saturating at 2^128 - 1).
rhc::Bytes house_swap_calldata(bool sell_wgo, core::u128 amount);
// Sells `amount` of wgO (sell) or of QUSD for the other token.
[[nodiscard]] std::expected<void, EconError> house_swap(EconCtx& ctx, bool sell, core::u128 amount);
// The stored `swap` text when it holds code, else the deployment's hash.
[[nodiscard]] std::expected<std::string, EconError> house_swap_deploy(EconCtx& ctx);
std::string_view house_swap_init_hex();

}  // namespace ombrix::econ
