// Small text helpers that read outside text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/digest.h"
#include "core/text.h"
#include "core/u128.h"

namespace ombrix::core {
namespace {

TEST(DecimalNumber, PlainDecimalNotationOnly) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},        {"-0.5", -0.5},    {"+3", 3},         {".25", 0.25},     {"2.", 2},
      {"1e-3", 0.001},   {"1E+2", 100},     {"0", 0},          {"", std::nullopt}, {"-", std::nullopt},
      {".", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
      {"nan", std::nullopt}, {"infinity", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"1,5", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt}, {"--1", std::nullopt},
      {"1e400", std::nullopt}, {"12abc", std::nullopt},
  };
  for (auto [text, want] : cases) EXPECT_EQ(decimal_number(text), want) << '"' << text << '"';
}

// Hex read from outside: two digits a byte, either case, nothing else at all.
TEST(HexBytes, EvenDigitsOfEitherCaseOnly) {
  const std::pair<const char*, std::optional<std::vector<uint8_t>>> cases[] = {
      {"", std::vector<uint8_t>{}},
      {"00ff", std::vector<uint8_t>{0x00, 0xff}},
      {"AbCd", std::vector<uint8_t>{0xab, 0xcd}},
      {"0a1B", std::vector<uint8_t>{0x0a, 0x1b}},
      {"abc", std::nullopt},   // odd count
      {"0x12", std::nullopt},  // no prefix is read here
      {"1g", std::nullopt},    {"g1", std::nullopt}, {" 12", std::nullopt}, {"12 ", std::nullopt},
      {"+1", std::nullopt},    {"/0", std::nullopt}, {":0", std::nullopt},  {"@0", std::nullopt},
      {"`0", std::nullopt},    {"G0", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(hex_bytes(text), want) << '"' << text << '"';
  EXPECT_TRUE(all_hex_digits("0123456789abcdefABCDEF"));
  EXPECT_FALSE(all_hex_digits("12x4"));
  EXPECT_FALSE(all_hex_digits(std::string("1\0", 2)));
  // A key or a signature of a known size: any other length is refused, not cut or padded.
  EXPECT_EQ(hex_bytes("00ff", 2), (std::vector<uint8_t>{0x00, 0xff}));
  for (size_t size : {0, 1, 3}) EXPECT_EQ(hex_bytes("00ff", size), std::nullopt) << size;
  EXPECT_EQ(hex_bytes("00f", 2), std::nullopt);
  EXPECT_EQ(hex_bytes("00fg", 2), std::nullopt);
}

TEST(TrimBytes, OnlyTheGivenBytesAtTheEnds) {
  const struct {
    const char* text;
    std::string_view set;
    const char* want;
  } cases[] = {
      {" \t a b \t ", " \t", "a b"}, {"\n a \n", " \t", "\n a \n"}, {"\v\f\r\n a\tb \r", kAsciiSpace, "a\tb"},
      {"   ", " ", ""},               {"", " ", ""},                 {"x", "", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_bytes(c.text, c.set), c.want) << '"' << c.text << '"';
  EXPECT_FALSE(is_ascii_space('\0'));
  EXPECT_TRUE(is_ascii_space('\v'));
  EXPECT_EQ(ascii_upper("0xAbc-\xc3\xa9z"), "0XABC-\xc3\xa9Z");
}

// The test vectors of RFC 4648, and bytes that are no text.
TEST(Base64, StandardAlphabetWithPadding) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(base64(bytes), want) << want;
}

TEST(SatAdd, StopsAtTheLargestValue) {
  EXPECT_EQ(sat_add_u64(1, 2), 3u);
  EXPECT_EQ(sat_add_u64(UINT64_MAX - 1, 1), UINT64_MAX);
  EXPECT_EQ(sat_add_u64(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(sat_add_u64(UINT64_MAX - 5, UINT64_MAX - 5), UINT64_MAX);
}

// White_Space at either end, in its own UTF-8 forms only: text typed or pasted around an address
// or an amount.
TEST(TrimSpace, UnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n\v\fx\f\v\n\r\t ", "x"},
      {"\xC2\xA0x\xC2\x85", "x"},                              // NBSP, NEL
      {"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE3\x80\x80", "x"},  // U+1680, U+2000, U+200A, U+3000
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2028, U+2029, U+202F, U+205F
      {"a b", "a b"},
      {"  ", ""},
      {"", ""},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is no White_Space
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},              // an overlong space is no space
      {"\xE0\x80\xA0x\xF0\x80\x80\xA0", "\xE0\x80\xA0x\xF0\x80\x80\xA0"},
      {"x\xA0", "x\xA0"},                                      // a stray continuation byte stays
      {"x\xC3\xA9 ", "x\xC3\xA9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_space(in), want) << in;
}

}  // namespace
}  // namespace ombrix::core

// What a question shows of an outside text: nothing in it can hide, turn or push away the rest.
TEST(PromptField, InvisibleAndDirectionCharactersAreShownEscapedControlsAsBlanks) {
  struct Case { std::string in, out; } cases[] = {
      {"a\nb\tc\x7f" "d", "a b c d"},
      {"al\u2028ice\u2029", "al ice "},                                  // line and paragraph separators
      {"(alice\u202E)dooh.", "(alice<U+202E>)dooh."},                   // right-to-left override
      {"a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff", "a<U+200B>b<U+200C>c<U+200D>d<U+200E>e<U+200F>f"},
      {"x\u061Cy\u2060z\u2064w\uFEFF", "x<U+061C>y<U+2060>z<U+2064>w<U+FEFF>"},
      {"\u2066i\u2069\u202Ae\u202C", "<U+2066>i<U+2069><U+202A>e<U+202C>"},
      {"so\u00ADft", "so<U+00AD>ft"},
      {"\xC2\x85next", " next"},                                          // C1 line break
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},            // ordinary text stays
  };
  for (const auto& c : cases) EXPECT_EQ(ombrix::core::prompt_field(c.in), c.out) << c.in;
  // The cap counts what is shown: an escape by its length, and never cut through.
  EXPECT_EQ(ombrix::core::prompt_field(std::string(10, 'x'), 5), "xx\xE2\x80\xA6xx");
  EXPECT_EQ(ombrix::core::prompt_field("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
  std::string many;
  for (int i = 0; i < 500; ++i) many += "\u200B";
  const std::string shown = ombrix::core::prompt_field(many, 96);
  EXPECT_LE(shown.size(), 95u + 3u) << shown;  // the ellipsis is three bytes for one character
  EXPECT_TRUE(shown.starts_with("<U+200B>")) << shown;
  EXPECT_NE(shown.find(">\xE2\x80\xA6<"), std::string::npos) << shown;  // whole escapes either side
  EXPECT_TRUE(shown.ends_with("<U+200B>")) << shown;
  std::string seps;
  for (int i = 0; i < 60; ++i) seps += "\u2028";
  EXPECT_EQ(ombrix::core::prompt_field("a" + seps + "b").find('\n'), std::string::npos);
  EXPECT_EQ(ombrix::core::prompt_field(std::string(4000, 'n')).size(), 95u + 3u);
}
