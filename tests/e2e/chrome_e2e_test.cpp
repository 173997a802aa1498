// The real browser under Xvfb with its own chrome pages: at start-up the window shows the rail, the
// toolbar, the home page and the radio strip, drawn with the embedded font and images, and no view
// loads anything from outside the local origin (every outside request would go through a loopback
// proxy, which the test shows to be in the way before it counts on it). With a wallet and a
// passcode in the data folder, start-up shows the lock page, and the passcode typed on the keyboard
// (X key events from xdotool) leads to the home page. Against a local chain node the chain status
// in the toolbar and on the home page goes live.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "lock_steps.h"
#include "rhc/rpc.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const char* kLocal = "ombrix://ombrix.localhost/";

// What each view's document shows, once its scripts and fonts are done.
json view_facts(BrowserProcess& b, const char* view) {
  return b.eval(view, R"JS(
    await document.fonts.ready;
    const imgs = Array.from(document.images).filter(i => getComputedStyle(i).display !== 'none');
    return {
      path: location.pathname,
      title: document.title,
      theme: document.documentElement.getAttribute('data-theme'),
      sora: location.pathname === '/sidebar.html' ||  /* the rail shows no text */
        Array.from(document.fonts).some(f => f.family.replace(/"/g, '') === 'Sora' && f.status === 'loaded'),
      images: imgs.map(i => i.complete && i.naturalWidth > 0),
      resources: performance.getEntriesByType('resource').map(e => e.name),
      rail: document.querySelectorAll('nav button.item').length,
      url: document.getElementById('url') ? document.getElementById('url').placeholder : null,
      home: document.querySelector('.tagline') ? document.querySelector('.tagline').textContent : null,
      tiles: document.querySelectorAll('.dock .tile').length,
      radio: document.querySelector('.mp-title') ? document.querySelector('.mp-title').textContent : null
    };)JS");
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tol) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tol) return false;
  return true;
}

}  // namespace

TEST(ChromeE2E, StartUpShowsRailToolbarHomeAndRadioFromLocalFilesOnly) {
  TempDir dir;
  FakeHttp proxy;
  proxy.fallback([](const FakeRequest&) { return FakeResponse{.status = 502, .body = "outside"}; });
  BrowserProcess b{{.data_base = dir.path(),
                    .env = {{"http_proxy", proxy.url()}, {"https_proxy", proxy.url()}, {"all_proxy", proxy.url()},
                            {"HTTP_PROXY", proxy.url()}, {"HTTPS_PROXY", proxy.url()}, {"no_proxy", ""}}}};
  b.wait_loaded();

  json facts[4];
  const char* views[4] = {"sidebar", "toolbar", "page", "radio"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(BrowserProcess::wait_until(
        [&] {
          try {
            facts[i] = view_facts(b, views[i]);
            return facts[i]["sora"].get<bool>();
          } catch (const std::exception&) {
            return false;
          }
        },
        std::chrono::seconds(60)))
        << views[i] << ": " << facts[i].dump();
  }
  auto& [rail, bar, page, radio] = facts;
  EXPECT_EQ(rail["path"], "/sidebar.html");
  EXPECT_EQ(rail["rail"], 12);
  EXPECT_EQ(bar["path"], "/toolbar.html");
  EXPECT_EQ(bar["url"], "Search the chain or type a command");
  EXPECT_EQ(page["path"], "/home.html");
  EXPECT_EQ(page["title"], "OMBRIX");
  EXPECT_EQ(page["home"], "Browse the chain.");
  EXPECT_EQ(page["tiles"], 11);
  EXPECT_EQ(radio["path"], "/radio.html");
  EXPECT_EQ(radio["radio"], "Shuffle");
  for (auto& f : facts) {
    SCOPED_TRACE(f["path"].get<std::string>());
    EXPECT_EQ(f["theme"], "dark");
    for (auto& ok : f["images"]) EXPECT_TRUE(ok.get<bool>()) << f["images"].dump();
    for (auto& r : f["resources"]) EXPECT_TRUE(r.get<std::string>().starts_with(kLocal)) << r;
  }
  // The scheme handler saw only requests of the local origin's own pages.
  for (auto& req : b.call(json{{"op", "requests"}})) {
    EXPECT_TRUE(req["origin"].is_null() || req["origin"] == "" || req["origin"] == "ombrix://ombrix.localhost")
        << req.dump();
  }

  // The picture: the rail's void colour left of its icons, the toolbar's strip, the lime wordmark in
  // the page, the radio's surface at the bottom.
  auto dir_out = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(dir_out);
  auto png = dir_out / "startup.png";
  Image img;
  auto wordmark = [&] {  // strongly green pixels in the page's middle band
    int n = 0;
    for (int y = 84 + 150; y < 84 + 350; ++y)
      for (int x = 64 + 350; x < 64 + 866; ++x) {
        auto p = img.at(x, y);
        if (p[1] > 180 && p[0] > 140 && p[2] < 90) ++n;
      }
    return n;
  };
  int lime = 0;
  // The compositor may show the views a few frames after their documents are ready, and has
  // nothing to render at all for a moment: take pictures until the rail, the page and the radio show.
  BrowserProcess::wait_until(
      [&] {
        if (!b.screenshot(png)) return false;
        img = read_png(png);
        if (img.width != 1280 || img.height != 800) return false;
        lime = wordmark();
        return near(img.at(4, 400), {14, 14, 14}, 3) && lime > 2000 && near(img.at(1000, 790), {31, 35, 39}, 30);
      },
      std::chrono::seconds(60));
  ASSERT_EQ(img.width, 1280);
  EXPECT_TRUE(near(img.at(4, 400), {14, 14, 14}, 3)) << "rail background";
  EXPECT_GT(lime, 2000) << "the wordmark is not on screen";
  EXPECT_TRUE(near(img.at(1000, 790), {31, 35, 39}, 30)) << "radio surface";

  // No page went outside at start (the shell's own HTTP clients, "ombrix/...", and its services'
  // own, "ombrix-shield/...", "ombrix-scan/..." and the like, are not pages);
  // and an outside address asked for by a page would have reached the proxy.
  auto from_pages = [&] {
    std::vector<std::string> out;
    for (auto& r : proxy.journal())
      if (!r.header("user-agent").starts_with("ombrix/") && !r.header("user-agent").starts_with("ombrix-"))
        out.push_back(r.method + " " + r.target);
    return out;
  };
  EXPECT_EQ(from_pages(), std::vector<std::string>{});
  // (An image: the built-in page's policy keeps its fetches to the local origin and its services.)
  b.eval("page", "new Image().src = 'http://outside.example/probe'; return true;");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return !from_pages().empty(); }, std::chrono::seconds(60)))
      << "the loopback proxy is not in the way, so the check above proves nothing";
  EXPECT_EQ(b.close(), 0);
}

TEST(ChromeE2E, DigitsTypedOnTheLockPageReachTheShellAndItsAnswerShows) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  BrowserProcess b{{.data_base = dir.path()}};
  b.wait_loaded();
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", std::string(kLocal) + "lock.html?next=home"}});
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html?next=home"); }, std::chrono::seconds(60)));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["wired"].get<bool>(); }, std::chrono::seconds(60)))
      << "the shell's lock wiring did not run";
  screenshot(b, shots / "lock.png");
  ASSERT_TRUE(enter_passcode(b, "1357")) << lock_view(b).dump();
  // The shell sent the entry to the wallet and painted its answer through the failure hooks.
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return b.eval("page", "return __seen.fails;").get<int>() > 0; },
                                         std::chrono::seconds(60)))
      << lock_view(b).dump();
  json v = lock_view(b);
  EXPECT_NE(v["hint"], "Unlocked");
  EXPECT_NE(v["hint"], "4-digit PIN. Stays on this device");
  EXPECT_EQ(b.eval("page", "return document.getElementById('hint').classList.contains('error');"), true);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["light"] == "locked"; }, std::chrono::seconds(60)))
      << lock_view(b).dump();
  EXPECT_EQ(lock_view(b)["dots"], 0);
  screenshot(b, shots / "lock-answer.png");
  EXPECT_TRUE(page_is(b, "/lock.html"));
  EXPECT_EQ(b.close(), 0);
}

TEST(ChromeE2E, WithAWalletAndPasscodeStartUpLocksAndTheTypedPasscodeLeadsHome) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  // A device wallet from a known phrase and the passcode 2468.
  write_fixture_wallet(dir.path(), "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "2468");
  if (HasFatalFailure()) return;

  BrowserProcess b{{.data_base = dir.path()}};
  b.wait_loaded();
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html?next=home"); }, std::chrono::seconds(60)))
      << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["wired"].get<bool>(); }, std::chrono::seconds(60)));
  json v = lock_view(b);
  EXPECT_EQ(v["title"], "Enter passcode");
  EXPECT_EQ(v["light"], "locked");
  screenshot(b, shots / "lock-at-startup.png");

  ASSERT_TRUE(enter_passcode(b, "1111"));  // a wrong one first: the wallet's answer shows on the page
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return b.eval("page", "return __seen.fails;").get<int>() > 0; },
                                         std::chrono::seconds(60)));
  v = lock_view(b);
  EXPECT_NE(v["hint"], "Unlocked");
  EXPECT_TRUE(page_is(b, "/lock.html"));
  screenshot(b, shots / "lock-wrong-passcode.png");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["light"] == "locked"; }, std::chrono::seconds(60)));

  ASSERT_TRUE(enter_passcode(b, "2468"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/home.html"); }, std::chrono::seconds(60)))
      << page_address(b);
  screenshot(b, shots / "home-after-unlock.png");
  EXPECT_EQ(b.close(), 0);
}

// The chain status goes live: against a local chain node as the endpoint of the wallet's network
// (a fresh wallet's, the testnet), the toolbar's chip shows that network and its head block, the
// gas button the gas price, and the home page's footer "Live"; a block mined later moves the chip on.
TEST(ChromeE2E, ChainStatusGoesLiveAgainstTheNode) {
  TempDir dir;
  Anvil anvil{46630};
  ombrix::rhc::RpcClient rpc = ombrix::rhc::rpc_client_new(anvil.url(), 30);
  ASSERT_TRUE(ombrix::rhc::rpc_call(rpc, "evm_mine", json::array()));  // a fresh node is at block 0
  std::ofstream(dir.path() / "endpoints.json") << json{{"rpc.46630", anvil.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}}}};
  b.wait_loaded();

  auto chrome = [&] {
    return json{{"toolbar", b.eval("toolbar", "const c = document.getElementById('chain');"
                                              "return {on: c.classList.contains('on'), chip: c.innerText.trim(),"
                                              "gas: document.getElementById('gas').innerText.trim()};")},
                {"home", b.eval("page", "const c = document.getElementById('chain'); return c ? c.innerText.trim() : '';")}};
  };
  json seen;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        seen = chrome();
        return seen["toolbar"]["chip"] == "RHC Testnet 1";
      },
      std::chrono::seconds(60)))
      << seen.dump();
  EXPECT_EQ(seen["toolbar"]["on"], true);
  EXPECT_TRUE(seen["toolbar"]["gas"].get<std::string>().ends_with(" gwei")) << seen.dump();
  EXPECT_NE(seen["toolbar"]["gas"], "gas");
  EXPECT_EQ(seen["home"], "Live");

  ASSERT_TRUE(ombrix::rhc::rpc_call(rpc, "evm_mine", json::array()));
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return chrome()["toolbar"]["chip"] == "RHC Testnet 2"; },
                                         std::chrono::seconds(30)))
      << chrome().dump();
}
