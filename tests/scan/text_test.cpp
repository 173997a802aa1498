// The pure text helpers of the explorer: amount texts, the index readers, the paging cursor's
// query text, the "/scan/api/" grammar and its percent codec, the search classifier and the
// address bar's test, and the RPC value helpers.
#include <gtest/gtest.h>

#include "core/json.h"
#include "rhc/index/client.h"
#include "rhc/index/read.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"

using namespace ombrix;
using namespace ombrix::rhc;
using core::json;

namespace {

// The text is trimmed and loses a leading plus and zeros, then its last digits become the
// fraction: "000120" at 2 decimals is 120, so 1.20, shown as 1.2. Text that is no uint256 comes
// back without the unit, so "12 ETH" doesn't gain a second one. 10^78 is above 2^256 and stays
// ungrouped, and a 101-character text is cut to 80 characters and an ellipsis.
TEST(UnitsText, RendersBaseUnitsExactly) {
  struct Case {
    std::string raw;
    unsigned decimals;
    std::string unit, want;
  } cases[] = {
      {"15" + std::string(17, '0'), 18, "ETH", "1.5 ETH"},
      {"1234567", 6, "USDG", "1.234567 USDG"},
      {"1000000", 6, "", "1"},
      {"1", 18, "ETH", "0.000000000000000001 ETH"},  // a non-zero amount never reads as 0
      {"123456789", 18, "", "0.000000000123456789"},
      {"1234567", 3, "", "1,234.567"},
      {"  42  ", 0, "", "42"},
      {"+42", 0, "", "42"},
      {"12 ETH", 0, "USDG", "12 ETH"},
      {"", 18, "ETH", "0 ETH"},
      {"0", 6, "", "0"},
      {"000", 6, "X", "0 X"},
      // Not a decimal uint256: as the explorer wrote it, never a zero it did not say.
      {"-5", 0, "", "-5"},
      {"1.5", 1, "", "1.5"},
      {"abc", 2, "X", "abc"},
      {"1" + std::string(78, '0'), 0, "", "1" + std::string(78, '0')},
      {std::string(100, '9') + "x", 0, "", std::string(80, '9') + "\u2026"},
      {"1999999999", 9, "GWEI", "1.999999999 GWEI"},  // every digit, never cut
      {"000120", 2, "", "1.2"},
      {"123456789012345678901234567890", 0, "", "123,456,789,012,345,678,901,234,567,890"},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639935", 18, "",
       "115,792,089,237,316,195,423,570,985,008,687,907,853,269,984,665,640,564,039,457.584007913129639935"},
  };
  for (const auto& c : cases) EXPECT_EQ(index::units_text(c.raw, c.decimals, c.unit), c.want) << c.raw;
  EXPECT_EQ(index::group_thousands("123"), "123");
  EXPECT_EQ(index::group_thousands("1234567"), "1,234,567");
}

TEST(IndexReaders, NumbersTimesAndReferences) {
  // Numbers and texts follow different rules. The number -3 is clamped to 0, 1.9 is truncated and
  // 1e30 saturates, but the texts "-1" and "18446744073709551616" give no value. Text isn't
  // trimmed, so "17 " is refused too.
  struct U64 {
    json v;
    std::optional<uint64_t> want;
  } u64s[] = {
      {"+17", 17},         {"17 ", std::nullopt}, {1.9, 1},  {-3, 0},
      {"18446744073709551616", std::nullopt},     {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},  {"+", std::nullopt},   {"-1", std::nullopt},
      {1e30, UINT64_MAX},  {nullptr, std::nullopt}, {true, std::nullopt}, {json::array(), std::nullopt},
  };
  for (const auto& c : u64s) EXPECT_EQ(index::index_u64(c.v), c.want) << c.v.dump();

  // Offsets are applied to reach UTC: 20:00 at -04:00 on 1 January is midnight on 2 January, 86400
  // seconds. Zero stands for no usable time, which covers dates before 1970, 30 February and a
  // text without a zone. A fractional number also gives 0 and is not truncated as index_u64 would
  // do.
  struct Time {
    json v;
    uint64_t want;
  } times[] = {
      {"86400", 86400},
      {"1970-01-02T00:00:00Z", 86400},
      {"1970-01-02T02:00:00+02:00", 86400},
      {"1970-01-01T20:00:00-04:00", 86400},
      {"1970-01-02 00:00:00.999Z", 86400},
      {"1969-12-31T23:59:59Z", 0},
      {86400.5, 0},
      {-5, 0},
      {"2024-02-30T00:00:00Z", 0},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2024-02-29T00:00:00", 0},
      {"yesterday", 0},
      {true, 0},
  };
  for (const auto& c : times) EXPECT_EQ(index::index_time(&c.v), c.want) << c.v.dump();
  // A null pointer stands for an absent member.
  EXPECT_EQ(index::index_time(nullptr), 0u);

  // The readers take pointers, so each value needs a variable to point at.
  json null = nullptr, hex = "0x10", obj_num = {{"hash", 5}}, obj_text = {{"hash", "0xab"}}, neg = -12, fl = 2.5;
  EXPECT_EQ(index::index_num_text(&null), "0");
  EXPECT_EQ(index::index_num_text(nullptr), "0");
  EXPECT_EQ(index::index_num_text(&hex), "0x10");
  EXPECT_EQ(index::index_num_text(&neg), "-12");
  EXPECT_EQ(index::index_num_text(&fl), "2.5");
  // An object counts as a reference when its hash is text; a numeric hash gives empty text.
  EXPECT_EQ(index::index_ref_text(&obj_num), "");
  EXPECT_EQ(index::index_ref_text(&obj_text), "0xab");
  EXPECT_EQ(index::index_ref_text(&hex), "0x10");
}

TEST(CursorQuery, NameOrderSkippedMembersAndPlainQueries) {
  // A cursor that is a JSON object is written as a query in name order, whatever order it came in.
  // Null, array and object members are skipped, and so is the name "d-e". Any other cursor must
  // already be query text, and one bad character such as a space or slash discards it whole.
  struct Case {
    std::optional<std::string> cursor;
    std::string want;
  } cases[] = {
      {std::nullopt, ""},
      {"   ", ""},
      {R"({"index":7,"hash":"0xab","block_number":123})", "block_number=123&hash=0xab&index=7"},
      {R"({"a":null,"b":[1],"c":{},"d-e":1,"f":true,"g":false})", "f=true&g=false"},
      {R"({"q":"a b/c"})", "q=a%20b%2Fc"},
      {R"({"x":1.5})", "x=1.5"},
      {"block_number=5&index=2", "block_number=5&index=2"},
      {"a b", ""},
      {"a/b", ""},
      {"[1,2]", ""},  // JSON but not an object, and "[" is not a query character
      {"12", "12"},   // JSON but not an object: taken as a query text
  };
  for (const auto& c : cases) EXPECT_EQ(index::cursor_query(c.cursor), c.want) << c.cursor.value_or("<none>");
  const std::string cursor = R"({"block_number":123,"index":7,"hash":"0xab"})";
  // The cursor is joined with "?" or, when the path already has a query, with "&". A refused
  // cursor leaves the path as it was.
  EXPECT_EQ(index::index_cursor_path("/transactions", cursor), "/transactions?block_number=123&hash=0xab&index=7");
  EXPECT_EQ(index::index_cursor_path("/blocks?type=block", cursor), "/blocks?type=block&block_number=123&hash=0xab&index=7");
  EXPECT_EQ(index::index_cursor_path("/blocks?type=block", "a/b"), "/blocks?type=block");
}

TEST(ScanRequest, GrammarOfPathSegmentsKeyWordsAndQueries) {
  // Mixed case shows that the hash is passed on as written.
  const std::string h = "0xABcd" + std::string(60, '1');
  const std::string a = "0x" + std::string(40, 'a'), b = "0x" + std::string(40, 'b');
  // The expected order is key words from the path, then the given query, then the main value under
  // a name chosen by kind: h, a, id or q. A value already in the query wins, so "h=0xfeed" keeps
  // the path's hash out. A second "tab" and a key word without a value are dropped, and "txs"
  // takes no main value.
  struct Case {
    std::string path, query, kind, want;
  } cases[] = {
      {"tx/" + h, "", "tx", "h=" + h},
      {"/addr/" + a + "/tab/tokens/", "", "addr", "tab=tokens&a=" + a},
      {"addr/" + a + "/" + b, "", "addr", "a=" + a},
      {"addr/" + a + "/tab", "", "addr", "a=" + a},
      {"addr/" + a + "/TAB/xfers", "", "addr", "tab=xfers&a=" + a},
      {"addr/" + a + "/tab/x/tab/y", "", "addr", "tab=x&a=" + a},
      {"tx/" + h, "h=0xfeed", "tx", "h=0xfeed"},
      {"txs/5", "", "txs", ""},
      {"", "", "", ""},
      {"///", "", "", ""},
      {"%74x/1", "", "tx", "h=1"},
      {"block/12/page/3", "", "block", "page=3&id=12"},
      {"block/12?page=2", "", "block", "page=2&id=12"},
      {"block/12/?page=4", "x=1", "block", "page=4&x=1&id=12"},
      {"whatever/abc", "", "whatever", "id=abc"},
      {"search/a%20b", "", "search", "q=a%20b"},
      // A "%2F" in a cursor segment stays one segment and is encoded again as one value.
      {"addr/" + a + "/cursor/%7B%22k%22%3A%22x%2Fy%22%7D", "", "addr",
       "cursor=%7B%22k%22%3A%22x%2Fy%22%7D&a=" + a},
  };
  for (const auto& c : cases) {
    auto r = scan::scan_request(c.path, c.query);
    EXPECT_EQ(r.kind, c.kind) << c.path;
    EXPECT_EQ(r.query, c.want) << c.path;
  }
  // An empty value is passed over in favour of a later one with the same name.
  EXPECT_EQ(scan::query_param("h=&h=0x12", "h"), "0x12");
  EXPECT_EQ(scan::query_param("a=1&b=x%2Fy", "b"), "x/y");
  // A name without "=" has no value, and names are matched with their case.
  EXPECT_EQ(scan::query_param("a", "a"), std::nullopt);
  EXPECT_EQ(scan::query_param("A=1", "a"), std::nullopt);
}

TEST(PercentCodec, DecodesMalformedEscapesAndRoundTrips) {
  // A complete escape with bad digits becomes "?", while one cut short by the end of the text
  // stays as written. A sign is accepted as in number parsing, so "%+7" is the byte 7.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"%74x", "tx"}, {"a+b", "a b"},  {"%20", " "}, {"%zz", "?"}, {"%4", "%4"},
      {"%", "%"},     {"%+7", "\x07"}, {"x%2Fy", "x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::query_decode(c.in), c.want) << c.in;
  // Two bytes that are not UTF-8 on their own decode to a zero byte.
  EXPECT_EQ(core::query_decode("%\xC3\xA9"), "?");  // é is UTF-8 but not hex
  EXPECT_EQ(core::query_decode(std::string("%\xC3") + "A"), std::string(1, '\0'));
  // The last two bytes are one UTF-8 character. It is encoded byte by byte, and decoding has to
  // join the bytes again.
  const std::string text = "a b/c\xC3\xA9";
  EXPECT_EQ(scan::percent_encode(text), "a%20b%2Fc%C3%A9");
  EXPECT_EQ(core::query_decode(scan::percent_encode(text)), text);
  EXPECT_EQ(scan::percent_encode("AZaz09-._~"), "AZaz09-._~");
}

TEST(ClassifyQuery, PrefixesShortcutsHashesAddressesAndBlocks) {
  using K = scan::SearchQuery::Kind;
  const std::string usdg = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
  // Prefixes are stripped repeatedly and must be lower case, while the usdg shortcut ignores case.
  // An address needs exactly 40 hex digits and a hash 64; one digit more or less makes it plain
  // text. A block number must fit in 64 bits and carry no sign or comma.
  struct Case {
    std::string text;
    K kind;
    uint64_t block;
    std::string payload;
  } cases[] = {
      {"block:block:12", K::Block, 12, ""},
      {"blk #7", K::Block, 7, ""},
      {"scan:##9", K::Block, 9, ""},
      {"scan: #9", K::Text, 0, ""},  // "#" is removed only where the prefixes ended
      {"Block:12", K::Text, 0, ""},
      {"#", K::Text, 0, ""},
      {"   ", K::Text, 0, ""},
      {"usdg", K::Addr, 0, usdg},
      {"USDG", K::Addr, 0, usdg},
      {"$Usdg", K::Addr, 0, usdg},
      {"  usdg  ", K::Addr, 0, usdg},
      {"usdgx", K::Text, 0, ""},
      {"0X" + std::string(40, 'A'), K::Addr, 0, "0x" + std::string(40, 'a')},
      {"0x" + std::string(64, 'F'), K::Hash, 0, "0x" + std::string(64, 'f')},
      {"0x" + std::string(63, 'a'), K::Text, 0, ""},
      {"0x" + std::string(65, 'a'), K::Text, 0, ""},
      {"0x" + std::string(63, 'a') + "g", K::Text, 0, ""},
      {"18446744073709551615", K::Block, UINT64_MAX, ""},
      {"18446744073709551616", K::Text, 0, ""},
      {"+12", K::Text, 0, ""},
      {"-1", K::Text, 0, ""},
      {"0012", K::Block, 12, ""},
      {"1,000", K::Text, 0, ""},
  };
  for (const auto& c : cases) {
    auto q = scan::classify_query(c.text);
    EXPECT_EQ(q.kind, c.kind) << c.text;
    // The payload is compared for the kinds that carry one; for plain text the kind alone is
    // checked.
    if (c.kind == K::Block) { EXPECT_EQ(q.block, c.block) << c.text; }
    if (c.kind == K::Addr || c.kind == K::Hash) { EXPECT_EQ(q.text, c.payload) << c.text; }
  }
}

TEST(IsScanQuery, HoodNamesAndClassifiedTexts) {
  // A name must have something before ".hood", and its case doesn't matter. A leading "@" is
  // accepted there but stops an address from counting as a scan query.
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"@DEMO.HOOD", true},
      {"@.hood", false},
      {"a.hood", true},
      {"12", true},
      {"  usdg ", true},
      {"block 5", true},
      {"@0x" + std::string(40, 'a'), false},
      {"0x" + std::string(40, 'a'), true},
      {"hello", false},
      {"example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::is_scan_query(c.text), c.want) << c.text;
}

TEST(RpcValueHelpers, WordsHexTextsAndAmounts) {
  // An address fills the last 40 digits of a 64-digit word, so the first 24 are cut off and the
  // rest lowered.
  EXPECT_EQ(scan::word_address("0x" + std::string(24, '0') + std::string(40, 'A')), "0x" + std::string(40, 'a'));
  // A text shorter than an address is kept whole, and a doubled prefix is reduced to one.
  EXPECT_EQ(scan::word_address("0xABC"), "0xabc");
  EXPECT_EQ(scan::word_address("0x0x12"), "0x12");

  // Unreadable text gives 0 here, not an error. 33 hex digits need 132 bits, so that value
  // saturates at the 128-bit maximum.
  struct Hex {
    std::string text;
    core::u128 want;
  } hexes[] = {
      {" 0x1f ", 31}, {"0x", 0}, {"0x+", 0}, {"0xzz", 0}, {"0X0x10", 0},
      {"0x" + std::string(33, 'f'), core::U128_MAX}, {"0x+a", 10}, {"", 0},
  };
  for (const auto& c : hexes) EXPECT_TRUE(scan::hex_text_u128(c.text) == c.want) << c.text;

  const core::u128 e18 = core::u128(1000000000000000000ull);
  struct Amount {
    core::u128 amount;
    unsigned decimals;
    std::string unit, want;
  } amounts[] = {
      {0, 18, "ETH", "0 ETH"},
      {e18 * 3 / 2, 18, "ETH", "1.5 ETH"},
      {1234567, 0, "", "1,234,567"},
      {123456789, 6, "USDG", "123.456789 USDG"},
      // Exact: no digit that makes an amount non-zero is cut.
      {core::u128(1234567900000000000ull), 18, "", "1.2345679"},
      {1, 18, "ETH", "0.000000000000000001 ETH"},
      {10000001, 7, "", "1.0000001"},
      {147000, 18, "ETH", "0.000000000000147 ETH"},
      {5, 0, "X", "5 X"},
  };
  for (const auto& c : amounts) EXPECT_EQ(scan::amount_text(c.amount, c.decimals, c.unit), c.want) << c.want;

  // Whole words to decimal digits: every one of 256 bits, nothing for a wider or unreadable text.
  struct Word {
    std::string text;
    std::optional<std::string> want;
  } words[] = {
      {"0x", "0"},
      {" 0x00ff ", "255"},
      {"0x+10", "16"},
      {"0x1" + std::string(32, '0'), "340282366920938463463374607431768211456"},
      {"0x" + std::string(64, 'f'),
       "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
      {"0x" + std::string(30, '0') + std::string(64, 'f'),
       "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
      {"0x1" + std::string(64, '0'), std::nullopt},
      {"0xzz", std::nullopt},
      {"0x-1", std::nullopt},
  };
  for (const auto& c : words) EXPECT_EQ(scan::hex_word_digits(c.text), c.want) << c.text;
  // The amount is 2^128 + 5, too wide for a u128, so the digits must be scaled as text to keep the
  // final 5.
  EXPECT_EQ(scan::digits_amount_text("340282366920938463463374607431768211461", 18, "TK"),
            "340,282,366,920,938,463,463.374607431768211461 TK");
  // Leading zeros don't count as digits: 5 / 10^2 = 0.05.
  EXPECT_EQ(scan::digits_amount_text("0005", 2, ""), "0.05");
  // 0x3b9ae558 is 1000007000, and divided by 10^9 it gives 1.000007.
  EXPECT_EQ(scan::price_gwei_text("0x3b9ae558"), "1.000007 GWEI");
  EXPECT_EQ(scan::price_gwei_text("0x7"), "0.000000007 GWEI");
  // A null price shows as a dash, which keeps an unknown price apart from a zero one.
  EXPECT_EQ(scan::price_gwei_text(nullptr), "\u2014");
}

}  // namespace
