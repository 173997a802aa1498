// EVM addresses and the "0x" hex texts every chain caller uses, function selectors, and the path
// of the transaction journal.
#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/keccak.h"
#include "rhc/wallet_error.h"

namespace ombrix::rhc {

using Bytes = std::vector<uint8_t>;
using core::keccak256;

// 20 bytes of an account or contract, in chain byte order. No text, no checksum.
struct Address {
  std::array<uint8_t, 20> bytes{};
  auto operator<=>(const Address&) const = default;
};

// The "0x" text rule: Unicode white space removed at both ends, then every leading lower-case "0x"
// (a text "0x0x12" loses both). What remains is meant to be hex digits.
std::string_view strip_0x(std::string_view text);

// 40 hex digits after the rule, any letter case (no checksum test); nothing otherwise.
std::optional<Address> parse_address(std::string_view text);

// "0x" and two lower-case digits per byte ("0x" for none).
std::string hex_0x(std::span<const uint8_t> bytes);
inline std::string hex_0x(const Address& a) { return hex_0x(a.bytes); }

// Hex after the rule; empty for nothing left; an odd count or a non-hex digit is WalletError Rpc.
[[nodiscard]] std::expected<Bytes, WalletError> parse_hex_bytes(std::string_view text);

// EIP-55 mixed-case text: a letter is upper case when the matching nibble of the Keccak-256 of the
// 40 lower-case digits is 8 or more.
std::string checksum_address(const Address& a);
// A text parse_address accepts whose letters are all lower case, all upper case, or exactly the
// EIP-55 case of checksum_address; false for a mixed case that is not the checksum, and for any
// text that is no address.
bool checksum_case_ok(std::string_view text);

// The first four bytes of the Keccak-256 of the signature text, as given (no normalisation).
std::array<uint8_t, 4> abi_selector(std::string_view signature);
// The same four bytes packed big-endian (digest order): "transfer(address,uint256)" is 0xa9059cbb.
uint32_t abi_selector_u32(std::string_view signature);

// data_dir() / "transactions.json".
std::filesystem::path journal_path();

}  // namespace ombrix::rhc
