// What the differential test against Node cannot show: byte input that is not UTF-8, the
// record's own fields (absent versus empty parts), the host parser on its own, and URLs that
// callers edit and serialise again. Everything else is compared with Node in tests/url.
#include <gtest/gtest.h>

#include "core/url.h"

using namespace ombrix::core;

TEST(Url, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  struct Case {
    std::string input, href;
  };
  const Case cases[] = {
      {"http://h/\xff", "http://h/%EF%BF%BD"},
      {"http://h/?\xc3", "http://h/?%EF%BF%BD"},
      {"http://h/#\xe2\x82", "http://h/#%EF%BF%BD"},
      // One replacement per maximal invalid subsequence: a truncated three-byte sequence before
      // an ASCII letter, and an encoded surrogate (three bytes, none starting a valid sequence).
      {"http://h/\xe2\x82" "A", "http://h/%EF%BF%BDA"},
      {"http://h/\xed\xa0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"sc:\xf0\x9f\x98", "sc:%EF%BF%BD"},
      {"http://u\xfe@h/", "http://u%EF%BF%BD@h/"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(href(*u), c.href) << c.input;
  }
  // A replacement character is not allowed in a domain.
  EXPECT_FALSE(parse_url("http://a\xff.com/"));
  EXPECT_FALSE(parse_url("http://a%ff.com/"));
}

TEST(Url, EmbeddedNulIsPartOfTheInput) {
  using namespace std::string_literals;
  EXPECT_FALSE(parse_url("http://a\0b/"s));
  auto u = parse_url("http://h/a\0b"s);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->path, "/a%00b");
}

TEST(Url, RecordTellsAbsentPartsFromEmptyOnes) {
  auto a = parse_url("http://h/p");
  auto b = parse_url("http://h/p?#");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->query);
  EXPECT_FALSE(a->fragment);
  EXPECT_EQ(b->query, "");
  EXPECT_EQ(b->fragment, "");
  EXPECT_EQ(search(*b), "");  // the getters cannot tell them apart, href can
  EXPECT_EQ(href(*b), "http://h/p?#");

  auto opaque = parse_url("mailto:a@b.example?subject=x");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_FALSE(opaque->host);
  EXPECT_EQ(opaque->path, "a@b.example");

  auto empty_host = parse_url("sc://");
  ASSERT_TRUE(empty_host);
  EXPECT_EQ(empty_host->host, "");
  EXPECT_EQ(empty_host->path, "");

  auto port = parse_url("https://h:443/");
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->port);
  EXPECT_EQ(parse_url("https://h:8443/")->port, 8443);
}

TEST(Url, StringBaseThatDoesNotParseGivesNothing) {
  EXPECT_FALSE(parse_url("x", std::string_view("not a url")));
  EXPECT_FALSE(parse_url("http://h/", std::string_view("")));
  EXPECT_EQ(href(*parse_url("../c?d", std::string_view("https://h/a/b/"))), "https://h/a/c?d");
}

TEST(Url, EditedRecordSerialisesAndReadsBack) {
  // Removing the fragment and the query, and replacing the query by form pairs, as link
  // cleaning does.
  auto u = parse_url("https://shop.example/item?utm_source=x&id=7#reviews");
  ASSERT_TRUE(u);
  EXPECT_EQ(href(*u, /*exclude_fragment=*/true), "https://shop.example/item?utm_source=x&id=7");
  u->fragment.reset();
  u->query = form_urlencoded_serialize({{"id", "7"}, {"q", "a b&c"}});
  EXPECT_EQ(href(*u), "https://shop.example/item?id=7&q=a+b%26c");
  u->query.reset();
  EXPECT_EQ(href(*u), "https://shop.example/item");
  auto again = parse_url(href(*u));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *u);

  // An opaque path's space before the query or fragment survives their removal.
  for (const char* text : {"mailto:a ?subject=x", "sc:a  #f"}) {
    auto opaque = parse_url(text);
    ASSERT_TRUE(opaque) << text;
    opaque->query.reset();
    opaque->fragment.reset();
    auto back = parse_url(href(*opaque));
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, *opaque) << href(*opaque);
  }
}

TEST(Url, HostParserAlone) {
  struct Case {
    std::string input;
    bool special;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"EXAMPLE.com", true, "example.com"},
      {"bücher.example", true, "xn--bcher-kva.example"},
      {"0x7f.1", true, "127.0.0.1"},
      {"[0:0::1]", true, "[::1]"},
      {"[::1", true, std::nullopt},
      {"", true, std::nullopt},
      {"a b", true, std::nullopt},
      {"1.2.3.4.5", true, std::nullopt},
      {"EXAMPLE.com", false, "EXAMPLE.com"},
      {"0x7f.1", false, "0x7f.1"},
      // Today's UTS #46 table where ICU's data is older: Georgian capitals map to the small
      // letters, a compatibility ideograph to its unified form, U+1E9E to U+00DF.
      {"\u10a0.ge", true, "xn--rkj.ge"},
      {"\U0002F868.com", true, "xn--snl.com"},
      {"\u1e9e.de", true, "xn--zca.de"},
      // A-labels next to a non-ASCII label must be valid; alone in ASCII they are kept.
      {"xn--a.\u00fc", true, std::nullopt},
      {"xn--ss-.\u00fc", true, std::nullopt},
      {"xn--xn--tda-.\u00fc", true, std::nullopt},
      {"xn--a.example", true, "xn--a.example"},
      // The hyphen and length checks are off.
      {"-\u00fc-.com", true, "xn-----xka.com"},
      {"bücher", false, "b%C3%BCcher"},
      {"", false, ""},
      {"a b", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_host(c.input, c.special), c.host) << c.input;
}

TEST(Url, OverlongNonAsciiLabelIsRefused) {
  // Punycode's work grows with a label's length: a non-ASCII label past 16 KiB is refused, the
  // same length in ASCII is kept (no Punycode is involved).
  std::string label;
  while (label.size() <= 16384) label += "\u00fc";
  EXPECT_FALSE(parse_host(label + ".com"));
  EXPECT_TRUE(parse_host(std::string(20000, 'a') + ".com"));
}

TEST(Url, FormEncodingOfBytesThatAreNotUtf8) {
  EXPECT_EQ(form_urlencoded_serialize({{"a\xff", "\xc3"}}), "a%EF%BF%BD=%EF%BF%BD");
  auto pairs = form_urlencoded_parse("k=\xff&\xe2\x82=v");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>("k", "\xef\xbf\xbd")));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>("\xef\xbf\xbd", "v")));
}

TEST(Url, PercentDecodeKeepsBadEscapes) {
  EXPECT_EQ(percent_decode("%41%4a%4A%"), "AJJ%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(Url, DefaultPortsAndSpecialSchemes) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_FALSE(default_port("file"));
  EXPECT_FALSE(default_port("gopher"));
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("HTTP"));  // schemes in the record are lower case
}
