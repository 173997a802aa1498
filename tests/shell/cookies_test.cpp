// The cookie manager over the headless profile: the first-party cookie, deleting one cookie, a
// site's cookies and all of them, and the list that reaches only a built-in cookie page.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "shell/cookies.h"

using namespace ombrix;
using namespace ombrix::shell;
namespace hl = ombrix::platform::headless;

namespace {

// Every cookie gets the same value, so a single search for that string in the log covers all of
// them.
platform::Cookie site_cookie(std::string name, std::string domain, std::string path = "/") {
  platform::Cookie c;
  c.name = std::move(name);
  c.value = "secret-value";
  c.domain = std::move(domain);
  c.path = std::move(path);
  return c;
}

// The callback fills a local captured by reference, so this works only if list_cookies calls back
// before it returns. The exact comparisons in the tests also depend on the order in which cookies
// are listed.
std::vector<std::string> names() {
  std::vector<std::string> out;
  list_cookies([&](std::vector<desk::Cookie> all) {
    for (const auto& c : all) out.push_back(c.name);
  });
  return out;
}

class CookieManager : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    // Pinning the clock lets the first-party cookie's expiry be checked as an exact number.
    core::set_test_clock_ms(1'700'000'000'000);
    // The domains cover a dotted domain, a subdomain, the bare parent "com", an unrelated site,
    // and a cookie whose path is not "/".
    for (auto& c : {site_cookie("a", ".example.com"), site_cookie("b", "www.example.com"), site_cookie("c", "com"),
                    site_cookie("d", "other.org"), site_cookie("e", "example.com", "/x")})
      platform::add_cookie(c);
  }
  void TearDown() override { core::clear_test_clock(); }
  testkit::TempDataDir data;
};

TEST_F(CookieManager, FirstPartyCookie) {
  seed_cookie();
  std::optional<desk::Cookie> seeded;
  list_cookies([&](std::vector<desk::Cookie> all) {
    for (auto& c : all)
      if (c.name == "ombrix") seeded = c;
  });
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(seeded);
  auto j = desk::cookie_json(*seeded);
  EXPECT_EQ(j["value"], "1p");
  EXPECT_EQ(j["domain"], "ombrix.localhost");
  EXPECT_EQ(j["same_site"], "Lax");
  EXPECT_EQ(j["session"], false);
  // The clock's 1,700,000,000,000 ms is 1,700,000,000 s; the added lifetime is 1825 days of 86,400
  // s.
  EXPECT_EQ(j["expires"], 1'700'000'000 + 157'680'000);
}

TEST_F(CookieManager, DeleteOneASiteOrAll) {
  delete_cookie("e", "example.com", "");  // an empty path is "/": nothing matches
  EXPECT_EQ(names().size(), 5u);
  delete_cookie("e", "example.com", "/x");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
  bool done = false;
  cookie_del("  WWW.Example.com ", [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(names(), (std::vector<std::string>{"d"}));
  clear_cookies();
  seed_cookie();
  EXPECT_EQ(names(), (std::vector<std::string>{"ombrix"}));
}

TEST_F(CookieManager, ListReachesOnlyABuiltInPage) {
  platform::ViewSpec spec;
  spec.id = platform::ViewId::Page;
  spec.start_url = "https://example.com/";
  ASSERT_TRUE(platform::create_view(spec));
  push_cookies("https://example.com/");
  EXPECT_TRUE(hl::record().views[2].scripts.empty());

  platform::load_url(platform::ViewId::Page, "ombrix://ombrix.localhost/cookies.html");
  push_cookies("ombrix://ombrix.localhost/cookies.html");
  // Exactly one script, since the push for the ordinary site added none; ASSERT also guards the
  // index below.
  ASSERT_EQ(hl::record().views[2].scripts.size(), 1u);
  const std::string& script = hl::record().views[2].scripts[0];
  EXPECT_NE(script.find("window.__setCookies && window.__setCookies({"), std::string::npos);
  // Just the five fixture cookies, as this test never calls seed_cookie.
  EXPECT_NE(script.find("\"count\":5"), std::string::npos);
  EXPECT_NE(script.find("\"page\":\"ombrix://ombrix.localhost/cookies.html\""), std::string::npos);
  EXPECT_NE(script.find("\"domain\":\"example.com\""), std::string::npos);
  // Cookie values are for the page only, never the log.
  EXPECT_EQ(testkit::slurp(data.data() / "ombrix.log").find("secret-value"), std::string::npos);
}

}  // namespace
