// The economy status the pages show: the market part (live from the market's snapshot, or a
// not-deployed or error form), the vault under "loop", the House pool under "house", the book's
// configuration under "book", and with the treasury pass its summary under "treasury".
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

inline constexpr core::u128 kNeedEthWei = 2'000'000'000'000'000;  // 0.002 ETH

[[nodiscard]] std::expected<core::json, EconError> econ_market_status(const EconCtx& ctx);
core::json econ_market_status_fallback(const EconCtx& ctx, const std::optional<std::string>& text);
// The market.json echo with the four need_* flags; no chain call.
core::json book_status(const MarketCfg& cfg);
// The vault's and the House pool's fallback objects carrying `text`.
core::json vault_status_fallback(const EconCtx& ctx, const std::string& text);
core::json house_status_fallback(const EconCtx& ctx, const std::optional<std::string>& text);
// The vault part (live, or the fallback with the read's error) and the House part (its status,
// or the fallback carrying the failure's text).
core::json vault_status(const EconCtx& ctx);
core::json house_part(const EconCtx& ctx);

core::json econ_refresh(const EconCtx& ctx);
core::json econ_status_with_treasury(const EconCtx& ctx);

}  // namespace ombrix::econ
