// Recursive Length Prefix encoding as the Ethereum yellow paper defines it: the encoders the
// signer needs, and a strict decoder (canonical forms only) for checking what was encoded.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/u128.h"
#include "rhc/address.h"

namespace ombrix::rhc {

// Header (base 0x80 for a string, 0xc0 for a list) followed by the payload.
Bytes rlp_header(uint8_t base, std::span<const uint8_t> payload);
// One byte below 0x80 stands for itself; everything else gets a string header.
Bytes rlp_bytes(std::span<const uint8_t> bytes);
// Integers: big-endian without leading zeros; 0 is the empty string 0x80.
Bytes rlp_u64(uint64_t v);
Bytes rlp_u128(core::u128 v);
// 0x94 and the 20 bytes; an absent address (contract creation) is 0x80.
Bytes rlp_address(const std::optional<Address>& a);
// The list header over the concatenated encodings.
Bytes rlp_list(std::span<const Bytes> items);
// The 32 bytes without their leading zero bytes (possibly none left).
Bytes trim_leading_zeros(std::span<const uint8_t, 32> word);

struct RlpItem {
  bool is_list = false;
  Bytes bytes;                 // a string's payload
  std::vector<RlpItem> items;  // a list's items
};

// Decodes exactly one item filling the whole input. Refuses non-canonical forms (a single byte
// below 0x80 under a header, long forms for short payloads, length bytes with leading zeros),
// lengths beyond the input, trailing bytes, and nesting deeper than 256 lists.
std::optional<RlpItem> rlp_decode(std::span<const uint8_t> in);
// Encodes a decoded tree again (rlp_encode(rlp_decode(x)) == x for every accepted x).
Bytes rlp_encode(const RlpItem& item);

}  // namespace ombrix::rhc
