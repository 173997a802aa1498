/*
 * Computes SHA-256 through Nettle and converts between bytes and hexadecimal text. Writing gives
 * lower case, while reading takes either case and returns no partial result when a digit is bad.
 */
#include "core/digest.h"

#include <nettle/sha2.h>

namespace ombrix::core {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), data.data());
  std::array<uint8_t, 32> out;
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

std::string sha256_hex(std::span<const uint8_t> data) { return hex_lower(sha256(data)); }

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string hex_lower(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    // The high half goes first: 0xA7 becomes "a7".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool all_hex_digits(std::string_view s) {
  for (char c : s)
    if (!is_hex_digit(c)) return false;
  return true;
}

std::optional<std::vector<uint8_t>> hex_bytes(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hex_digit_value(hex[2 * i]), lo = hex_digit_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "3F", hi is 3 and lo is 15, giving 3 * 16 + 15 = 63.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::optional<std::vector<uint8_t>> hex_bytes(std::string_view hex, size_t size) {
  // Checking the length first means a text of the wrong size is refused before anything is
  // allocated or decoded.
  if (hex.size() != 2 * size) return std::nullopt;
  return hex_bytes(hex);
}

}  // namespace ombrix::core
