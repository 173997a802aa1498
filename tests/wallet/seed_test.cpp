/*
 * Checks the way from random bytes to an account key: entropy becomes a word phrase, the phrase a
 * 64-byte seed, and the seed a 32-byte secret. The word list is pinned first, because phrases are
 * made of its words. Fixed vectors then check the three steps with known results, and further
 * tests feed in altered phrases, other entropy lengths and secrets at the ends of the allowed
 * range.
 */
#include <gtest/gtest.h>

#include <nettle/sha2.h>

#include <filesystem>

#include "core/random.h"
#include "kit/temp_dir.h"
#include "wallet/seed.h"

using namespace ombrix;

namespace {

// Writes two lower-case digits a byte, high half first, so 0x5e becomes "5e"; the expected strings
// in this file must be lower case too.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

// Reads two digits at a time and drops an odd one left at the end: "5eb" gives the single byte
// 0x5e. A pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> unhex(std::string_view s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

}  // namespace

TEST(Bip39, EmbeddedWordListIsThePublishedFile) {
  auto text = wallet::bip39_word_list_text();
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t d[32];
  sha256_digest(&c, 32, d);
  // The digest covers the whole text, so a changed word, order or line end fails here.
  EXPECT_EQ(hex(d, 32), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  EXPECT_EQ(wallet::bip39_word(0), "abandon");
  EXPECT_EQ(wallet::bip39_word(2047), "zoo");
  // The list has 2048 words, 0 to 2047; the first index past it gives empty text instead of a read
  // out of range.
  EXPECT_EQ(wallet::bip39_word(2048), "");
  const char* system_copy = "/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt";
  // The comparison with a system copy is an extra that is skipped where the file is not installed.
  if (std::filesystem::exists(system_copy)) {
    EXPECT_EQ(testkit::slurp(system_copy), text);
  }
}

// Entropy, phrase, seed (empty passphrase) and the key at m/44'/60'/0'/0/0.
struct Vector {
  const char* entropy;
  const char* phrase;
  const char* seed;
  const char* key;
};
// The entropy is 16 or 32 bytes. With the checksum that makes 128 + 4 = 132 bits or 256 + 8 = 264
// bits, and at 11 bits a word 12 or 24 words.
const Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4",
     "1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "878386efb78845b3355bd15ea4d39ef97d179cb712b77d5c12b6be415fffeffe5f377ba02bf3f8544ab800b955e51fbff09828f682052a20faa6addbbddfb096",
     "33fa40f84e854b941c2b0436dd4a256e1df1cb41b9c1c0ccc8446408c19b8bf9"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "b6a6d8921942dd9806607ebc2750416b289adea669198769f2e15ed926c3aa92bf88ece232317b4ea463e84b0fcd3b53577812ee449ccc448eb45e6f544e25b6",
     "7af65ba4dd53f23495dcb04995e96f47c243217fc279f10795871b725cd009ae"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "408b285c123836004f4b8842c89324c1f01382450c0d439af345ba7fc49acf705489c6fc77dbd4e3dc1dd8cc6bc9f043db8ada1e243c4a0eafb290d399480840",
     "1053fae1b3ac64f178bcc21026fd06a3f4544ec2f35338b001f02d1d8efa3d5f"},
    {"8080808080808080808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
     "letter advice cage absurd amount doctor acoustic bless",
     "848bbe19cad445e46f35fd3d1a89463583ac2b60b5eb4cfcf955731775a5d9e17a81a71613fed83f1ae27b408478fdec2bbc75b5161d1937aa7cdf4ad686ef5f",
     "30534b1bded1d468262758af1c0c0868747d2db4341d2856da2aef4ca8efbcd9"},
};

TEST(Bip39, PhraseSeedAndAccountKeyVectors) {
  for (const auto& v : kVectors) {
    auto phrase = wallet::mnemonic_from_entropy(unhex(v.entropy));
    ASSERT_TRUE(phrase) << v.entropy;
    EXPECT_EQ(*phrase, v.phrase);
    EXPECT_TRUE(wallet::mnemonic_valid(v.phrase));
    // The seed is made from the vector's phrase, not from the one just computed, so a fault in the
    // first step does not spoil the checks of the next two.
    auto seed = wallet::mnemonic_seed(v.phrase);
    EXPECT_EQ(hex(seed.data(), 64), v.seed);
    // A span of fixed extent must be given exactly 64 bytes; another count would be undefined
    // behaviour.
    auto key = wallet::derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
    ASSERT_TRUE(key);
    EXPECT_EQ(hex(key->data(), 32), v.key);
  }
}

TEST(Bip39, RefusesPhrasesThatAreNotExactlyValid) {
  // The phrase that the bad ones are variations of; it is checked below, so that a refusal is due
  // to the alteration.
  const std::string ok = kVectors[0].phrase;
  // The first entry has known words and the right count: its last word is number 0, but this
  // entropy needs checksum bits 0011, which make the last word number 3, "about".
  const char* bad[] = {
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",  // checksum
      "Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",    // capital
      "abandon  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",   // double blank
      " abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about ",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abou",     // unknown word
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",            // 11 words
      "",
  };
  for (const char* p : bad) EXPECT_FALSE(wallet::mnemonic_valid(p)) << p;
  EXPECT_TRUE(wallet::mnemonic_valid(ok));
  // 15, 18 and 21 words are valid BIP-39 (the import decides what it accepts).
  for (size_t n : {20, 24, 28}) {
    // For example, 20 bytes are 160 bits, plus 5 of checksum 165, which is 15 words of 11 bits.
    auto p = wallet::mnemonic_from_entropy(core::random_bytes(n));
    ASSERT_TRUE(p);
    EXPECT_TRUE(wallet::mnemonic_valid(*p));
  }
  // Entropy must be 16 to 32 bytes in steps of 4: 0, 12 and 36 are out of range, and 15 is no
  // multiple of 4.
  for (size_t n : {0, 12, 15, 36}) EXPECT_FALSE(wallet::mnemonic_from_entropy(core::random_bytes(n))) << n;
}

TEST(Bip39, RandomPhrasesRoundTrip) {
  for (int i = 0; i < 50; ++i) {
    // Odd rounds make 12 words and even ones 24.
    auto p = wallet::mnemonic_from_entropy(core::random_bytes(i % 2 ? 16 : 32));
    ASSERT_TRUE(p);
    EXPECT_TRUE(wallet::mnemonic_valid(*p)) << *p;
  }
}

TEST(Bip32, SecretValidity) {
  // A secret must lie between 1 and n - 1, where n is the order of the secp256k1 group; n1 is n -
  // 1, the largest value allowed.
  std::vector<uint8_t> zero(32, 0), one(32, 0), n = unhex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"),
                                    n1 = unhex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140");
  // The bytes are big-endian, so setting the last one makes the number 1, the smallest valid
  // secret.
  one[31] = 1;
  EXPECT_FALSE(wallet::valid_secret(zero));
  EXPECT_TRUE(wallet::valid_secret(one));
  EXPECT_FALSE(wallet::valid_secret(n));
  EXPECT_TRUE(wallet::valid_secret(n1));
  EXPECT_FALSE(wallet::valid_secret(std::span(one.data(), 31)));
}
