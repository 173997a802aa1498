/*
 * Checks Keccak-256 digests against fixed values and compares the sponge with nettle's SHA3-256.
 * The two hashes differ in the domain byte, so fixed digests cover Keccak's own and the comparison
 * covers many more lengths. Digests are compared as hex text or as raw Hash32 values.
 */
#include <gtest/gtest.h>

#include <nettle/sha3.h>

#include "core/keccak.h"
#include "core/random.h"

using namespace ombrix;

namespace {
std::string hex(const core::Hash32& h) {
  static const char* d = "0123456789abcdef";
  std::string s;
  // High nibble first: 0xc5 appends d[12] and d[5], giving "c5".
  for (uint8_t b : h) s += {d[b >> 4], d[b & 15]};
  return s;
}
}  // namespace

TEST(Keccak256, PublishedVectors) {
  struct Case {
    std::string in, digest;
  } cases[] = {
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"The quick brown fox jumps over the lazy dog",
       "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
      {"transfer(address,uint256)", "a9059cbb2ab09eb219583f4a59a5d0623ade346d962bcd4e46b11da047c9049b"},
  };
  for (auto& c : cases) EXPECT_EQ(hex(core::keccak256(c.in)), c.digest) << '"' << c.in << '"';
}

// The same sponge with SHA-3's domain byte must agree with nettle's own SHA3-256 at every length
// around the 136-byte block boundaries, which pins the absorb, the padding and the squeeze.
TEST(Keccak256, SpongeWithSha3PaddingEqualsNettleSha3) {
  auto data = core::random_bytes(700);
  // Lengths 0 to 700 cross five block boundaries. At 135 the padding has one byte left in the
  // block; at 136 it needs a block of its own.
  for (size_t n = 0; n <= data.size(); ++n) {
    sha3_256_ctx ctx;
    sha3_256_init(&ctx);
    sha3_256_update(&ctx, n, data.data());
    core::Hash32 want;
    sha3_256_digest(&ctx, want.size(), want.data());
    ASSERT_EQ(core::sponge256(std::span<const uint8_t>(data.data(), n), 0x06), want) << "length " << n;
  }
}

TEST(Keccak256, IsNotSha3) {
  auto sha3_empty = core::sponge256({}, 0x06);
  EXPECT_EQ(hex(sha3_empty), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  EXPECT_NE(core::keccak256(std::string_view{}), sha3_empty);
}
