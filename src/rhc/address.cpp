/*
 * Converts addresses and byte strings to and from hex text, and derives address checksums and
 * function selectors from Keccak-256. Parsing goes through strip_0x first, so surrounding space
 * and the prefix are optional. Parsing an address ignores letter case; a caller that cares about
 * the checksum has to ask checksum_case_ok as well.
 */
#include "rhc/address.h"

#include "core/data_dir.h"
#include "core/digest.h"
#include "core/text.h"

namespace ombrix::rhc {

std::string_view strip_0x(std::string_view s) {
  s = core::trim_space(s);
  while (s.size() >= 2 && s[0] == '0' && s[1] == 'x') s.remove_prefix(2);
  return s;
}

std::optional<Address> parse_address(std::string_view text) {
  std::string_view s = strip_0x(text);
  if (s.size() != 40) return std::nullopt;
  Address a;
  for (size_t i = 0; i < 20; ++i) {
    int hi = core::hex_digit_value(s[2 * i]), lo = core::hex_digit_value(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    a.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return a;
}

std::string hex_0x(std::span<const uint8_t> bytes) { return "0x" + core::hex_lower(bytes); }

std::expected<Bytes, WalletError> parse_hex_bytes(std::string_view text) {
  std::string_view s = strip_0x(text);
  auto out = core::hex_bytes(s);
  if (!out) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  return Bytes(out->begin(), out->end());
}

std::string checksum_address(const Address& a) {
  std::string text = hex_0x(a);
  // The hash is taken over the 40 lower-case digits as text, without "0x", not over the 20 address
  // bytes.
  auto digest = keccak256(std::string_view(text).substr(2));
  for (size_t i = 0; i < 40; ++i) {
    char& c = text[2 + i];
    // Each digest byte serves two digits: digit 4 uses the high half of digest[2], digit 5 the low
    // half.
    uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 15;
    if (c >= 'a' && c <= 'f' && nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool checksum_case_ok(std::string_view text) {
  auto a = parse_address(text);
  if (!a) return false;
  std::string_view digits = strip_0x(text);
  bool lower = false, upper = false;
  for (char c : digits) {
    lower |= c >= 'a' && c <= 'f';
    upper |= c >= 'A' && c <= 'F';
  }
  // Text in a single case carries no checksum, so it passes; only mixed case must match exactly.
  if (!lower || !upper) return true;
  return std::string_view(checksum_address(*a)).substr(2) == digits;
}

std::array<uint8_t, 4> abi_selector(std::string_view signature) {
  // The text is hashed as given, so it needs the canonical form without spaces or parameter names:
  // "transfer(address,uint256)" gives a9 05 9c bb.
  auto d = keccak256(signature);
  return {d[0], d[1], d[2], d[3]};
}

uint32_t abi_selector_u32(std::string_view signature) {
  auto s = abi_selector(signature);
  return uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | uint32_t{s[3]};
}

std::filesystem::path journal_path() { return core::data_dir() / "transactions.json"; }

}  // namespace ombrix::rhc
