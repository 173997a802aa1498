// The script bridge: push texts that pages rely on, the Boost warm and host lists, and the
// wallet-page test.
#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "shell/bridge.h"
#include "kit/fake_rpc.h"

using namespace ombrix;
using namespace ombrix::shell;
using nlohmann::json;

TEST(Bridge, PushTextsCarryTheirArgumentsAsJson) {
  EXPECT_EQ(set_url_script("a\"b"), R"(window.__setUrl && window.__setUrl("a\"b"))");
  EXPECT_EQ(econ_err_script("mint", "line\nbreak"), R"(window.__econErr && window.__econErr("mint","line\nbreak"))");
  EXPECT_EQ(boost_warm_script({}), "window.__ombrixBoostClear && window.__ombrixBoostClear()");
  EXPECT_EQ(boost_warm_script({"https://a.test/", "https://b.test/"}),
            R"(window.__ombrixBoostWarm && window.__ombrixBoostWarm(["https://a.test/","https://b.test/"]))");
  EXPECT_EQ(on_boost_script(true, json{{"used", 3}, {"blobs", 2}, {"quota", 9}}, {"a.test"}),
            R"(window.__onBoost && window.__onBoost({"blobs":2,"hosts":["a.test"],"on":true,"quota":9,"used":3,"warm":1}))");
  EXPECT_EQ(on_boost_script(false, json::object(), {}),
            R"(window.__onBoost && window.__onBoost({"hosts":[],"on":false,"warm":0}))");
  EXPECT_EQ(zoom_push(33, false, true), "window.__setZoom && window.__setZoom(33,false); window.__ombrixCtrlScroll=true;");
  EXPECT_EQ(passcode_fail_script("x"),
            R"(window.__passcodeFail && window.__passcodeFail("x"); window.OmbrixLock && OmbrixLock.fail && OmbrixLock.fail("x");)");
  std::string wiring = lock_wiring_script("set");
  EXPECT_TRUE(wiring.starts_with("(function(){var L=window.OmbrixLock;if(L){L.onSubmit=function(pin){window.ombrix&&ombrix.send({cmd:"));
  EXPECT_TRUE(wiring.ends_with("{mode:\"set\"});})();"));
  EXPECT_NE(theme_push("light").find("var t=\"light\";"), std::string::npos);
  EXPECT_TRUE(is_light_theme("LiGhT"));
  EXPECT_FALSE(is_light_theme(""));
  EXPECT_FALSE(is_light_theme("lights"));
}

TEST(Bridge, WarmListAndHosts) {
  testkit::BuiltInSiteAddresses sites;
  const std::string partner = core::endpoint("trenches.site");
  EXPECT_EQ(warm_urls({}, {}), std::vector<std::string>{partner});
  std::vector<std::string> history = {
      "https://Old.test/a", "https://old.test/A",  // the same address ignoring case: the newest form wins
      "https://duckduckgo.com/?q=x", "https://www.youtube.com/watch", "https://youtu.be/x",
      "ombrix://ombrix.localhost/home.html", "http://ombrix.localhost/x", "ftp://f.test/", "https://new.test/",
      // Hosts as the URL parser reads them: behind a user name, before a query without a path, and
      // an address that does not parse.
      "https://u:p@www.youtube.com/x", "https://YouTube.com?t=1", "https://bad host.test/",
  };
  auto warm = warm_urls(history, {"https://bookmark.test/"});
  EXPECT_EQ(warm, (std::vector<std::string>{partner, "https://new.test/", "https://old.test/A", "https://bookmark.test/"}));
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("https://s" + std::to_string(i) + ".test/");
  EXPECT_EQ(warm_urls(many, {}).size(), 8u);
  // Each host as the URL parser reads it: lower case, no user name, no default port, "\\" ending the
  // host; text that is not an address has none.
  EXPECT_EQ(url_hosts({"https://www.www.a.test:8443/p", "no-scheme.test/x", "https://", "http://u@h.test/",
                       "https://WWW.B.Test:443/", "https://c.test\\x", "https://d.test?x=/y"}),
            (std::vector<std::string>{"a.test:8443", "h.test", "b.test", "c.test", "d.test"}));
}

TEST(Bridge, WalletPagesAreFourPathsOnTheLocalOrigin) {
  for (const char* p : {"/pay.html", "/swap.html?x=1", "/wallet.html#s", "/bridge.html"})
    EXPECT_TRUE(is_wallet_page(std::string("ombrix://ombrix.localhost") + p)) << p;
  for (const char* u : {"ombrix://ombrix.localhost/wallet.html/", "https://a.test/wallet.html",
                        "ombrix://ombrix.localhost:1/wallet.html", "ombrix://ombrix.localhost/qusd.html"})
    EXPECT_FALSE(is_wallet_page(u)) << u;
}
