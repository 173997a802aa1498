// Steps shared by the end-to-end cases that sign on a local chain node: the node with a funded
// fixture wallet, unlocking at start, the review sheet as the page shows it, and the native
// Authorize window answered with a real pointer click.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/x_window.h"
#include "lock_steps.h"
#include "rhc/rpc.h"

namespace ombrix::testkit {

inline const char* kChainPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const char* kChainAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";  // m/44'/60'/0'/0/0 of the phrase
inline const char* kChainDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";      // anvil's first account

inline double wei_to_eth(const json& hex) { return static_cast<double>(std::stoull(hex.get<std::string>(), nullptr, 16)) / 1e18; }

// The local chain node and calls to it; each call that fails is a test failure.
struct Node {
  Anvil anvil{46630};
  rhc::RpcClient rpc = rhc::rpc_client_new(anvil.url(), 30);
  json call(const std::string& method, json params) {
    auto r = rhc::rpc_call(rpc, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  double eth_of(const char* who) { return wei_to_eth(call("eth_getBalance", json::array({who, "latest"}))); }
  // Two ETH from a dev account to the fixture wallet; true once mined.
  bool fund() {
    const json tx = call("eth_sendTransaction",
                         json::array({{{"from", kChainDev}, {"to", kChainAddress}, {"value", "0x1bc16d674ec80000"}}}));
    return BrowserProcess::wait_until([&] { return call("eth_getTransactionReceipt", json::array({tx})).is_object(); },
                                      std::chrono::seconds(60));
  }
};

// The browser starts on the lock page; the passcode typed there leads to the home page.
inline void unlock(BrowserProcess& b, const std::string& passcode) {
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html?next=home"); }, std::chrono::seconds(60)))
      << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["wired"].get<bool>(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(enter_passcode(b, passcode));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/home.html"); }, std::chrono::seconds(60)))
      << page_address(b);
}

// The review sheet of sign.js in the page view.
inline json sign_sheet(BrowserProcess& b) {
  return b.eval("page", R"JS(
    const root = document.querySelector('.ombrix-signsheet');
    if (!root) return {visible: false};
    const q = (c) => root.querySelector(c);
    return {visible: !root.hidden, title: q('.ombrix-signsheet-title').textContent,
            lede: q('.ombrix-signsheet-lede').textContent,
            error: q('.ombrix-signsheet-err').hidden ? '' : q('.ombrix-signsheet-err').textContent,
            waiting: !q('.ombrix-signsheet-anim').hidden,
            ready: q('.ombrix-signsheet-confirm').classList.contains('sh-ready'),
            label: q('.ombrix-signsheet-confirm .sh-label').textContent,
            rows: Array.from(root.querySelectorAll('.ombrix-signsheet-row')).map(
              (r) => [r.querySelector('.k').textContent, r.querySelector('.v').textContent])};)JS");
}

// Answers the open Authorize window: the pointer over its Authorize button (the lower of the two,
// across its width) until the button lights up in the accent, then a click. `screen` keeps the
// last picture of the screen.
inline void authorize_by_click(const std::filesystem::path& screen) {
  const std::string dialog = wait_window("ombrix - authorize", std::chrono::seconds(60));
  ASSERT_FALSE(dialog.empty()) << "no Authorize window";
  // The window is mapped first and then centred on the screen: wait until it stands there.
  std::string geometry;
  const auto placed = wait_centred(dialog, std::chrono::seconds(60), &geometry);
  ASSERT_TRUE(placed) << geometry;
  const int dx = placed->x, dy = placed->y, w = placed->w, h = placed->h;
  ASSERT_EQ(std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(w / 2) + " " +
                         std::to_string(h - 36 - 22) + " >/dev/null 2>&1").c_str()), 0);
  // The button arms only for a pointer that moves once the dialog's short wait is over (a pointer
  // resting where an earlier dialog stood does not count): nudge it until the button lights up.
  int nudge = 0;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        const int dxp = (nudge++ % 2) ? -3 : 3;
        if (std::system(("xdotool mousemove_relative -- " + std::to_string(dxp) + " 0 >/dev/null 2>&1").c_str()) != 0) return false;
        if (!picture_screen(screen)) return false;
        auto px = read_png(screen).at(dx + 50, dy + h - 58);
        return std::abs(px[0] - 204) <= 2 && std::abs(px[1] - 255) <= 2 && std::abs(px[2] - 12) <= 2;  // the lit accent
      },
      std::chrono::seconds(60)))
      << "the Authorize button did not light up under the pointer: " << geometry << " "
      << json(read_png(screen).at(dx + 50, dy + h - 58)).dump();
  ASSERT_EQ(std::system("xdotool click 1 >/dev/null 2>&1"), 0);
}

}  // namespace ombrix::testkit
