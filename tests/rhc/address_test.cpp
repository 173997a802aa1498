/*
 * Pins how addresses and hex bytes are read from text and written back, and how ABI selectors and
 * the journal path are derived. parse_address accepts letters in either case and ignores a wrong
 * checksum, while checksum_case_ok is the stricter gate that judges letter case; checksum_address
 * and hex_0x turn a parsed value back into its two written forms. The tables stream the input text
 * into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "rhc/address.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {
const std::string kLower = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
}

TEST(ParseAddress, AcceptsTheTextFormsAndRefusesTheRest) {
  // Reference value for the table: a row passes only if it reads to these same 20 bytes, not
  // merely if it parses. ASSERT stops here on failure because the loop dereferences it.
  auto want = parse_address(kLower);
  ASSERT_TRUE(want);
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"  0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\t\n", true},   // EIP-55 with blanks
      {"0x5AAEB6053f3e94c9b9a09f33669435e7ef1beaed", true},         // wrong checksum still reads
      {"0x0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", true},       // prefix twice
      {"5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", true},           // no prefix
      {"\u00a0\u30005aaeb6053f3e94c9b9a09f33669435e7ef1beaed\u2028", true},  // Unicode spaces
      {"0X5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", false},        // upper-case X
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beae", false},         // 39 digits
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed0", false},       // 41 digits
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaeg", false},        // a g
      {"0x5aaeb6053f3e94c9b9a09f3 669435e7ef1beaed", false},        // inner blank
      {"", false},
  };
  for (auto& c : cases) {
    auto a = parse_address(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << c.text;
    // EXPECT_EQ above does not stop the test, so a row that wrongly fails to parse still gets
    // here; testing a as well keeps the empty result from being dereferenced and lets the later
    // rows run.
    if (c.ok && a) {
      EXPECT_EQ(*a, *want) << c.text;
    }
  }
}

TEST(Address, ChecksumFormsFollowEip55) {
  // The examples of EIP-55.
  for (std::string s : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                        "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    auto a = parse_address(s);
    ASSERT_TRUE(a);
    // Parsing drops the letter case, so getting s back shows that checksum_address recomputes the
    // case from the bytes.
    EXPECT_EQ(checksum_address(*a), s);
    std::string lower = s;
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    lower[1] = 'x';
    EXPECT_EQ(hex_0x(*a), lower);
  }
}

// Letter case is judged on the text, after the same trimming and optional prefix as in
// parse_address. A text with one case throughout passes without a checksum; mixed case must match
// the checksum letter for letter, so the address ending in dEaD passes and the same digits ending
// in DeAd do not.
TEST(Address, OnlyOneCaseOrTheChecksumCaseIsAccepted) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      // The vectors of EIP-55: all upper case, all lower case, and the checksum's mixed case.
      {"0x52908400098527886E0F7030069857D2E4169EE7", true},
      {"0x8617E340B3D01FA5F11F306F4090FD50E238070D", true},
      {"0xde709f2102306220921060314715629080e2fb77", true},
      {"0x27b1fdb04752bbc536007a920d24acb045561c26", true},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", true},
      {"0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", true},
      {"0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", true},
      {"0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb", true},
      {"  5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\n", true},  // the text rule applies
      {"0x0000000000000000000000000000000000000000", true},     // no letters at all
      {"0x000000000000000000000000000000000000dEaD", true},
      // One letter's case changed, or a mixed case that is no checksum at all.
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", false},
      {"0xFB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", false},
      {"0xdbF03B407c01E7cD3CBea99509d93f8DDDc8C6FB", false},
      {"0xd1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb", false},
      {"0x5AAEB6053f3e94c9b9a09f33669435e7ef1beaed", false},
      {"0x000000000000000000000000000000000000DeAd", false},
      // No address.
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checksum_case_ok(c.text), c.ok) << c.text;
}

TEST(HexBytes, ZeroXRuleAndErrors) {
  EXPECT_EQ(hex_0x(std::span<const uint8_t>{}), "0x");
  EXPECT_EQ(hex_0x(Bytes{0x00, 0xff}), "0x00ff");
  // No digits at all is a valid, empty byte string rather than an error, with or without the
  // prefix and surrounding blanks.
  for (std::string empty : {"", "0x", "  0x \n"}) {
    auto b = parse_hex_bytes(empty);
    ASSERT_TRUE(b) << empty;
    EXPECT_TRUE(b->empty());
  }
  EXPECT_EQ(parse_hex_bytes("0xABcd").value(), (Bytes{0xab, 0xcd}));
  EXPECT_EQ(parse_hex_bytes("0x0x01").value(), (Bytes{0x01}));
  // An odd digit count, a non-hex letter, an upper-case prefix and an inner blank are all refused
  // with the same error text, "rpc".
  for (std::string bad : {"0x1", "0xabc", "0xzz", "0X00", "0x00 11"}) {
    auto b = parse_hex_bytes(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(wallet_error_text(b.error()), "rpc");
  }
}

// A selector is the first four bytes of the Keccak-256 hash of the signature text. The text is not
// normalized, so one blank after the comma gives another selector. The u32 form is big-endian:
// bytes a9 05 9c bb become 0xa9059cbb.
TEST(AbiSelector, HashesTheSignatureAsWritten) {
  EXPECT_EQ(abi_selector_u32("transfer(address,uint256)"), 0xa9059cbbu);
  auto s = abi_selector("transfer(address,uint256)");
  EXPECT_EQ(hex_0x(s), "0xa9059cbb");
  EXPECT_NE(abi_selector_u32("transfer(address, uint256)"), 0xa9059cbbu);
  EXPECT_EQ(abi_selector_u32("Error(string)"), 0x08c379a0u);
}

TEST(JournalPath, LivesInTheDataFolder) {
  testkit::TempDataDir d;
  EXPECT_EQ(journal_path(), d.data() / "transactions.json");
  ::setenv("LOCALAPPDATA", "", 1);
  // The same call now gives a different, relative path, so journal_path() has to consult the
  // environment on each call instead of keeping its first answer.
  EXPECT_EQ(journal_path(), std::filesystem::path("ombrix") / "transactions.json");
}
