// The page view's hook decisions: navigations, pop-ups, downloads and outside schemes.
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "shell/hooks.h"
#include "shell/wallet_link.h"
#include "kit/fake_rpc.h"

using namespace ombrix;
using namespace ombrix::shell;

namespace {

// Ends in a slash, so a table row names a built-in page by appending its file name.
const std::string kHooksBase = "ombrix://ombrix.localhost/";

// The scheme is matched without regard to case or surrounding spaces. It needs its colon and at
// least one character before it, so "wc" and ":wc" both fail.
TEST(Hooks, WalletSchemes) {
  struct Case {
    std::string url;
    bool wallet;
  } cases[] = {
      {"WalletConnect:abc", true}, {"  metamask://dapp/x  ", true}, {"wc", false},
      {"wc:", true},               {":wc", false},                  {"trust:x", true},
      {"https://metamask.io", false}, {std::string(24, 'a') + ":x", false}, {"rhwallet:send?x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_wallet_scheme(c.url), c.wallet) << c.url;
}

TEST(Hooks, NavigationDecisions) {
  testkit::BuiltInSiteAddresses sites;
  reset_wallet_probes();  // no wallet: the wallet alias goes to sign-in
  using K = NavigationDecision::Kind;
  struct Case {
    std::string url;
    K kind;
    // For Allow this is the address unchanged, for Cancel it is empty, and for Redirect it is the
    // address to load instead.
    std::string target;
  } cases[] = {
      {"https://example.com/a", K::Allow, "https://example.com/a"},
      {kHooksBase + "home.html", K::Allow, kHooksBase + "home.html"},
      {"trust:pay?x=1", K::Cancel, ""},
      {"https://www.ombrix.app/x", K::Redirect, "https://ombrix.app/x"},
      {"ombrix://wallet", K::Redirect, kHooksBase + "login.html?next=wallet"},
      {"OMBRIX://pay?x=1", K::Redirect, kHooksBase + "pay.html?x=1"},
      {"ombrix://", K::Redirect, kHooksBase + "home.html?v=wordmark"},
      {"ombrix://dwex", K::Redirect, "https://trenches.dwex.app"},
      {"ombrix://user@ombrix.localhost/wallet.html", K::Redirect, kHooksBase + "pane.html?id=user@ombrix.localhost/wallet.html"},
      {"ombrix://ombrix.localhost:8080/", K::Redirect, kHooksBase + "pane.html?id=ombrix.localhost:8080/"},
  };
  // The last two rows guard the local origin: with a user name or a port the address is not a
  // built-in page, and everything after the scheme becomes the id of the pane page. Otherwise
  // "user@" in front of wallet.html would open the wallet page.
  for (const Case& c : cases) {
    NavigationDecision d = navigation_decision(c.url);
    EXPECT_EQ(d.kind, c.kind) << c.url;
    EXPECT_EQ(d.url, c.target) << c.url;
  }
}

TEST(Hooks, Popups) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"", true},          {"about:blank#x", true}, {"ABOUT:BLANK", true},  {"https://a.example/", true},
      {"data:text/html,x", true}, {"blob:https://a/1", true}, {"HTTPS://a.example/", false},
      {"javascript:alert(1)", false}, {"ombrix://wallet", false}, {"wc:abc", false}, {"file:///etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(popup_allowed(c.url), c.allowed) << c.url;
}

// The name is what follows the last slash once the query is cut, so the slash in "token=1/2" plays
// no part. An empty name or ".." becomes "download". Backslashes, colons, tabs and the other
// reserved characters each become one underscore, while percent escapes stay undecoded.
TEST(Hooks, DownloadNames) {
  struct Case {
    std::string url, name;
  } cases[] = {
      {"https://a.example/files/report.pdf?token=1/2", "report.pdf"},
      {"https://a.example/files/", "download"},
      {"https://a.example/" + std::string(100, 'r'), std::string(80, 'r')},
      {"https://a.example/" + std::string(79, 'r') + "ü" + "tail", std::string(79, 'r') + "ü"},
      {"https://a.example/..", "download"},
      {"https://a.example/a\\..\\..\\etc\\passwd", "a_.._.._etc_passwd"},
      {"https://a.example/C:\\Windows\\x.dll", "C__Windows_x.dll"},
      {"https://a.example/na%2Fme%20x.txt", "na%2Fme%20x.txt"},
      {"https://a.example/a\tb<c>|d*e\"f", "a_b_c__d_e_f"},
      {"data:text/plain,hello", "plain,hello"},
  };
  // The limit is 80 characters and not bytes: 79 letters plus "ü" are 81 bytes in UTF-8, and the
  // "ü" is kept whole.
  for (const Case& c : cases) EXPECT_EQ(download_name(c.url), c.name) << c.url;
  // The number goes before the extension. A leading dot does not start one, so ".bashrc" gets its
  // number at the end.
  EXPECT_EQ(numbered_name("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(numbered_name(".bashrc", 1), ".bashrc (1)");
  EXPECT_EQ(numbered_name("download", 1), "download (1)");
}

TEST(Hooks, DownloadsNeverOverwriteAndStayInTheFolder) {
  testkit::TempDir dir;
  auto first = reserve_download_path(dir.path(), "https://a.example/report.pdf");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir.path() / "report.pdf");
  // The test creates no file between the two calls, so the first call must already have taken the
  // name. The other host and the query make no difference.
  auto second = reserve_download_path(dir.path(), "https://b.example/x/report.pdf?v=2");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir.path() / "report (1).pdf");
  // A link planted under the name is not followed or replaced either.
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "notes.txt");
  // The link's target does not exist, and a plain exists() follows links and would report the name
  // as free. The name must still count as taken.
  auto third = reserve_download_path(dir.path(), "https://a.example/notes.txt");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, dir.path() / "notes (1).txt");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
  // The first name stays in the folder because %2F is not decoded into a slash, the second because
  // its backslashes are replaced.
  for (std::string url : {"https://a.example/..%2F..%2Fescape", "https://a.example/a\\..\\..\\escape"}) {
    auto p = reserve_download_path(dir.path(), url);
    ASSERT_TRUE(p) << url;
    EXPECT_EQ(p->parent_path(), dir.path()) << url;
  }
  // A missing folder gives no path; it is not replaced by another place.
  EXPECT_FALSE(reserve_download_path(dir.path() / "missing", "https://a.example/x"));
}

TEST(Hooks, ExternalSchemes) {
  struct Case {
    const char* url;
    bool offer;
    const char* uri;
  } cases[] = {
      {"mailto:someone@example.com?subject=hi there", true, "mailto:someone@example.com?subject=hi%20there"},
      {"tel:+123", true, "tel:+123"},
      {"metamask:x", false, ""},
      {"https://a.example/", false, ""},
      {"javascript:alert(1)", false, ""},
      {"file:///etc/passwd", false, ""},
      {"ombrix://wallet", false, ""},
      {"not a url", false, ""},
  };
  // Only schemes that neither the browser nor a wallet handles are offered. The space in the mail
  // subject comes back as %20, and a refused address leaves uri empty.
  for (const Case& c : cases) {
    ExternalDecision d = external_scheme_decision(c.url);
    EXPECT_EQ(d.offer, c.offer) << c.url;
    EXPECT_EQ(d.uri, c.uri) << c.url;
  }
  // The whole address is one argument and no shell reads it, so "; rm -rf ~" remains plain text.
  EXPECT_EQ(external_launch_argv("mailto:a@b.c; rm -rf ~"),
            (std::vector<std::string>{"xdg-open", "mailto:a@b.c; rm -rf ~"}));
  // A leading dash would be read by xdg-open as an option, and a line feed has no place in an
  // address. Both give an empty argument list, which means nothing is launched.
  EXPECT_TRUE(external_launch_argv("--help").empty());
  EXPECT_TRUE(external_launch_argv("x:\n").empty());
}

}  // namespace
