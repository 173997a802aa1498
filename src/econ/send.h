// Every chain write of the economy: the send lock, an ETH balance check, then the chain layer's
// sending sequence (rhc::send_sequence) with the economy's gas fallbacks and a receipt wait of up
// to 80 tries 400 ms apart.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

inline constexpr uint64_t kCallGasFallback = 500'000;
inline constexpr uint64_t kCreateGasFallback = 4'000'000;
inline constexpr uint32_t kReceiptTries = 80;
inline constexpr uint32_t kReceiptIntervalMs = 400;

// The hash as the node returned it. A transaction still without a receipt after the last try
// counts as sent; a mined one whose status is not "0x1" is "tx reverted". A node failure answers
// its mapped reason (revert_to_econ_error); an estimate refused because the call reverts or cannot
// be paid for sends nothing.
[[nodiscard]] std::expected<std::string, EconError> econ_send_tx(EconCtx& ctx, const std::optional<rhc::Address>& to,
                                                   const rhc::Bytes& data);

// The receipt, or TxPending with the hash after 80 tries.
[[nodiscard]] std::expected<core::json, EconError> econ_wait_receipt(EconCtx& ctx, const std::string& hash);

// Waits between receipt tries; with the settable clock on, moves it instead of sleeping.
void econ_pause_ms(uint32_t ms);

}  // namespace ombrix::econ
