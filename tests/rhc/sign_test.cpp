/*
 * Pins the RLP encoder and decoder to fixed byte strings, then checks the signer that depends on
 * them. Known inputs are compared as hex at the lengths where the header form changes, and
 * malformed encodings must be refused. The last test goes full circle: it signs a transaction,
 * decodes the raw bytes after the type byte, takes r, s and the parity out of the list and
 * recovers the public key with libsecp256k1 directly. A mistake shared by signing and hashing
 * helpers is therefore less likely to hide.
 */
#include <gtest/gtest.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "rhc/rlp.h"
#include "rhc/signer.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {
Bytes unhex(std::string_view s) { return parse_hex_bytes(s).value(); }
// The fixed-size span is built from a bare pointer and the count 32, so the key text must hold 32
// bytes. The span points into k, which lives until the call has returned.
DeviceSigner signer_of(std::string_view key) {
  auto k = unhex(key);
  return DeviceSigner::from_secret(std::span<const uint8_t, 32>(k.data(), 32)).value();
}
}  // namespace

TEST(Rlp, IntegersStringsAndHeaders) {
  // A single byte below 0x80 is its own encoding, so 127 stays 0x7f while 128 needs the header
  // 0x81. The integer zero is the empty string, 0x80, but the byte string {0x00} stays 0x00. An
  // all-zero address keeps its 20 bytes (0x80 + 20 = 0x94); an absent one is empty.
  struct Case {
    Bytes got;
    std::string want;
  } cases[] = {
      {rlp_u64(0), "0x80"},
      {rlp_u64(127), "0x7f"},
      {rlp_u64(128), "0x8180"},
      {rlp_u64(256), "0x820100"},
      {rlp_u64(21000), "0x825208"},
      {rlp_u128(core::U128_MAX), "0x90" + std::string(32, 'f')},
      {rlp_bytes(Bytes{}), "0x80"},
      {rlp_bytes(Bytes{0x00}), "0x00"},
      {rlp_bytes(Bytes{0x80}), "0x8180"},
      {rlp_address(std::nullopt), "0x80"},
      {rlp_address(Address{}), "0x94" + std::string(40, '0')},
  };
  for (auto& c : cases) EXPECT_EQ(hex_0x(c.got), c.want);
  // 55 bytes is the longest payload with a one-byte header. From 56 (0x38) on, the first byte is
  // 0xb7 plus the number of length bytes, here 0xb8; 256 needs two length bytes, hence 0xb9 0x01
  // 0x00.
  auto b56 = rlp_bytes(Bytes(56, 1));
  EXPECT_EQ(hex_0x(std::span(b56).first(2)), "0xb838");
  auto b256 = rlp_bytes(Bytes(256, 1));
  EXPECT_EQ(hex_0x(std::span(b256).first(3)), "0xb90100");
  // The base 0xc0 selects list headers, with the same switch after 55: 0xc0 + 55 = 0xf7, then 0xf8
  // and 0xf9.
  EXPECT_EQ(rlp_header(0xc0, Bytes(55, 1))[0], 0xf7);
  auto l56 = rlp_header(0xc0, Bytes(56, 1)), l256 = rlp_header(0xc0, Bytes(256, 1));
  EXPECT_EQ(hex_0x(std::span(l56).first(2)), "0xf838");
  EXPECT_EQ(hex_0x(std::span(l256).first(3)), "0xf90100");
  std::array<uint8_t, 32> w{};
  // Only the one zero before the 5 goes; the zeros after it are part of the number. That leaves 31
  // bytes, whose header is 0x80 + 31 = 0x9f.
  w[1] = 5;
  EXPECT_EQ(trim_leading_zeros(w).size(), 31u);
  EXPECT_EQ(rlp_bytes(trim_leading_zeros(w))[0], 0x9f);
  EXPECT_TRUE(trim_leading_zeros(std::array<uint8_t, 32>{}).empty());
}

TEST(Rlp, DecoderAcceptsCanonicalFormsOnly) {
  // Each refused row breaks one rule. The 0xb90038 row does carry its 56 payload bytes, so only
  // the padded length can fail it, and the 2^64-1 length would wrap a bounds check that adds it to
  // an offset.
  struct Case {
    std::string hex;
    bool ok;
  } cases[] = {
      {"0x80", true},       {"0x00", true},     {"0xc0", true},     {"0xc3010203", true},
      {"0x8100", false},    // a single small byte under a header
      {"0xb800", false},    // long form for a short string
      {"0xb90038" + std::string(112, '0'), false},  // length with a leading zero
      {"0x83", false},      // payload missing
      {"0xc2", false},
      {"0x8001", false},    // trailing byte
      {"0xbfffffffffffffffff", false},  // 2^64-1 length
      {"0x", false},
  };
  for (auto& c : cases) EXPECT_EQ(rlp_decode(unhex(c.hex)).has_value(), c.ok) << c.hex;
  // Nesting: 256 lists inside each other decode, 300 are refused (no unbounded recursion).
  auto nest = [](int n) {
    Bytes b{0xc0};
    // Each pass wraps the previous encoding as the single item of a new list, so nest(n) holds n
    // lists with an empty one innermost.
    for (int i = 1; i < n; ++i) b = rlp_list(std::vector<Bytes>{b});
    return b;
  };
  EXPECT_TRUE(rlp_decode(nest(256)));
  EXPECT_FALSE(rlp_decode(nest(300)));
}

TEST(Signer, AddressOfAKnownKey) {
  auto s = signer_of("0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
  EXPECT_EQ(checksum_address(s.address()), "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266");
  // The second value is the secp256k1 group order n. A secret must lie in 1..n-1, so these are the
  // nearest refused values on either side.
  Bytes zero(32, 0), order = unhex("0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  EXPECT_FALSE(DeviceSigner::from_secret(std::span<const uint8_t, 32>(zero.data(), 32)));
  EXPECT_FALSE(DeviceSigner::from_secret(std::span<const uint8_t, 32>(order.data(), 32)));
  EXPECT_NE(random_signer().address(), random_signer().address());
}

// The raw transaction decodes to the twelve fields, its signature is low-s and recovers the signer,
// and the same request always gives the same bytes.
TEST(Signer, Eip1559RawTransactionShape) {
  auto s = signer_of("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  Eip1559Request r;
  r.chain_id = 4663;
  // 128 has its high bit set, so it travels as 0x8180 and must decode to the single byte 0x80.
  r.nonce = 128;
  r.max_priority_fee_per_gas = 1'000'000;
  r.max_fee_per_gas = 3'000'000'000ull;
  r.gas_limit = 21000;
  r.value = core::U128_MAX;
  r.data = Bytes(56, 0xab);
  auto raw = sign_eip1559(s, r);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, sign_eip1559(s, r).value());
  ASSERT_EQ((*raw)[0], 0x02);
  // The 56 data bytes alone push the list payload past 55, so the list needs the long header, 0xf8
  // or above.
  EXPECT_GE((*raw)[1], 0xf8);
  auto tx = rlp_decode(std::span(*raw).subspan(1));
  ASSERT_TRUE(tx && tx->is_list);
  ASSERT_EQ(tx->items.size(), 12u);
  EXPECT_EQ(hex_0x(tx->items[0].bytes), "0x1237");  // 4663
  EXPECT_EQ(hex_0x(tx->items[1].bytes), "0x80");
  EXPECT_TRUE(tx->items[5].bytes.empty());          // no "to": contract creation
  EXPECT_TRUE(tx->items[8].is_list && tx->items[8].items.empty());
  // Parity is an RLP integer, so 0 arrives as an empty string and 1 as one byte.
  ASSERT_LE(tx->items[9].bytes.size(), 1u);
  uint8_t parity = tx->items[9].bytes.empty() ? 0 : tx->items[9].bytes[0];
  ASSERT_LE(parity, 1);

  // Low s: s <= n/2.
  Bytes sv = tx->items[11].bytes;
  // RLP integers lose their leading zeros. Padding s back to 32 bytes makes the lexicographic
  // vector comparison below agree with the numeric one.
  sv.insert(sv.begin(), 32 - sv.size(), 0);
  Bytes half = unhex("0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0");
  EXPECT_LE(sv, half);

  // Recover the public key from (r, s, parity) over the signing hash.
  Bytes rv = tx->items[10].bytes;
  rv.insert(rv.begin(), 32 - rv.size(), 0);
  uint8_t compact[64];
  std::copy(rv.begin(), rv.end(), compact);
  std::copy(sv.begin(), sv.end(), compact + 32);
  auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
  secp256k1_ecdsa_recoverable_signature sig;
  ASSERT_TRUE(secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, compact, parity));
  secp256k1_pubkey pk;
  // The digest is computed from the request, not from the decoded fields, so recovery succeeds
  // with the right key only if the signature covers this request.
  auto digest = eip1559_signing_hash(r);
  ASSERT_TRUE(secp256k1_ecdsa_recover(ctx, &pk, &sig, digest.data()));
  uint8_t ser[65];
  size_t len = 65;
  secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pk, SECP256K1_EC_UNCOMPRESSED);
  secp256k1_context_destroy(ctx);
  // The uncompressed form starts with a format byte, which is skipped; the 64 bytes of X and Y are
  // compared.
  EXPECT_TRUE(std::equal(ser + 1, ser + 65, s.public_key().begin()));
}
