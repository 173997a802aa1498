// Sends of ETH and tokens from the device address, with the wallet's checks, texts and gas policy,
// and the recipient lookup (a 0x address or a .hood name of QNS).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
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

// A send as the person reviews it and as the wallet signs it, read once from the page's texts: the
// Authorize prompt and the transaction are both built from these values.
struct SendReview {
  std::string asset;    // the asset id: "eth", "usdg", "qusd", "ombrix" or "weth"
  std::string symbol;   // its unit as shown: "ETH", "USDG", "QUSD", "OMBRIX", "WETH"
  unsigned decimals = 18;
  core::u128 amount = 0;  // in the smallest unit, never 0
  rhc::Address to;        // the address that is signed to
  std::string name;       // the .hood name that was typed ("" for an address)
};

// The page's reply when the name's lookup at signing differs from the one reviewed.
inline constexpr std::string_view kNameMoved = "The name now points elsewhere. Review again.";
// A send reviewed on another network than the wallet's now (or on none).
inline constexpr std::string_view kNetworkChanged = "The network changed. Review again.";
// A name send that reached the wallet without the address its review showed.
inline constexpr std::string_view kNameUnreviewed = "Look the name up and review the send again.";
// A name where this device knows no registry for the wallet's network.
inline constexpr std::string_view kNoRegistry =
    "No name registry is known on this network. Paste the 0x address instead.";

// No network: the asset (the asset table), the amount (parse_amount; 0 is "enter an amount") and
// the recipient, a 0x address (checksum case rule) or a name with `bound`, the address its lookup
// gave for the review (an address text; a name without one is kNameUnreviewed).
[[nodiscard]] std::expected<SendReview, WalletError> review_send(std::string_view asset, std::string_view to,
                                                                 std::string_view amt, std::string_view bound);
// "{amount} {symbol}" with the amount in whole units (format_units).
std::string review_amount_text(const SendReview& r);
// "{checksummed address}" and, for a name, " ({name})".
std::string review_recipient_text(const SendReview& r);

// The snapshot after a successful send (ctx.tx and ctx.tx_chain_id set), or the error. The send
// goes to the reviewed address (review_send with `bound`); for a name, a fresh lookup must still
// give that address, else nothing is sent and the error is kNameMoved.
[[nodiscard]] std::expected<core::json, WalletError> wallet_send(WalletCtx& ctx, std::string_view asset, std::string_view to,
                                                   std::string_view amt, std::string_view bound = {});

// The longest label a name may have.
inline constexpr size_t kMaxNameLabel = 63;
// The name a lookup text stands for: without leading at signs, ASCII lower case, a label of 2 to
// kMaxNameLabel ASCII letters, digits and "-" (not starting "0x"), with or without ".hood", followed
// by ".hood". Nothing for anything else: a text with blanks, line separators, direction or
// invisible characters is no name and never reaches a question or a lookup.
std::optional<std::string> qns_name(std::string_view text);
// The wallet's answer to a recipient that is neither an address nor a name.
inline constexpr std::string_view kBadRecipient = "paste a 0x address or a .hood name";
// A 0x address (any one case, or the EIP-55 mixed case; another mixed case is kBadRecipient) or
// a name looked up on the wallet's own network (ctx client) in the registry this device knows
// (set_name_registry); none known there is kNoRegistry.
[[nodiscard]] std::expected<rhc::Address, WalletError> resolve_recipient(const WalletCtx& ctx, std::string_view text);

// Where the name registry of the testnet is (the one this device deployed, else the setting). Set
// once at start-up by the program; without it no name resolves. The registry serves the testnet
// only: on the mainnet no name resolves.
void set_name_registry(std::function<std::optional<rhc::Address>()> registry);

// A reviewed send against the node and balances of now: what it sends and the network fee its
// signature allows (gas limit x fee cap, by submit_send's gas rules), or what the wallet refuses it
// for. The review sheet shows this before hold-to-sign; the worker runs it again before signing.
// Refusals: the testnet-only tokens on the mainnet, `from` as the recipient ("that is this
// device"), a token this network lacks, ETH not above the amount plus the network's reserve ("not
// enough ETH for gas"), for a token less ETH than the reserve ("need ETH for gas") or less of the
// token than the amount ("not enough {symbol}").
inline constexpr uint64_t kPlainFallbackGas = 100000;
inline constexpr uint64_t kTokenFallbackGas = 200000;
struct SendPlan {
  std::optional<rhc::Address> token;  // the token contract of a token send
  rhc::Bytes data;                    // its transfer call; empty for ETH
  uint64_t gas_limit = 0;
  core::u128 fee = 0;  // wei
};
[[nodiscard]] std::expected<SendPlan, WalletError> plan_send(const WalletCtx& ctx, const SendReview& review,
                                                             const rhc::Address& from);
// "{fee} ETH", every digit kept.
std::string review_fee_text(const SendPlan& plan);
// The most ETH a send from a balance leaves the network's reserve for (plan_send's rule).
core::u128 max_eth_send(const WalletCtx& ctx, core::u128 balance);
[[nodiscard]] std::expected<std::string, WalletError> submit_send(WalletCtx& ctx, const std::optional<rhc::Address>& to,
                                                    core::u128 value, const rhc::Bytes& data);

// The receipt wait of a wallet send: 80 queries 400 ms apart.
inline constexpr uint32_t kReceiptAttempts = 80;
inline constexpr uint32_t kReceiptIntervalMs = 400;

}  // namespace ombrix::wallet
