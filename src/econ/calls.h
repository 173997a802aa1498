// Building blocks of the economy's operations: is a configured contract on chain, token balances,
// the dollar token, the QUSD allowance, address getters and the market's two named swaps.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/abi.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

// An eth_call answer as bytes: trimmed, leading "0x" removed, hex-decoded; none when nothing is
// left or the text is not hex.
std::optional<rhc::Bytes> answer_bytes(std::string_view answer);
// The first word of a readable answer (answer_bytes of at least one word).
std::optional<u128> answer_word0(std::string_view answer);

// One eth_call from the device address.
[[nodiscard]] std::expected<std::string, rhc::RpcError> econ_call(const EconCtx& ctx, const rhc::Address& to,
                                                    const rhc::Bytes& data);

// The address of a market.json text when it holds code (or the code read failed); none when the
// text is empty, does not parse, or the code is "0x"/"0x00".
std::optional<rhc::Address> econ_deployed_at(const EconCtx& ctx, std::string_view text);
// The same test, with a failed read counting as no code.
bool econ_has_code(const rhc::RpcClient& client, const rhc::Address& a);
// balanceOf(holder) on `token`; 0 on any failure.
u128 econ_balance_of(const EconCtx& ctx, const rhc::Address& token, const rhc::Address& holder);
// The configured `qusd` when it parses, else word 9 of the market's snapshot.
std::optional<rhc::Address> econ_qusd_token(const EconCtx& ctx);
// Whether `contract` answers the getter `signature` with at least one word: false when the call
// reverts or answers nothing (a contract built before the getter existed), none when the node
// could not be asked.
std::optional<bool> econ_answers(const EconCtx& ctx, const rhc::Address& contract, std::string_view signature);
// approve(spender, amount) on `token`: exactly the charge about to be pulled, never more.
[[nodiscard]] std::expected<void, EconError> econ_approve(EconCtx& ctx, const rhc::Address& token,
                                            const rhc::Address& spender, u128 amount);
// The one holding check of every token the economy spends: the device holds `amount` of `token`
// (`shortage` when it holds less or the balance answer is unreadable) and `spender` may pull it
// (a standing allowance is kept only when it covers `amount`; otherwise exactly `amount` is
// approved, so nothing beyond this charge stays pullable).
[[nodiscard]] std::expected<void, EconError> econ_ensure_holding(EconCtx& ctx, const rhc::Address& token,
                                                   const rhc::Address& spender, u128 amount,
                                                   const EconError& shortage);
// Enough QUSD for `amount` and an allowance for `spender` ("need more $QUSD").
[[nodiscard]] std::expected<void, EconError> econ_ensure_allowance(EconCtx& ctx, const rhc::Address& spender, u128 amount);
// An address-valued getter; "cutover address" for an empty or short answer.
[[nodiscard]] std::expected<rhc::Address, EconError> econ_read_address(const EconCtx& ctx, const rhc::Address& contract,
                                                         std::string_view signature);
// The 36-byte call (selector, amount word) to the configured market.
[[nodiscard]] std::expected<std::string, EconError> econ_market_call(EconCtx& ctx, const std::array<uint8_t, 4>& selector,
                                                       u128 amount);
// swapOToQusd(uint256) or swapQusdToO(uint256) to the market.
[[nodiscard]] std::expected<std::string, EconError> econ_market_swap(EconCtx& ctx, std::string_view signature, u128 amount);

}  // namespace ombrix::econ
