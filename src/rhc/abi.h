// The subset of the Solidity contract ABI the system's callers need: call data of fixed shapes,
// and decoders of return data and revert reasons that answer nothing (never fail) on bad input.
// uint256 arguments carry 128-bit amounts; returned words above 2^128 - 1 saturate.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/u128.h"
#include "rhc/address.h"

namespace ombrix::rhc {

using core::u128;
using Word = std::array<uint8_t, 32>;

// Pieces: a dynamic value (length word, bytes, zero padding to a multiple of 32), an address word
// (12 zero bytes, the address), an integer word (16 zero bytes, the value big-endian).
Bytes abi_bytes(std::span<const uint8_t> value);
inline Bytes abi_bytes(std::string_view text) {
  return abi_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
Word address_word(const Address& a);
Word uint_word(u128 v);

// Builders: the selector of `sig`, then head words, then the dynamic values in argument order.
// The signature is not checked against the arguments.
Bytes calldata_address(std::string_view sig, const Address& a);
Bytes calldata_uint(std::string_view sig, u128 v);
Bytes calldata_bytes32(std::string_view sig, const Word& w);
Bytes calldata_bytes(std::string_view sig, std::span<const uint8_t> value);
Bytes calldata_uint_uint(std::string_view sig, u128 a, u128 b);
Bytes calldata_address_address(std::string_view sig, const Address& a, const Address& b);
Bytes calldata_address_uint(std::string_view sig, const Address& a, u128 v);
Bytes calldata_bytes32_address(std::string_view sig, const Word& w, const Address& a);
Bytes calldata_string_bytes32(std::string_view sig, std::span<const uint8_t> value, const Word& w);
Bytes calldata_string_string_uint(std::string_view sig, std::string_view a, std::string_view b, u128 v);
Bytes calldata_listing(std::string_view sig, const Address& a, const Address& b, std::string_view t1,
                       std::string_view t2, std::string_view t3, u128 v);

// Word n as an amount (saturated), or nothing when the word is not wholly inside `data`.
std::optional<u128> abi_word_u128(std::span<const uint8_t> data, uint64_t n);
// The last 20 bytes of word n (the first 12 are not looked at).
std::optional<Address> abi_word_address(std::span<const uint8_t> data, uint64_t n);
// Return data holding exactly one dynamic string; invalid UTF-8 becomes U+FFFD.
std::optional<std::string> abi_decode_string(std::span<const uint8_t> data);
// The string whose length word sits at byte `offset` (low 64 bits of a head word).
std::optional<std::string> abi_string_at(std::span<const uint8_t> data, uint64_t offset);
// The message of an Error(string) revert given as hex text (with or without "0x").
std::optional<std::string> revert_reason(std::string_view hex);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);

}  // namespace ombrix::rhc
