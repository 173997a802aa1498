// The cutover to a new contract generation: the canonical Brisa factory is created with the old
// market, the legacy O token and its supply, and market.json moves to the addresses it reports.
#pragma once
#include <expected>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

inline constexpr size_t kInitCodeLimit = 49'151;

// The factory's init code (at most 49,151 bytes) with its five constructor words: M, L, S,
// 100,000 * 10^18 and 10^18.
[[nodiscard]] std::expected<rhc::Bytes, EconError> canonical_factory_initcode(const rhc::Address& market,
                                                                              const rhc::Address& legacy_o,
                                                                              core::u128 supply);
// The same from a given hex text (tests, tools).
[[nodiscard]] std::expected<rhc::Bytes, EconError> canonical_factory_initcode_from(std::string_view hex,
                                                                                   const rhc::Address& market,
                                                                                   const rhc::Address& legacy_o,
                                                                                   core::u128 supply);
// Sends nothing when already cut over (gen 5 and a factory with code); the full status.
[[nodiscard]] std::expected<core::json, EconError> econ_cutover(EconCtx& ctx);
std::string_view canonical_factory_init_hex();

}  // namespace ombrix::econ
