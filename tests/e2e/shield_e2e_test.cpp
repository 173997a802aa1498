// The Shield in the real browser under Xvfb: the lists come from a loopback list server serving
// the real EasyList and uBlock filter files; a loopback site's ad script, ad image and ad frame
// never reach the site and an ad element is hidden; with the Shield switched off on the Shield
// page they load. A screenshot of the Shield page goes to build/screenshots/e2e/shield-page.png.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kShieldPage = "ombrix://ombrix.localhost/shield.html";
const std::filesystem::path kAssets = "/usr/share/chromium/extensions/ublock-origin/assets";

void load_and_wait(BrowserProcess& b, const std::string& url) {
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", url}});
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          return b.eval("page", "return location.href + ' ' + document.readyState").get<std::string>() ==
                 url + " complete";
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(90)))  // a loaded machine is slow to start the sites' web processes
      << url;
}

std::string page_text(BrowserProcess& b) {
  try {
    return b.eval("page", "return document.body ? document.body.innerText : ''").get<std::string>();
  } catch (const std::exception&) {
    return "";
  }
}

std::string display_of(BrowserProcess& b, const std::string& id) {
  try {
    return b.eval("page", "const e = document.getElementById('" + id + "'); return e ? getComputedStyle(e).display : 'gone';")
        .get<std::string>();
  } catch (const std::exception&) {
    return "";
  }
}

const char* kSitePage = R"(<!doctype html><html><head><title>News</title>
<script src="/pagead/conversion.js"></script></head><body style="background: #fff">
<div id="content">The story.</div>
<div id="ad_banner">An advert</div>
<img id="logo" src="/logo.png"><img id="banner" src="/banner_ads/top.gif">
<iframe id="frame" src="/ad_right.html"></iframe>
</body></html>)";

const std::vector<std::string> kAdPaths = {"/pagead/conversion.js", "/banner_ads/top.gif", "/ad_right.html"};

}  // namespace

TEST(ShieldE2E, RealListsBlockAndHideAdsUntilTheShieldIsSwitchedOff) {
  // The lists ship in the Debian package scripts/setup installs (webext-ublock-origin-chromium).
  ASSERT_TRUE(std::filesystem::exists(kAssets / "thirdparties/easylist/easylist.txt")) << "no list files under " << kAssets;
  FakeHttp lists;
  auto serve = [&](const std::string& path, const std::filesystem::path& file) {
    lists.on("GET", path, FakeResponse{.status = 200, .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                                       .body = slurp(file)});
  };
  serve("/easylist.txt", kAssets / "thirdparties/easylist/easylist.txt");
  serve("/quick-fixes.min.txt", kAssets / "ublock/quick-fixes.min.txt");
  serve("/unbreak.min.txt", kAssets / "ublock/unbreak.min.txt");

  FakeHttp site;
  site.on("GET", "/", FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = kSitePage});
  site.on("GET", "/logo.png", FakeResponse{.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = "png"});
  site.fallback([](const FakeRequest&) {
    return FakeResponse{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "ad"};
  });

  TempDir dir;
  json endpoints = {{"shield.easylist", lists.url() + "/easylist.txt"},
                    {"shield.easyprivacy", lists.url() + "/easyprivacy.txt"},
                    {"shield.ubo-filters", lists.url() + "/filters.min.txt"},
                    {"shield.ubo-privacy", lists.url() + "/privacy.min.txt"},
                    {"shield.ubo-badware", lists.url() + "/badware.min.txt"},
                    {"shield.ubo-quick-fixes", lists.url() + "/quick-fixes.min.txt"},
                    {"shield.ubo-unbreak", lists.url() + "/unbreak.min.txt"},
                    {"shield.fanboy-cookie", lists.url() + "/fanboy-cookiemonster.txt"},
                    {"shield.ubo-annoyances", lists.url() + "/annoyances.min.txt"}};
  const auto endpoints_file = dir.path() / "endpoints.json";
  std::ofstream(endpoints_file) << endpoints.dump();

  BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", endpoints_file.string()}}});
  b.wait_loaded();

  // The Shield page shows the lists loaded once the refresher installed its engine.
  load_and_wait(b, kShieldPage);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_text(b).find("uBlock loaded.") != std::string::npos; },
                                         std::chrono::seconds(60)))
      << page_text(b);
  EXPECT_GE(lists.count("GET", "/easylist.txt"), 1u);

  // Blocked: none of the three ad requests reached the site; the ordinary image did.
  // Not 127.0.0.1 or localhost, where EasyList switches generic hiding off.
  const std::string url = "http://news.localhost:" + std::to_string(site.port()) + "/";
  load_and_wait(b, url);
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return display_of(b, "ad_banner") == "none"; }, std::chrono::seconds(60)))
      << display_of(b, "ad_banner");
  EXPECT_NE(display_of(b, "content"), "none");
  EXPECT_EQ(site.count("GET", "/logo.png"), 1u);
  for (const auto& p : kAdPaths) EXPECT_EQ(site.count("GET", p), 0u) << p;

  // A picture of the site for comparison, once the page view shows it (the site is white below its
  // few lines, where the Shield page before it is dark): the view may show its last frame for a
  // while after the next page is ready.
  auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  const auto site_png = dir.path() / "site.png", shield_png = shots / "shield-page.png";
  Image site_img;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (!b.screenshot(site_png)) return false;
        site_img = read_png(site_png);
        if (site_img.width < 1280 || site_img.height < 800) return false;
        const auto px = site_img.at(700, 500);
        return px[0] > 245 && px[1] > 245 && px[2] > 245;
      },
      std::chrono::seconds(60)));

  // The Shield page counts them.
  load_and_wait(b, kShieldPage);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_text(b).find("Last: news.localhost.") != std::string::npos; },
                                         std::chrono::seconds(60)))
      << page_text(b);
  // The Shield page's picture, once the page view shows it (its area differs from the site's).
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (!b.screenshot(shield_png)) return false;
        const Image img = read_png(shield_png);
        if (img.width != site_img.width || img.height != site_img.height) return false;
        int differ = 0;
        for (int y = 100; y < 700; y += 4)
          for (int x = 80; x < 1260; x += 4) differ += img.at(x, y) != site_img.at(x, y);
        return differ > 2000;
      },
      std::chrono::seconds(60)));

  // The master switch off, from the Shield page: the same page loads everything and shows the ad.
  b.eval("page", "document.querySelector('button.switch[data-pref=adblock]').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          return b.eval("page", "ombrix.send({cmd: 'desk'}); return document.querySelector("
                                "'button.switch[data-pref=adblock]').getAttribute('aria-checked');") == "false";
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(60)));
  load_and_wait(b, url);
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        for (const auto& p : kAdPaths)
          if (site.count("GET", p) == 0) return false;
        return true;
      },
      std::chrono::seconds(60)));
  for (const auto& p : kAdPaths) EXPECT_GE(site.count("GET", p), 1u) << p;
  EXPECT_NE(display_of(b, "ad_banner"), "none");

  EXPECT_EQ(b.close(), 0);
}
