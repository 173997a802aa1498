// O staked into gO and gO wrapped into wgO: where the O, gO and wgO tokens are, the holding and
// approval checks for O and wgO, and the stake-and-wrap steps of the house bootstrap.
#pragma once
#include <expected>
#include <optional>

#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

// `ombrix` when it parses (no code check), else word 8 of the market's snapshot (at least 288
// bytes); none otherwise.
std::optional<rhc::Address> econ_ombrix_token(const EconCtx& ctx);
// The configured gO and wgO (the loader fills the built-in values on the testnet). On mainnet an
// address without code counts as missing. "need gO" / "need wgO".
[[nodiscard]] std::expected<rhc::Address, EconError> econ_go_token(const EconCtx& ctx);
[[nodiscard]] std::expected<rhc::Address, EconError> econ_wgo_token(const EconCtx& ctx);

// The holding check (econ_ensure_holding) for O ("need more $OMBRIX") and wgO ("need wgO (stake
// O->gO then wrap)").
[[nodiscard]] std::expected<void, EconError> econ_ensure_ombrix(EconCtx& ctx, const rhc::Address& spender, u128 amount);
[[nodiscard]] std::expected<void, EconError> econ_ensure_wgo(EconCtx& ctx, const rhc::Address& spender, u128 amount);

// Stakes `s` O into gO and wraps it into wgO; the wgO made ("wrap produced 0 wgO" when none).
[[nodiscard]] std::expected<u128, EconError> econ_stake_and_wrap(EconCtx& ctx, u128 s);

}  // namespace ombrix::econ
