// How cookies are listed for the cookie page, which belong to a site, and the first-party cookie.
#include <gtest/gtest.h>

#include "deskstore/cookies.h"

namespace ombrix::desk {
namespace {

Cookie cookie(std::string name, std::optional<std::string> domain, std::string value = "v") {
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  return c;
}

TEST(Cookies, ListedForm) {
  Cookie c = cookie("sid", ".Example.com", std::string(72, 'x'));
  auto j = cookie_json(c);
  EXPECT_EQ(j["value"], std::string(72, 'x'));  // exactly 72 bytes: whole
  EXPECT_EQ(j["domain"], "Example.com");        // one leading dot removed
  EXPECT_EQ(j["path"], "/");
  EXPECT_EQ(j["http_only"], false);
  EXPECT_EQ(j["secure"], false);
  EXPECT_EQ(j["session"], true);
  EXPECT_TRUE(j["expires"].is_null());
  EXPECT_EQ(j["same_site"], "");

  std::string long_value;
  for (int i = 0; i < 80; ++i) long_value += "\xC3\xA9";  // 160 bytes, 80 characters
  c.value = long_value;
  c.domain = "..a.com";
  c.path = "/x";
  c.http_only = true;
  c.secure = true;
  c.same_site = "Strict";
  c.expires = 1700000000.7;
  j = cookie_json(c);
  EXPECT_EQ(j["value"], long_value.substr(0, 144) + "\u2026");
  EXPECT_EQ(j["domain"], ".a.com");
  EXPECT_EQ(j["path"], "/x");
  EXPECT_EQ(j["session"], false);
  EXPECT_EQ(j["expires"], 1700000000);
  c.expires = -50;
  EXPECT_EQ(cookie_json(c)["expires"], 0);
  c.domain.reset();
  EXPECT_EQ(cookie_json(c)["domain"], "");

  auto list = cookie_list_json({cookie("a", "x.com"), cookie("b", "y.com")}, "ombrix://ombrix.localhost/cookies.html",
                               "/data/webkit");
  EXPECT_EQ(list["ok"], true);
  EXPECT_EQ(list["count"], 2);
  EXPECT_EQ(list["cookies"][1]["name"], "b");
  EXPECT_EQ(list["page"], "ombrix://ombrix.localhost/cookies.html");
  EXPECT_EQ(list["profile"], "/data/webkit");
}

TEST(Cookies, SiteMembership) {
  std::vector<Cookie> jar = {cookie("1", ".Example.COM"), cookie("2", "www.example.com"), cookie("3", "com"),
                             cookie("4", "notexample.com"), cookie("5", "other.org"), cookie("6", std::nullopt),
                             cookie("7", "deep.www.example.com")};
  auto names = [&](std::string_view host) {
    std::string out;
    for (const auto& c : cookies_of_site(jar, host)) out += c.name;
    return out;
  };
  EXPECT_EQ(names("example.com"), "1237");
  EXPECT_EQ(names("  ..EXAMPLE.com \t"), "1237");
  EXPECT_EQ(names("www.example.com"), "1237");  // its parents down to the top-level name
  EXPECT_EQ(names("other.org"), "5");
}

TEST(Cookies, FirstPartyCookie) {
  Cookie c = first_party_cookie(1000);
  EXPECT_EQ(c.name, "ombrix");
  EXPECT_EQ(c.value, "1p");
  EXPECT_EQ(c.domain, "ombrix.localhost");
  EXPECT_EQ(c.path, "/");
  EXPECT_EQ(c.same_site, "Lax");
  EXPECT_EQ(c.http_only, false);
  EXPECT_EQ(c.secure, false);
  EXPECT_EQ(c.expires, 1000.0 + 157680000.0);
}

}  // namespace
}  // namespace ombrix::desk
