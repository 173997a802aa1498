// Page trust: the API token and its script, the built-in page test, the API caller check and the
// guarded page-script runner.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/security.h"

using namespace ombrix;
using namespace ombrix::shell;
namespace hl = ombrix::platform::headless;

TEST(ApiToken, SixtyFourLowerHexDigitsTheSameForEveryThread) {
  const std::string& t = api_token();
  ASSERT_EQ(t.size(), 64u);
  for (char c : t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  std::set<std::string> seen;
  std::vector<std::thread> ts;
  std::mutex m;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&] {
    std::lock_guard lk(m);
    seen.insert(api_token());
  });
  for (auto& th : ts) th.join();
  EXPECT_EQ(seen, std::set<std::string>{t});
}

TEST(ApiToken, ScriptCarriesTheTokenOnceAsAJsonLiteral) {
  std::string s = token_script();
  EXPECT_EQ(s.find("__API_TOKEN__"), std::string::npos);
  const std::string lit = "\"" + api_token() + "\"";
  size_t at = s.find(lit);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(s.find(api_token(), at + lit.size()), std::string::npos);
}

TEST(InternalUrl, LocalOriginOnly) {
  struct Case { const char* url; bool internal; const char* path; } cases[] = {
      {"ombrix://ombrix.localhost/home.html", true, "/home.html"},
      {"ombrix://ombrix.localhost", true, ""},
      {"OMBRIX://ombrix.localhost/pay.html?x=1#y", true, "/pay.html"},
      {"ombrix://ombrix.localhost/pay.html?a=b#frag", true, "/pay.html"},
      {"ombrix://ombrix.localhost:80/home.html", false, nullptr},  // no default port for this scheme
      {"ombrix://ombrix.localhost:8080/home.html", false, nullptr},
      {"ombrix://OMBRIX.LOCALHOST/home.html", false, nullptr},     // the host of this scheme keeps its case
      {"ombrix://user@ombrix.localhost/home.html", false, nullptr},
      {"ombrix://:pw@ombrix.localhost/home.html", false, nullptr},
      {"ombrix://ombrix.localhost.evil/home.html", false, nullptr},
      {"ombrix://app/home.html", false, nullptr},
      {"https://ombrix.localhost/home.html", false, nullptr},
      {"http://ombrix.localhost/home.html", false, nullptr},
      {"ombrix:home.html", false, nullptr},
      {"not a url", false, nullptr},
      {"", false, nullptr},
  };
  for (auto c : cases) {
    EXPECT_EQ(is_internal_url(c.url), c.internal) << c.url;
    auto p = internal_path(c.url);
    EXPECT_EQ(p.has_value(), c.path != nullptr) << c.url;
    if (p && c.path) { EXPECT_EQ(*p, c.path) << c.url; }
  }
}

namespace {
platform::SchemeRequest with(std::vector<platform::Header> h) {
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = "/liq/api/x";
  r.headers = std::move(h);
  return r;
}
}  // namespace

TEST(RequestTrusted, TokenOriginAndFetchSite) {
  const std::string tok = api_token();
  std::string upper = tok;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case { std::vector<platform::Header> headers; bool trusted; } cases[] = {
      {{{"X-Ombrix-Client", tok}}, true},
      {{{"x-ombrix-client", tok}, {"Origin", "ombrix://ombrix.localhost"}, {"Sec-Fetch-Site", "same-origin"}}, true},
      {{{"X-OMBRIX-CLIENT", tok}, {"sec-fetch-site", "none"}}, true},
      {{}, false},
      {{{"X-Ombrix-Client", ""}}, false},
      {{{"X-Ombrix-Client", upper}}, false},
      {{{"X-Ombrix-Client", tok.substr(0, 63)}}, false},
      {{{"X-Ombrix-Client", tok + "0"}}, false},
      {{{"X-Ombrix-Client", tok + "\n"}}, false},
      {{{"X-Ombrix-Client", "wrong"}, {"X-Ombrix-Client", tok}}, false},  // the first value counts
      {{{"X-Ombrix-Client", tok}, {"Origin", "ombrix://ombrix.localhost/"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Origin", "null"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Origin", ""}}, false},
      {{{"X-Ombrix-Client", tok}, {"Origin", "OMBRIX://OMBRIX.LOCALHOST"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Origin", "http://127.0.0.1:8080"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Sec-Fetch-Site", "same-site"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"X-Ombrix-Client", tok}, {"Sec-Fetch-Site", "Same-Origin"}}, false},
  };
  int i = 0;
  for (auto& c : cases) EXPECT_EQ(request_trusted(with(c.headers)), c.trusted) << "case " << i++;
}

TEST(PageScript, GuardTestsOriginAndPinsTheDocument) {
  EXPECT_EQ(guarded_script("go()", std::nullopt),
            "if (location.origin === 'ombrix://ombrix.localhost' && !location.username && !location.password) { go()\n }");
  PageRef pin{"ombrix://ombrix.localhost/pay.html?to=\"x\"", "0123abcd-0000-4000-8000-00000000beef"};
  EXPECT_EQ(guarded_script("go()", pin),
            "if (location.origin === 'ombrix://ombrix.localhost' && !location.username && !location.password"
            " && location.href === \"ombrix://ombrix.localhost/pay.html?to=\\\"x\\\"\""
            " && window.__ombrixDocument === \"0123abcd-0000-4000-8000-00000000beef\") { go()\n }");
}

TEST(PageScript, RunsOnlyWhileTheViewShowsABuiltInPage) {
  hl::reset();
  platform::ViewSpec spec;
  spec.id = platform::ViewId::Page;
  spec.start_url = "ombrix://ombrix.localhost/home.html";
  ASSERT_TRUE(platform::create_view(spec));
  set_current_page(std::nullopt);
  ASSERT_TRUE(run_page_script(platform::ViewId::Page, "a()"));
  platform::load_url(platform::ViewId::Page, "https://example.com/");
  ASSERT_TRUE(run_page_script(platform::ViewId::Page, "b()"));  // dropped without an error
  platform::load_url(platform::ViewId::Page, "ombrix://ombrix.localhost/wallet.html");
  set_current_page(PageRef{"ombrix://ombrix.localhost/wallet.html", std::string(36, '-')});
  ASSERT_TRUE(run_page_script(platform::ViewId::Page, "c()"));
  set_current_page(std::nullopt);
  const auto& scripts = hl::record().views[int(platform::ViewId::Page)].scripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("{ a()\n }"), std::string::npos);
  EXPECT_EQ(scripts[0].find("__ombrixDocument"), std::string::npos);
  EXPECT_NE(scripts[1].find("window.__ombrixDocument === \"" + std::string(36, '-') + "\") { c()"), std::string::npos);
  // A view that does not exist reports the error and runs nothing.
  EXPECT_FALSE(run_page_script(platform::ViewId::Radio, "d()"));
}
