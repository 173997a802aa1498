// The book: QUSD minted by burning O and redeemed back, on either generation of the market
// contract. The older book has named methods and ombrixRate(); the newer one takes fixed
// selectors. The generation is probed once per market address and kept in the context (the
// worker's lives for the run).
#pragma once
#include <array>
#include <expected>
#include <string>

#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

inline constexpr std::array<uint8_t, 4> kNewerMint = {0xa9, 0x26, 0xce, 0xdb};
inline constexpr std::array<uint8_t, 4> kNewerRedeem = {0x4c, 0x43, 0x37, 0x3e};
inline constexpr std::array<uint8_t, 4> kNewerProbe = {0xe2, 0x93, 0x55, 0x24};

bool book_is_newer(EconCtx& ctx);
[[nodiscard]] std::expected<std::string, EconError> book_send_raw(EconCtx& ctx, const std::array<uint8_t, 4>& selector,
                                                    core::u128 amount);
[[nodiscard]] std::expected<std::string, EconError> book_mint(EconCtx& ctx, core::u128 amount);
[[nodiscard]] std::expected<std::string, EconError> book_redeem(EconCtx& ctx, core::u128 amount);

}  // namespace ombrix::econ
