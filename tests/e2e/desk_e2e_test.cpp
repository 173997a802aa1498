// The cookie manager against the real WebKit network session under Xvfb: a loopback site sets
// cookies, the cookie list reaches a built-in page, one cookie and then all are deleted, the
// first-party cookie is planted at start-up and after clearing, and persistent cookies survive a
// restart. Also the browsing record: a loaded page lands in desk.json.
#include <gtest/gtest.h>

#include "deskstore/desk.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kHistory = "ombrix://ombrix.localhost/history.html";

// Asks for the cookie list from the built-in page and waits for __setCookies to deliver it.
json cookie_list(BrowserProcess& b, const json& command = json{{"cmd", "cookies"}}) {
  b.eval("page", "window.__cookies = null; window.__setCookies = (o) => { window.__cookies = o; };"
                 "return ombrix.send(" + command.dump() + ");");
  json out;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        out = b.eval("page", "return window.__cookies;");
        return out.is_object();
      },
      std::chrono::seconds(60)));
  return out;
}

std::vector<std::string> names(const json& list) {
  std::vector<std::string> out;
  for (const auto& c : list.value("cookies", json::array())) out.push_back(c["name"].get<std::string>() + "@" + c["domain"].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DeskE2E, CookiesOfARealProfile) {
  FakeHttp site;
  site.on("GET", "/set", FakeResponse{.status = 200,
                                      .headers = {{"Content-Type", "text/html"},
                                                  {"Set-Cookie", "session_one=1; Path=/"},
                                                  {"Set-Cookie", "kept=2; Path=/; Max-Age=86400"}},
                                      .body = "<title>Setter</title>set"});
  TempDir dir;
  const std::string host = "127.0.0.1";
  {
    BrowserProcess b({.data_base = dir.path()});
    b.wait_loaded();
    ASSERT_TRUE(b.load_and_wait(site.url() + "/set"));
    ASSERT_TRUE(b.load_and_wait(kHistory));
    json list = cookie_list(b);
    EXPECT_EQ(list["ok"], true);
    EXPECT_EQ(list["page"], kHistory);
    EXPECT_EQ(names(list), (std::vector<std::string>{"kept@" + host, "ombrix@ombrix.localhost", "session_one@" + host}));
    for (const auto& c : list["cookies"]) {
      if (c["name"] == "kept") {
        EXPECT_EQ(c["session"], false);
        EXPECT_GT(c["expires"].get<int64_t>(), 0);
      }
      if (c["name"] == "ombrix") {
        EXPECT_EQ(c["same_site"], "Lax");
      }
    }
    // One cookie by name, domain and path.
    list = cookie_list(b, json{{"cmd", "cookie-del"}, {"name", "session_one"}, {"domain", host}, {"path", "/"}});
    EXPECT_EQ(names(list), (std::vector<std::string>{"kept@" + host, "ombrix@ombrix.localhost"}));
    EXPECT_EQ(b.close(), 0);
  }
  {
    // After a restart the persistent cookie is still there, and so is the first-party one.
    BrowserProcess b({.data_base = dir.path()});
    b.wait_loaded();
    ASSERT_TRUE(b.load_and_wait(kHistory));
    json list = cookie_list(b);
    EXPECT_EQ(names(list), (std::vector<std::string>{"kept@" + host, "ombrix@ombrix.localhost"}));
    // A site's cookies, then everything: only the first-party cookie is planted again.
    list = cookie_list(b, json{{"cmd", "cookie-del"}, {"host", " 127.0.0.1 "}});
    EXPECT_EQ(names(list), (std::vector<std::string>{"ombrix@ombrix.localhost"}));
    ASSERT_TRUE(b.load_and_wait(site.url() + "/set"));
    ASSERT_TRUE(b.load_and_wait(kHistory));
    list = cookie_list(b, json{{"cmd", "cookie-del"}});
    EXPECT_EQ(names(list), (std::vector<std::string>{"ombrix@ombrix.localhost"}));
    EXPECT_EQ(b.close(), 0);
  }
  // The page visits went into the desk's history; built-in pages did not.
  auto desk = ombrix::desk::desk_from_text(slurp(dir.path() / "ombrix" / "desk.json"));
  ASSERT_TRUE(desk);
  ASSERT_FALSE(desk->history.empty());
  EXPECT_EQ(desk->history.back().url, site.url() + "/set");
  EXPECT_EQ(desk->history.back().title, "Setter");
  for (const auto& row : desk->history) EXPECT_EQ(row.url.find("ombrix.localhost"), std::string::npos);
}

// The cookie page itself on a real profile: it lists what a site set, grouped by site, and its
// buttons delete one cookie, then the site's, then everything but the first-party cookie.
TEST(DeskE2E, TheCookiePageListsAndDeletesRealCookies) {
  FakeHttp site;
  site.on("GET", "/set", FakeResponse{.status = 200,
                                      .headers = {{"Content-Type", "text/html"},
                                                  {"Set-Cookie", "alpha=1; Path=/"},
                                                  {"Set-Cookie", "beta=2; Path=/; Max-Age=86400"}},
                                      .body = "<title>Setter</title>set"});
  TempDir dir;
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  ASSERT_TRUE(b.load_and_wait(site.url() + "/set"));
  const std::string page = "ombrix://ombrix.localhost/cookies.html";
  ASSERT_TRUE(b.load_and_wait(page));
  // What the page shows: "site: name name" per group, in its order.
  auto shown = [&] {
    return b.eval("page", R"JS(
      return Array.from(document.querySelectorAll('.site'), s => {
        const names = [];
        for (let n = s.nextElementSibling; n && n.classList.contains('cookie'); n = n.nextElementSibling)
          names.push(n.querySelector('.title').textContent);
        return s.querySelector('.host').textContent + ': ' + names.join(' ');
      }).concat([document.getElementById('list').children.length ? '' : document.getElementById('list').textContent]).filter(Boolean);)JS");
  };
  auto until = [&](const json& want) {
    json got;
    bool ok = BrowserProcess::wait_until([&] { return (got = shown()) == want; }, std::chrono::seconds(30));
    EXPECT_TRUE(ok) << got.dump() << " instead of " << want.dump();
  };
  until(json::array({"127.0.0.1: alpha beta", "ombrix.localhost: ombrix"}));
  b.eval("page", R"JS(
    const row = Array.from(document.querySelectorAll('.cookie')).find(r => r.querySelector('.title').textContent === 'alpha');
    row.querySelector('.del').click();
    return true;)JS");
  until(json::array({"127.0.0.1: beta", "ombrix.localhost: ombrix"}));
  b.eval("page", "document.querySelector('.site .del').click(); return true;");
  until(json::array({"ombrix.localhost: ombrix"}));
  ASSERT_TRUE(b.load_and_wait(site.url() + "/set"));
  ASSERT_TRUE(b.load_and_wait(page));
  until(json::array({"127.0.0.1: alpha beta", "ombrix.localhost: ombrix"}));
  b.eval("page", "window.confirm = () => true; document.getElementById('clear').click(); return true;");
  until(json::array({"ombrix.localhost: ombrix"}));
  EXPECT_EQ(b.close(), 0);
}
