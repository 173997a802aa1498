// Keccak-256 as Ethereum uses it (Keccak's own padding, domain byte 0x01), built on nettle's
// Keccak-f[1600] permutation. It is not SHA3-256, whose domain byte is 0x06.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ombrix::core {

using Hash32 = std::array<uint8_t, 32>;

Hash32 keccak256(std::span<const uint8_t> data);
Hash32 keccak256(std::string_view text);

// The 256-bit sponge (rate 136 bytes, 24 rounds) with the given domain byte: 0x01 is Keccak-256,
// 0x06 gives SHA3-256. keccak256 is sponge256(data, 0x01).
Hash32 sponge256(std::span<const uint8_t> data, uint8_t domain);

}  // namespace ombrix::core
