// The floor board in the real browser under Xvfb, on a local chain node (anvil). The fixture
// wallet's device key deploys the market, mints QUSD and opens the board through the economy
// worker before the browser starts; in the browser the board page takes a bid of 10 QUSD on a
// link (the sheet slid with the real pointer, the Authorize window clicked), and the link shows as
// #1 on the board and on the home page's floor card.
#include <gtest/gtest.h>

#include <fstream>

#include "core/endpoints.h"
#include "core/json.h"
#include "econ/ctx.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "chain_steps.h"
#include "lock_steps.h"
#include "rhc/rpc.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const char* kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char* kAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";
const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";

json sheet(BrowserProcess& b) {
  return b.eval("page", R"JS(
    const root = document.querySelector('.ombrix-signsheet');
    if (!root) return {visible: false};
    const q = (c) => root.querySelector(c);
    return {visible: !root.hidden, title: q('.ombrix-signsheet-title').textContent,
            waiting: !q('.ombrix-signsheet-anim').hidden,
            ready: q('.ombrix-signsheet-confirm').classList.contains('sh-ready'),
            error: q('.ombrix-signsheet-err').hidden ? '' : q('.ombrix-signsheet-err').textContent};)JS");
}

// The chain as the test sets it up: the device funded, the market and the board deployed from
// the device key by the economy worker's own entry, 100 QUSD minted.
void open_board_on_chain(const std::string& rpc_url) {
  auto node = rhc::rpc_client_new(rpc_url, 30);
  auto tx = rhc::rpc_call(node, "eth_sendTransaction",
                          json::array({{{"from", kDev}, {"to", kAddress}, {"value", "0x1bc16d674ec80000"}}}));
  ASSERT_TRUE(tx);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { auto r = rhc::rpc_call(node, "eth_getTransactionReceipt", json::array({*tx})); return r && r->is_object(); },
      std::chrono::seconds(60)));
  econ_as_fixture(kPhrase, {econ::req::Deploy{}, econ::req::Mint{"100"}, econ::req::OutbidDeploy{}});
}

}  // namespace

TEST(BoardsE2E, ABidOfTenQusdShowsAsNumberOneOnTheBoardAndTheHomeFloor) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  if (HasFatalFailure()) return;
  Anvil anvil{46630};
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", anvil.url()}, {"rpc.4663", anvil.url()}}.dump();
  ::setenv("OMBRIX_ENDPOINTS", endpoints.c_str(), 1);
  core::reset_endpoints_for_tests();
  open_board_on_chain(anvil.url());
  if (HasFatalFailure()) return;

  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html?next=home"); }, std::chrono::seconds(60)));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["wired"].get<bool>(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(enter_passcode(b, "2468"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/home.html"); }, std::chrono::seconds(60)));

  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/dedevorar.html", "!!window.__setOutbid && document.getElementById('openBox').hidden"))
      << page_address(b);
  b.eval("page", "const set = (id, v) => { const e = document.getElementById(id); e.value = v;"
                 "  e.dispatchEvent(new Event('input', {bubbles: true})); };"
                 "set('url', 'Example.com/?utm_source=x'); set('title', 'Example'); set('amt', '10');"
                 "document.getElementById('bidBtn').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sheet(b)["visible"] == true; }, std::chrono::seconds(60)))
      << b.eval("page", "return document.getElementById('hint').textContent;").dump();
  screenshot(b, shots / "boards-review.png");

  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());
  json r = b.eval("page", "const r = document.querySelector('.ombrix-signsheet-confirm').getBoundingClientRect();"
                          "return [Math.round(r.left), Math.round(r.right), Math.round(r.top + r.height / 2)];");
  const int x0 = kPageX + r[0].get<int>() + 24, x1 = kPageX + r[1].get<int>() - 4, mid = kPageY + r[2].get<int>();
  const std::string at = "xdotool mousemove --window " + win + " ";
  ASSERT_EQ(std::system((at + std::to_string(x0) + " " + std::to_string(mid) + " mousedown 1 mousemove --window " + win +
                         " " + std::to_string((x0 + x1) / 2) + " " + std::to_string(mid) + " mousemove --window " + win +
                         " " + std::to_string(x1) + " " + std::to_string(mid) + " >/dev/null 2>&1").c_str()), 0);
  const bool ready = BrowserProcess::wait_until(
      [&] { json s = sheet(b); return s["ready"] == true || s["waiting"] == true; }, std::chrono::seconds(60));
  ASSERT_EQ(std::system("xdotool mouseup 1 >/dev/null 2>&1"), 0);
  ASSERT_TRUE(ready) << sheet(b).dump();

  // The shell asks in its own window; its Authorize button is the lower one, across its width.
  const std::string dialog = wait_window("ombrix - authorize", std::chrono::seconds(60));
  ASSERT_FALSE(dialog.empty()) << sheet(b).dump();
  std::string geometry;
  const auto placed = wait_centred(dialog, std::chrono::seconds(60), &geometry);
  ASSERT_TRUE(placed) << geometry;
  const int dx = placed->x, dy = placed->y, w = placed->w, h = placed->h;
  ASSERT_EQ(std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(w / 2) + " " +
                         std::to_string(h - 36 - 22) + " >/dev/null 2>&1").c_str()), 0);
  const auto screen = shots / "boards-authorize.png";
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (!picture_screen(screen)) return false;
        auto px = read_png(screen).at(dx + 50, dy + h - 58);
        return px[0] > 150 && px[1] > 200 && px[2] < 80;  // the lime accent under the pointer
      },
      std::chrono::seconds(60)))
      << geometry;
  ASSERT_EQ(std::system("xdotool click 1 >/dev/null 2>&1"), 0);

  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sheet(b)["title"] == "Bid sent"; }, std::chrono::seconds(90)))
      << sheet(b).dump() << "\n" << slurp(b.data_dir() / "ombrix.log");
  json first = b.eval("page", "const r = document.querySelector('#rows .rowbtn');"
                              "return r ? Array.from(r.children).map((c) => c.textContent) : [];");
  EXPECT_EQ(first, json::array({"#1", "Example", "https://example.com", "10"}));
  EXPECT_EQ(b.eval("page", "return document.getElementById('lede').textContent;"), "Example");
  screenshot(b, shots / "boards-bid.png");

  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/home.html", "document.querySelectorAll('#floor .floor-card').length === 6"));
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        return b.eval("page", "const c = document.querySelectorAll('#floor .floor-card')[5];"
                              "return c.querySelector('.label').textContent + ' ' + c.querySelector('.title').textContent;") ==
               "#1 Example";
      },
      std::chrono::seconds(60)));
  screenshot(b, shots / "boards-home.png");
  EXPECT_EQ(b.close(), 0);
}
