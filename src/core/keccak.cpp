/*
 * Hashes bytes by XORing 136-byte blocks into a Keccak state and permuting after each; the first
 * 32 bytes of the final state are the digest.
 */
#include "core/keccak.h"

#include <cstring>

#include <nettle/sha3.h>

namespace ombrix::core {

namespace {

constexpr size_t kRate = 136;  // 1600 - 2 * 256 bits, in bytes
static_assert(kRate % 8 == 0);

// XORs one block of `kRate` bytes (little-endian lanes) into the state.
inline void absorb(sha3_state& st, const uint8_t* p) {
  for (size_t i = 0; i < kRate / 8; ++i) {
    uint64_t lane;
    std::memcpy(&lane, p + 8 * i, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    lane = __builtin_bswap64(lane);
#endif
    st.a[i] ^= lane;
  }
}

}  // namespace

Hash32 sponge256(std::span<const uint8_t> data, uint8_t domain) {
  sha3_state st{};
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n >= kRate) {
    absorb(st, p);
    sha3_permute(&st);
    p += kRate;
    n -= kRate;
  }
  uint8_t last[kRate] = {};
  if (n) std::memcpy(last, p, n);
  // The loop leaves n between 0 and 135, so this index is in range, and empty input or an exact
  // multiple of 136 still gets a block of padding alone. With n = 135 both marks land on the last
  // byte, 0x01 ^ 0x80 = 0x81, so they must be XORed, not assigned.
  last[n] ^= domain;
  last[kRate - 1] ^= 0x80;
  absorb(st, last);
  sha3_permute(&st);

  Hash32 out;
  for (size_t i = 0; i < 4; ++i) {
    uint64_t lane = st.a[i];
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    lane = __builtin_bswap64(lane);
#endif
    std::memcpy(out.data() + 8 * i, &lane, 8);
  }
  return out;
}

Hash32 keccak256(std::span<const uint8_t> data) { return sponge256(data, 0x01); }

Hash32 keccak256(std::string_view text) {
  return keccak256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace ombrix::core
