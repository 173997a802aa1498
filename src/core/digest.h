// SHA-256 and lower-case hexadecimal text, the two small pieces many records need.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrix::core {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);
// 64 lower-case hex digits of the SHA-256 of the bytes.
std::string sha256_hex(std::span<const uint8_t> data);
std::string sha256_hex(std::string_view text);
// Two lower-case hex digits per byte, no prefix.
std::string hex_lower(std::span<const uint8_t> bytes);

}  // namespace ombrix::core
