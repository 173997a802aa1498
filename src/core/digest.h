// SHA-256 and lower-case hexadecimal text, the two small pieces many records need.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::core {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);
// 64 lower-case hex digits of the SHA-256 of the bytes.
std::string sha256_hex(std::span<const uint8_t> data);
std::string sha256_hex(std::string_view text);
// Two lower-case hex digits per byte, no prefix.
std::string hex_lower(std::span<const uint8_t> bytes);

// The value of one hex digit (either letter case), or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }
// Whether every byte is a hex digit (true for the empty text).
bool all_hex_digits(std::string_view s);
// Two hex digits (either case) per byte, no prefix and nothing else; nothing for an odd count or any
// other byte.
std::optional<std::vector<uint8_t>> hex_bytes(std::string_view hex);
// hex_bytes of a text that holds exactly `size` bytes (2 * size digits); nothing for any other length.
std::optional<std::vector<uint8_t>> hex_bytes(std::string_view hex, size_t size);

}  // namespace ombrix::core
