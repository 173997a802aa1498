// The address rules on a table of addresses: internal pages, canonical forms, comparison keys,
// site keys, untracked addresses, hops, display forms and titles.
#include <gtest/gtest.h>

#include "deskstore/urls.h"

namespace ombrix::desk {
namespace {

struct Pair {
  const char* in;
  const char* out;  // nullptr: no result
};

TEST(Urls, InternalPageUrl) {
  const Pair cases[] = {
      {"ombrix://", "ombrix://home"},
      {"ombrix://history/", "ombrix://history"},
      {"  ombrix://wallet  ", "ombrix://wallet"},
      {"ombrix://quzpay?amount=1", "ombrix://pay"},
      {"ombrix://history.html", "ombrix://history.html"},
      {"ombrix://scan#top", "ombrix://scan#top"},
      {"ombrix://ombrix.localhost/history.html?x=1", "ombrix://history"},
      {"ombrix://ombrix.localhost", "ombrix://home"},
      {"ombrix://ombrix.localhost/", "ombrix://home"},
      {"ombrix://ombrix.localhost/quzpay.html", "ombrix://pay"},
      {"ombrix://ombrix.localhost/didavod/ep1.html?t=3", "ombrix://didavod"},
      {"ombrix://ombrix.localhost/a.html.html/", "ombrix://a"},
      {"http://ombrix.localhost/earn.html", "ombrix://earn"},
      {"https://example.com/", nullptr},
      {"OMBRIX://history", nullptr},
  };
  for (const auto& c : cases) {
    auto r = internal_page_url(c.in);
    if (c.out) EXPECT_EQ(r, std::optional<std::string>(c.out)) << c.in;
    else EXPECT_FALSE(r) << c.in << " gave " << *r;
  }
}

TEST(Urls, CanonicalUrl) {
  const Pair cases[] = {
      {"  https://WWW.Example.COM:443/Path/?utm_source=x&b=2#frag ", "https://www.example.com/Path?b=2"},
      {"https://example.com/?utm_medium=a", "https://example.com"},
      {"https://example.com/?q=1", "https://example.com/?q=1"},
      {"https://example.com/", "https://example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://a.com/?flag", "https://a.com/?flag="},
      {"https://a.com/s?q=a%20b&fbclid=z", "https://a.com/s?q=a+b"},
      {"https://a.com/?&&", "https://a.com"},
      {"https://a.com/?GCLID=1&x=1&UTM_x=2&_ga=3&msclkid=4", "https://a.com/?x=1"},
      {"https://a.com/x//", "https://a.com/x"},
      {"https://a.com//", "https://a.com"},
      {"https://B\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example"},
      {"https://user:secret@a.com/x", "https://a.com/x"},
      {"ftp://x.com/a/", "ftp://x.com/a/"},
      {"  not a url  ", "not a url"},
      {"ombrix://ombrix.localhost/bookmarks.html", "ombrix://bookmarks"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_url(c.in), c.out) << c.in;
}

TEST(Urls, MatchKey) {
  const char* same[][2] = {
      {"https://www.example.com/", "https://example.com"},
      {"https://example.com/#x", "https://EXAMPLE.com"},
      {"https://www.www.example.com/a/", "https://example.com/a#b"},
      {"https://example.com/a?utm_source=1", "https://example.com/a"},
      {"Not A URL", "not a url"},
  };
  for (const auto& p : same) EXPECT_EQ(url_match_key(p[0]), url_match_key(p[1])) << p[0] << " vs " << p[1];
  const char* differ[][2] = {
      {"https://a.com/Path", "https://a.com/path"},
      {"http://a.com", "https://a.com"},
      {"https://a.com/?q=1", "https://a.com/?q=2"},
  };
  for (const auto& p : differ) EXPECT_NE(url_match_key(p[0]), url_match_key(p[1])) << p[0] << " vs " << p[1];
  EXPECT_EQ(url_match_key("https://www.example.com/"), "https://example.com");
  EXPECT_EQ(url_match_key("Not A URL"), "not a url");
  EXPECT_EQ(url_match_key("ombrix://History"), "ombrix://History");
}

TEST(Urls, SiteKey) {
  const Pair cases[] = {
      {"https://news.example.com/x", "example.com"},
      {"https://example.com", "example.com"},
      {"https://news.example.co.uk/", "co.uk"},
      {"http://192.168.1.2:8080/", "192.168.1.2"},
      {"http://[::1]:3000/", "[::1]"},
      {"http://intranet/", "intranet"},
      {"https://example.com./", "example.com"},
      {"https://www.b\xC3\xBC" "cher.de/", "xn--bcher-kva.de"},
      {"ombrix://wallet/x", "ombrix:wallet"},
      {"ombrix://", "ombrix:"},
      {"ombrix://a?b/c", "ombrix:a?b"},
      {"file:///home/x", "file:"},
      {"mailto:a@b.com", "mailto:"},
      {"sc://host/x", "sc:host"},
      {"nonsense", nullptr},
  };
  for (const auto& c : cases) {
    auto r = site_key(c.in);
    if (c.out) EXPECT_EQ(r, std::optional<std::string>(c.out)) << c.in;
    else EXPECT_FALSE(r) << c.in << " gave " << *r;
  }
}

TEST(Urls, UntrackedAndHops) {
  struct Case {
    const char* url;
    bool untracked, hop;
  } cases[] = {
      {"   ", true, true},
      {"ABOUT:BLANK", true, true},
      {"data:text/html,x", true, true},
      {"javascript:void(0)", true, true},
      {"blob:https://a.com/1", true, true},
      {"chrome-error://chromewebdata/", true, true},
      {"ombrix://history", true, true},
      {"http://ombrix.localhost/x", true, true},
      {"https://example.com/?next=/setsid", true, true},
      {"https://accounts.google.com/anything", true, true},
      {"https://github.com/login/oauth/authorize?client_id=1", true, true},
      {"https://www.facebook.com/login.php?next=1", true, true},
      {"https://example.com/", false, true},
      {"https://example.com", false, true},
      {"https://example.com/page", false, false},
      {"https://example.com/p?q=1", false, false},
      {"https://example.com/p?continue=https%3A%2F%2Fa", false, true},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_untracked_url(c.url), c.untracked) << c.url;
    EXPECT_EQ(is_redirect_hop(c.url), c.hop) << c.url;
  }
  std::string long_query = "https://example.com/p?x=" + std::string(79, 'a');  // 81 bytes
  EXPECT_TRUE(is_redirect_hop(long_query));
  EXPECT_FALSE(is_redirect_hop(long_query.substr(0, long_query.size() - 1)));
}

TEST(Urls, DisplayUrl) {
  std::string path60 = "/" + std::string(59, 'p');
  const Pair cases[] = {
      {"https://example.com/a?q=1#f", "example.com/a"},
      {"https://example.com:8443/", "example.com"},
      {"https://example.com", "example.com"},
      {"not a url ", "not a url "},
      {"ombrix://ombrix.localhost/bookmarks.html", "ombrix://bookmarks"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_url(c.in), c.out) << c.in;
  EXPECT_EQ(display_url("https://a.com" + path60), "a.com" + path60.substr(0, 48) + "\u2026");
  std::string path48 = "/" + std::string(47, 'p');
  EXPECT_EQ(display_url("https://a.com" + path48), "a.com" + path48);
}

TEST(Urls, Titles) {
  std::string e200, e120;
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  for (int i = 0; i < 120; ++i) e120 += "\xC3\xA9";
  struct Case {
    std::string title, url, site, out;
  } rows[] = {
      {"  Hello \xE3\x80\x80", "https://a.com/x", "a.com", "Hello"},
      {"", "ombrix://history", "ombrix:history", "history"},
      {"New Tab", "https://a.com", "a.com", "a.com"},
      {"A.COM", "https://a.com", "a.com", "a.com"},
      {"", "https://a.com", "a.com", "a.com"},
      {e200, "https://a.com", "a.com", e120},
  };
  for (const auto& r : rows) EXPECT_EQ(row_title(r.title, r.url, r.site), r.out) << r.title;

  struct Merge {
    std::string old_title, new_title, out;
  } merges[] = {
      {"Real", "", "Real"},
      {"New Tab", "Real", "Real"},
      {"a.com", "New Tab", "New Tab"},
      {"", "", ""},
      {"Old", "  New  ", "  New  "},
      {"Real", "A.com", "Real"},
      {"", "a.com", "a.com"},
      {"x", e200, e120},
  };
  for (const auto& m : merges) EXPECT_EQ(merge_title(m.old_title, m.new_title, "a.com"), m.out) << m.new_title;
}

}  // namespace
}  // namespace ombrix::desk
