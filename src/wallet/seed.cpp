/*
 * Makes and checks BIP-39 phrases, stretches a phrase into a 64-byte seed and derives the Ethereum
 * account key from that seed. Phrase making and checking mirror each other: both treat the words
 * as 11-bit numbers laid end to end, entropy first, then the leading bits of its SHA-256. A new
 * account runs mnemonic_from_entropy, mnemonic_seed, derive_account_key in that order; a typed
 * phrase needs mnemonic_valid first, since mnemonic_seed accepts any text. The word table and the
 * secp256k1 context are built on first use and then shared.
 */
#include "wallet/seed.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <secp256k1.h>

#include "core/log.h"
#include "core/random.h"

namespace ombrix::wallet {

namespace {

#include "wallet/bip39_english.inc"

// Splits the embedded text once, on the first call; the views point into that text and copy
// nothing. A word counts only when a line break ends it, so text after the last break would be
// dropped.
const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> w = [] {
    std::vector<std::string_view> out;
    std::string_view all(kEnglishWordList, sizeof kEnglishWordList - 1);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\n') {
        out.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }();
  return w;
}

// Binary search for the first word not below the given one, then an exact comparison, because
// lower_bound also lands on a neighbour when the word is absent. Gives -1 for an unknown or empty
// word.
int word_index(std::string_view word) {
  const auto& w = words();  // the published list is in ascending byte order
  auto it = std::lower_bound(w.begin(), w.end(), word);
  if (it == w.end() || *it != word) return -1;
  return static_cast<int>(it - w.begin());
}

// The static initializer runs once even when threads race for it. Randomizing blinds the library's
// secret-key arithmetic against side channels.
const secp256k1_context* ctx() {
  static secp256k1_context* c = [] {
    secp256k1_context* n = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    uint8_t seed[32];
    core::random_fill(seed);
    if (!secp256k1_context_randomize(n, seed)) OMBRIX_PANIC("secp256k1 context");
    core::wipe(seed, sizeof seed);
    return n;
  }();
  return c;
}

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data) {
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, data.size(), data.data());
  std::array<uint8_t, 32> out{};
  sha256_digest(&c, out.size(), out.data());
  return out;
}

}  // namespace

std::string_view bip39_word_list_text() { return {kEnglishWordList, sizeof kEnglishWordList - 1}; }
std::string_view bip39_word(unsigned index) { return index < words().size() ? words()[index] : std::string_view{}; }

std::expected<std::string, std::string> mnemonic_from_entropy(std::span<const uint8_t> entropy) {
  size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0 || words().size() != 2048) return std::unexpected("could not create seed");
  auto check = sha256(entropy);
  // One checksum bit per 32 bits of entropy: 16 bytes give 128 + 4 = 132 bits, 12 words; 32 bytes
  // give 256 + 8 = 264 bits, 24 words.
  size_t total_bits = n * 8 + n / 4;  // entropy bits + checksum bits
  // Reads bit i, highest bit of each byte first, and runs on from the entropy into the hash: with
  // 16 bytes, bit 128 is the top bit of check[0].
  auto bit = [&](size_t i) -> unsigned {
    uint8_t byte = i < n * 8 ? entropy[i / 8] : check[(i - n * 8) / 8];
    return (byte >> (7 - i % 8)) & 1u;
  };
  std::string out;
  for (size_t w = 0; w < total_bits / 11; ++w) {
    unsigned idx = 0;
    // Eleven bits make 0 to 2047, which the size test above keeps inside the list.
    for (size_t b = 0; b < 11; ++b) idx = (idx << 1) | bit(w * 11 + b);
    if (w) out.push_back(' ');
    out.append(words()[idx]);
  }
  core::wipe(check.data(), check.size());
  return out;
}

bool mnemonic_valid(std::string_view phrase) {
  std::vector<int> idx;
  size_t start = 0;
  // Runs one step past the end so that the last word is closed without a blank after it.
  for (size_t i = 0; i <= phrase.size(); ++i) {
    if (i == phrase.size() || phrase[i] == ' ') {
      int k = word_index(phrase.substr(start, i - start));
      if (k < 0) return false;  // also an empty word: a leading, trailing or double blank
      idx.push_back(k);
      start = i + 1;
    }
  }
  size_t nw = idx.size();
  if (nw < 12 || nw > 24 || nw % 3 != 0) return false;
  // Undoes the sum of mnemonic_from_entropy: 12 words are 132 bits, 4 of them checksum, leaving 16
  // bytes.
  size_t total_bits = nw * 11, cs_bits = total_bits / 33, ent_bytes = (total_bits - cs_bits) / 8;
  std::vector<uint8_t> bits_buf((total_bits + 7) / 8, 0);
  // Packs the indices back into bytes, highest bit first: word 1 starts at bit 11, which is byte
  // 1, mask 0x10.
  for (size_t w = 0; w < nw; ++w)
    for (size_t b = 0; b < 11; ++b)
      if ((idx[w] >> (10 - b)) & 1) bits_buf[(w * 11 + b) / 8] |= static_cast<uint8_t>(0x80 >> ((w * 11 + b) % 8));
  auto check = sha256(std::span(bits_buf.data(), ent_bytes));
  bool ok = true;
  for (size_t i = 0; i < cs_bits; ++i) {
    size_t pos = ent_bytes * 8 + i;
    unsigned got = (bits_buf[pos / 8] >> (7 - pos % 8)) & 1u;
    unsigned want = (check[i / 8] >> (7 - i % 8)) & 1u;
    // Gathers the result instead of returning, so the wiping below runs for a bad checksum too.
    ok &= got == want;
  }
  core::wipe(bits_buf);
  core::wipe(check.data(), check.size());
  std::fill(idx.begin(), idx.end(), 0);
  return ok;
}

core::SecretBytes<64> mnemonic_seed(std::string_view phrase, std::string_view passphrase) {
  std::string salt = "mnemonic";
  salt.append(passphrase);
  core::SecretBytes<64> out;
  pbkdf2_hmac_sha512(phrase.size(), reinterpret_cast<const uint8_t*>(phrase.data()), 2048, salt.size(),
                     reinterpret_cast<const uint8_t*>(salt.data()), 64, out.data());
  core::wipe(salt);
  return out;
}

// The length is tested first because the library call reads 32 bytes whatever the span holds.
bool valid_secret(std::span<const uint8_t> key) {
  return key.size() == 32 && secp256k1_ec_seckey_verify(ctx(), key.data()) == 1;
}

std::expected<core::SecretBytes<32>, std::string> derive_account_key(std::span<const uint8_t, 64> seed) {
  static constexpr uint32_t kHard = 0x80000000u;
  static constexpr uint32_t kPath[5] = {44 | kHard, 60 | kHard, 0 | kHard, 0, 0};

  core::SecretBytes<64> I;
  hmac_sha512_ctx h;
  hmac_sha512_set_key(&h, 12, reinterpret_cast<const uint8_t*>("Bitcoin seed"));
  hmac_sha512_update(&h, 64, seed.data());
  hmac_sha512_digest(&h, 64, I.data());
  // The left half is the master key, the right half its chain code. The master key is checked by
  // the first pass of the loop.
  core::SecretBytes<32> k, c;
  std::memcpy(k.data(), I.data(), 32);
  std::memcpy(c.data(), I.data() + 32, 32);

  // 33 bytes of key material and a 4-byte index.
  core::SecretBytes<37> data;
  for (uint32_t index : kPath) {
    bool hardened = index & kHard;
    if (hardened) {
      // A hardened level hashes a zero byte and the private key; a normal one hashes the 33-byte
      // compressed public key.
      data.b[0] = 0;
      std::memcpy(data.data() + 1, k.data(), 32);
    } else {
      secp256k1_pubkey pub;
      if (!secp256k1_ec_seckey_verify(ctx(), k.data()) || !secp256k1_ec_pubkey_create(ctx(), &pub, k.data())) {
        core::wipe(&h, sizeof h);
        return std::unexpected("bad key");
      }
      size_t len = 33;
      secp256k1_ec_pubkey_serialize(ctx(), data.data(), &len, &pub, SECP256K1_EC_COMPRESSED);
    }
    // The index goes in big-endian: 44' becomes 80 00 00 2c.
    for (int i = 0; i < 4; ++i) data.b[33 + i] = static_cast<uint8_t>(index >> (24 - 8 * i));
    hmac_sha512_set_key(&h, 32, c.data());
    hmac_sha512_update(&h, 37, data.data());
    hmac_sha512_digest(&h, 64, I.data());
    // The parent must be a valid key; the tweak must be below n and the sum must not be zero.
    if (!secp256k1_ec_seckey_verify(ctx(), k.data()) || !secp256k1_ec_seckey_tweak_add(ctx(), k.data(), I.data())) {
      core::wipe(&h, sizeof h);
      return std::unexpected("bad seed");
    }
    // The new chain code may replace the old one only here, after the old one has keyed this
    // level's HMAC.
    std::memcpy(c.data(), I.data() + 32, 32);
  }
  core::wipe(&h, sizeof h);
  return k;
}

}  // namespace ombrix::wallet
