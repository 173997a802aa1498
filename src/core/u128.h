// Unsigned 128-bit amounts (the token's smallest unit) and their decimal text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::core {

using u128 = unsigned __int128;
inline constexpr u128 U128_MAX = ~static_cast<u128>(0);

// a + b, or the largest uint64_t when the sum would not fit (block numbers, offsets).
constexpr uint64_t sat_add_u64(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string u128_to_string(u128 v);
// Decimal digits only (no sign, no blanks); nothing on overflow or any other character.
std::optional<u128> u128_from_string(std::string_view s);
// "0x"-prefixed or bare hex digits; nothing on overflow or a bad digit.
std::optional<u128> u128_from_hex(std::string_view s);
std::string u128_to_hex(u128 v);  // "0x" and lower-case digits without leading zeros ("0x0" for 0)

}  // namespace ombrix::core
