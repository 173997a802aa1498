// Sends of ETH and tokens from the device address, with the wallet's checks, texts and gas policy,
// and the recipient lookup (a 0x address or a .hood name of QNS).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "rhc/address.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

inline constexpr core::u128 kGasReserveTestnet = 25000000000000ull;    // 0.000025 ETH
inline constexpr core::u128 kGasReserveMainnet = 500000000000000ull;   // 0.0005 ETH

// The snapshot after a successful send (ctx.tx and ctx.tx_chain_id set), or the error.
[[nodiscard]] std::expected<core::json, WalletError> wallet_send(WalletCtx& ctx, std::string_view asset, std::string_view to,
                                                   std::string_view amt);

// The name a lookup text stands for: without leading at signs, ASCII lower case; a name that ends
// in ".hood" as it is, else a label of 2+ letters, digits and "-" (not starting "0x") followed by
// ".hood". Nothing for anything else.
std::optional<std::string> qns_name(std::string_view text);
// The wallet's answer to a recipient that is neither an address nor a name.
inline constexpr std::string_view kBadRecipient = "paste a 0x address or a .hood name";
// A 0x address (any one case, or the EIP-55 mixed case; another mixed case is kBadRecipient) or
// a name looked up on QNS.
[[nodiscard]] std::expected<rhc::Address, WalletError> resolve_recipient(std::string_view text);

[[nodiscard]] std::expected<std::string, WalletError> send_eth(WalletCtx& ctx, const rhc::Address& to, core::u128 amount);
std::expected<std::string, WalletError> send_token(WalletCtx& ctx, const rhc::Address& token, const rhc::Address& to,
                                                   core::u128 amount);
[[nodiscard]] std::expected<std::string, WalletError> submit_send(WalletCtx& ctx, const std::optional<rhc::Address>& to,
                                                    core::u128 value, const rhc::Bytes& data);

// Tests: the receipt wait (80 queries 400 ms apart unless changed).
void set_receipt_wait_for_tests(uint32_t attempts, uint32_t interval_ms);
uint32_t receipt_attempts();
uint32_t receipt_interval_ms();

}  // namespace ombrix::wallet
