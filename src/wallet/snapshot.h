// The wallet snapshot: the whole state of the wallet page as one JSON object (balances, the credit
// vault position, asset rows, a dollar total, recent transfers, the last transaction). It never
// fails: every network or storage failure is folded into the object. Nothing is cached.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

core::json wallet_snapshot(const WalletCtx& ctx);
// The built-in explorer's page of a transaction on the chain it was sent on:
// "ombrix://scan?q=<hash>&chain=<chain id>".
std::string scan_tx_link(std::string_view hash, uint64_t chain_id);

// ERC-20 balanceOf(owner) at the latest block.
[[nodiscard]] std::expected<core::u128, WalletError> erc20_balance_of(const WalletCtx& ctx, const std::string& token,
                                                        const std::string& owner);

core::json asset_row(const std::string& id, const std::string& symbol, const std::string& hint,
                     const std::string& amount, core::u128 raw, bool dollar, const std::string& token,
                     unsigned decimals, bool locked);

// The credit vault's text for row "qusd-loop" from its words (supplied, collateral, debt, APY in
// basis points, room).
std::string vault_hint(core::u128 supplied, core::u128 collateral, core::u128 debt, core::u128 apy_bps,
                       core::u128 room);
// The dollar total with two decimals, "0.00" when it is not above zero.
std::string total_usd_text(core::u128 qusd, core::u128 supplied, core::u128 debt, core::u128 usdg);

}  // namespace ombrix::wallet
