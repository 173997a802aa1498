// The floor board's link cleaning and the listing board's meta text.
#include <gtest/gtest.h>

#include "econ/links.h"

using namespace ombrix;
using namespace ombrix::econ;

// Runs links and link metadata through the two boards' cleaners and compares the exact text that
// comes out, or the refusal. The floor board's cleaner rewrites its input into one canonical form,
// while the listing board's cleaner trims it and otherwise keeps it as typed. quzlist_build_meta
// turns JSON with several accepted key names into a compact object with one-letter keys, and
// quzlist_parse_links reads that object back. Separate tests pin the length limits and the round
// trip between those two.
TEST(BoardLinks, CleanUrl) {
  struct {
    // A handle is lowercased and may have up to 32 characters after the @; the two long rows have
    // 32 and 33. Text without a scheme gets https, so word:colon fails on a port that is not a
    // number, while localhost:8080 parses.
    const char* in;
    const char* want;  // nullptr: refused with NeedUrl
  } cases[] = {
      {"", nullptr},
      {" \t\u00a0 ", nullptr},
      {"@Foo", "@foo"},
      {" @Foo ", "@foo"},
      {"@@foo", "@foo"},
      {"@ @foo", "@foo"},
      {"@", nullptr},
      {"@a-b", nullptr},
      {"@abcdefghijabcdefghijabcdefghij12", "@abcdefghijabcdefghijabcdefghij12"},
      {"@abcdefghijabcdefghijabcdefghij123", nullptr},
      {"@f.o_o9", "@f.o_o9"},
      {"example.com", "https://example.com"},
      {"WWW.Example.com/a", "https://example.com/a"},
      {"http://wWw.example.com", "http://example.com"},
      {"https://www.www.example.com", "https://www.example.com"},
      {"example.com/?next=https://a.b", nullptr},
      {"example.com/?next=https%3A%2F%2Fa.b", "https://example.com/?next=https%3A%2F%2Fa.b"},
      {"https://example.com/", "https://example.com"},
      {"https://example.com/a/", "https://example.com/a/"},
      {"https://example.com/?utm_source=x&UTM_Medium=y&fbclid=1", "https://example.com"},
      {"https://example.com/p?b=2&utm_x=1&a=1", "https://example.com/p?b=2&a=1"},
      {"https://example.com/p?flag", "https://example.com/p?flag="},
      {"https://example.com/p?q=a+b", "https://example.com/p?q=a+b"},
      {"https://example.com/p?q=a%20b~", "https://example.com/p?q=a+b%7E"},
      {"https://example.com/p#frag", "https://example.com/p"},
      {"https://example.com/?s=shoes&si=1&ref=home", "https://example.com"},
      {"ftp://example.com", nullptr},
      {"javascript:alert(1)", nullptr},
      {"javascript://example.com/%0aalert(1)", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"ombrix://wallet", nullptr},
      {"localhost:8080", "https://localhost:8080"},
      {"mailto:me@example.com", "https://mailto:me@example.com"},
      {"word:colon", nullptr},
      {"https://example.com:443/x", "https://example.com/x"},
      {"HTTPS://EXAMPLE.COM", "https://example.com"},
      {"https://bücher.de", "https://xn--bcher-kva.de"},
      {"https://www./x", "https://www./x"},
  };
  for (const auto& c : cases) {
    auto got = outbid_clean_url(c.in);
    if (!c.want) {
      EXPECT_FALSE(got) << c.in << " -> " << (got ? *got : "");
      // EXPECT_FALSE does not stop the test, so error() is read only when there is one.
      if (!got) { EXPECT_EQ(got.error().kind, EconErrorKind::NeedUrl) << c.in; }
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(BoardLinks, CleanedLinkOf256BytesPassesAnd257IsRefused) {
  const std::string head = "https://example.com/";
  // The head is 20 bytes, so 236 letters follow. The path has no final slash, query or capital, so
  // cleaning leaves the text unchanged and the limit is met by the input itself.
  std::string ok = head + std::string(256 - head.size(), 'a');
  ASSERT_EQ(ok.size(), 256u);
  EXPECT_EQ(outbid_clean_url(ok).value_or(""), ok);
  EXPECT_FALSE(outbid_clean_url(ok + "a"));
}

TEST(BoardLinks, KeptPairsAreDecodedAndKeepTheirOrderAndCase) {
  using P = std::pair<std::string, std::string>;
  // Names are decoded before they are compared, so %75tm_term is dropped as utm_term, and case is
  // ignored, so MC_CID goes too. The split is at the first equals sign, which leaves a with "A
  // b=c"; the empty piece between the two ampersands is skipped, and the invalid byte %ff becomes
  // U+FFFD.
  auto kept = outbid_kept_pairs("Z=1&&utm_=x&MC_CID=2&a=%41+b=c&x&ref_src=t&%75tm_term=1&bad=%ff");
  EXPECT_EQ(kept, (std::vector<P>{{"Z", "1"}, {"a", "A b=c"}, {"x", ""}, {"bad", "\xEF\xBF\xBD"}}));
}

TEST(ListingLinks, CleanLink) {
  struct {
    const char* in;
    // With web set, a scheme other than http or https is refused; without it ftp passes, but
    // javascript is refused either way and in any letter case. Blank text is accepted as an empty
    // link, unlike on the floor board.
    bool web;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"  ", true, ""},
      {" https://Site.io ", true, "https://Site.io"},
      {"site.io/path", true, "site.io/path"},
      {"JavaScript:alert(1)", true, nullptr},
      {"jAvAsCrIpT:alert(1)", false, nullptr},
      {"DATA:image/png;base64,AA", true, nullptr},
      {"ftp://files.io", true, nullptr},
      {"ftp://files.io", false, "ftp://files.io"},
      {"ombrix://wallet", true, nullptr},
      {"discord.gg/<x>", false, nullptr},
      {"a\nb", false, nullptr},
      {"HTTP://x.io", true, "HTTP://x.io"},
  };
  for (const auto& c : cases) {
    auto got = quzlist_clean_link(c.in, c.web);
    if (!c.want) {
      EXPECT_FALSE(got) << c.in;
      if (!got) { EXPECT_EQ(got.error().kind, EconErrorKind::NeedUrl); }
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.want);
    }
  }
  // The length is given because a const char* would end at the NUL; the table above cannot carry
  // this case for the same reason.
  EXPECT_FALSE(quzlist_clean_link(std::string("a\0b", 3), false));
}

TEST(ListingLinks, BuildMeta) {
  struct {
    // Text that is not a JSON object, or has more than blanks after it, gives an empty meta rather
    // than an error. A blank or non-string value does not block the next name for the same field:
    // w of 5 falls through to web. A line break is allowed in the bio but refused in x.
    const char* in;
    // Keys come out in alphabetical order whatever the input order, so the comparison can be on
    // exact text.
    const char* want;  // nullptr: refused with NeedUrl
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"not json", ""},
      {"[1,2]", ""},
      {R"({"w":"site.io","b":"hi"})", R"({"b":"hi","w":"site.io"})"},
      {R"({"website":"https://a.io","twitter":"@@pepe","telegram":"t.me/p","discord":"dc.gg/p","bio":"b","logo":"https://a.io/l.png"})",
       R"({"b":"b","d":"dc.gg/p","l":"https://a.io/l.png","t":"t.me/p","w":"https://a.io","x":"pepe"})"},
      {R"({"w":"  ","website":"a.io"})", R"({"w":"a.io"})"},
      {R"({"w":5,"web":"b.io","x":null})", R"({"w":"b.io"})"},
      {R"({"w":"JavaScript:alert"})", nullptr},
      {R"({"l":"data:image/png,AA"})", nullptr},
      {R"({"w":"ftp://x.io"})", nullptr},
      {R"({"t":"ftp://x.io"})", R"({"t":"ftp://x.io"})"},
      {R"({"d":"a<b"})", nullptr},
      {R"({"x":"a\nb"})", nullptr},
      {R"({"b":"line\none \"q\" \u0001"})", R"({"b":"line\none \"q\" \u0001"})"},
      {R"({"b":"ünï"})", R"({"b":"ünï"})"},
      {R"({"w":"a.io"}  )", R"({"w":"a.io"})"},
      {R"({"w":"a.io"} x)", ""},
  };
  for (const auto& c : cases) {
    auto got = quzlist_build_meta(c.in);
    if (!c.want) {
      EXPECT_FALSE(got) << c.in;
      if (!got) { EXPECT_EQ(got.error().kind, EconErrorKind::NeedUrl) << c.in; }
    } else {
      ASSERT_TRUE(got) << c.in << ": " << econ_error_text(got.error());
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(ListingLinks, LimitsCutBeforeTheChecksAndTheMetaStaysWithin512Bytes) {
  const std::string bio(200, 'b');
  auto meta = quzlist_build_meta(R"({"bio":")" + bio + R"("})");
  ASSERT_TRUE(meta);
  // The 200 letters are cut to 160 and accepted; a long bio is not an error.
  EXPECT_EQ(quzlist_parse_links(*meta).bio, std::string(160, 'b'));
  // Characters, not bytes: 160 two-byte letters stay whole.
  std::string wide;
  for (int i = 0; i < 170; ++i) wide += "é";
  auto links = quzlist_parse_links(R"({"b":")" + wide + R"("})");
  // 170 letters are cut to 160, each two bytes, so 320 bytes remain.
  EXPECT_EQ(links.bio.size(), 320u);
  // Every field at its limit in two-byte letters is over 512 bytes.
  auto rep = [](size_t n) {
    // The length is counted in bytes: rep(300) is 5 + 148 * 2 = 301 bytes but only 153 characters,
    // under the bio's limit of 160, so it is not cut. The four texts total 704 bytes before any
    // JSON is added.
    std::string s = "a.io/";
    while (s.size() < n) s += "é";
    return s;
  };
  std::string big = R"({"w":")" + rep(200) + R"(","t":")" + rep(100) + R"(","d":")" + rep(100) +
                    R"(","b":")" + rep(300) + R"("})";
  auto r = quzlist_build_meta(big);
  ASSERT_FALSE(r);
  // Compared by text, since this refusal has to be told apart from the NeedUrl errors of the other
  // cases.
  EXPECT_EQ(econ_error_text(r.error()), "meta too long");
}

TEST(ListingLinks, MetaReadsBackAsTheSameSixTexts) {
  const char* in =
      R"({"web":" https://a.io ","x":"@pepe","tg":"t.me/p","dc":"dc.gg/p","bio":"two\nlines","logo":"https://a.io/l.png"})";
  auto meta = quzlist_build_meta(in);
  ASSERT_TRUE(meta);
  QuzListLinks want{"https://a.io", "pepe", "t.me/p", "dc.gg/p", "two\nlines", "https://a.io/l.png"};
  EXPECT_EQ(quzlist_parse_links(*meta), want);
  // Building from a finished meta must give the same bytes, so passing it through a second time
  // changes nothing.
  EXPECT_EQ(quzlist_build_meta(*meta).value_or(""), *meta);
}
