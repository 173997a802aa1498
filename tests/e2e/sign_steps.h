// Steps of the end-to-end tests that sign from a built-in page: the page's transaction sheet as
// shown, its slide-or-hold control slid with the real pointer, the Authorize window answered with a
// real click, the lock page passed with the passcode, and the data folder read back for secrets.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "kit/browser_driver.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "lock_steps.h"

namespace ombrix::testkit {

using nlohmann::json;

// The page view's corner inside the window (the rail's width, the toolbar's height).
inline constexpr int kPageX = 64, kPageY = 84;

// A real left click at window coordinates.
inline void click_at(const std::string& win, int x, int y) {
  ASSERT_EQ(std::system(("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) +
                         " click 1 >/dev/null 2>&1").c_str()), 0);
}

// The centre of the element `selector` in a view, in the view's own coordinates.
inline std::pair<int, int> centre_of(BrowserProcess& b, const char* view, const std::string& selector) {
  json r = b.eval(view, "const r = document.querySelector(" + json(selector).dump() +
                            ").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  return {r[0].get<int>(), r[1].get<int>()};
}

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

// The browser starts on the lock page; the passcode typed there leads to the home page.
inline void unlock(BrowserProcess& b, const std::string& passcode) {
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html?next=home"); }, std::chrono::seconds(60)))
      << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return lock_view(b)["wired"].get<bool>(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(enter_passcode(b, passcode));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/home.html"); }, std::chrono::seconds(60)))
      << page_address(b);
}

// Slides the open sheet's confirm control across with the real pointer (press on the knob, move
// to the end, release) and waits until the sheet waits for the shell.
inline void slide_confirm(BrowserProcess& b, const std::string& win) {
  json r = b.eval("page", "const r = document.querySelector('.ombrix-signsheet-confirm').getBoundingClientRect();"
                          "return [Math.round(r.left), Math.round(r.right), Math.round(r.top + r.height / 2)];");
  const int x0 = kPageX + r[0].get<int>() + 24, x1 = kPageX + r[1].get<int>() - 4, mid = kPageY + r[2].get<int>();
  const std::string at = "xdotool mousemove --window " + win + " ";
  ASSERT_EQ(std::system((at + std::to_string(x0) + " " + std::to_string(mid) + " mousedown 1 " + "mousemove --window " +
                         win + " " + std::to_string((x0 + x1) / 2) + " " + std::to_string(mid) + " mousemove --window " +
                         win + " " + std::to_string(x1) + " " + std::to_string(mid) + " >/dev/null 2>&1").c_str()), 0);
  // Held long enough the button fires before the pointer is released (a loaded machine can deliver
  // the moves late): the sheet then waits already, which is as good as ready.
  const bool ready = BrowserProcess::wait_until(
      [&] {
        json s = sign_sheet(b);
        return s["ready"] == true || s["waiting"] == true;
      },
      std::chrono::seconds(60));
  ASSERT_EQ(std::system("xdotool mouseup 1 >/dev/null 2>&1"), 0);
  ASSERT_TRUE(ready) << sign_sheet(b).dump();
  json waiting;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (waiting = sign_sheet(b))["waiting"] == true; }, std::chrono::seconds(60)))
      << waiting.dump();
  EXPECT_EQ(waiting["label"], "Signing…");
}

// Presses the sheet's confirm control until it fires (the hold path of the slide-or-hold button).
inline void hold_confirm(BrowserProcess& b) {
  b.eval("page", "const c = document.querySelector('.ombrix-signsheet-confirm'); const r = c.getBoundingClientRect();"
                 "c.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0, clientX: r.left + 10, clientY: r.top + 5}));"
                 "return true;");
  const bool ready = BrowserProcess::wait_until(
      [&] {
        json s = sign_sheet(b);
        return s["ready"] == true || s["waiting"] == true;
      },
      std::chrono::seconds(30));
  b.eval("page", "document.querySelector('.ombrix-signsheet-confirm').dispatchEvent(new PointerEvent('pointerup', {bubbles: true, button: 0}));"
                 "return true;");
  ASSERT_TRUE(ready) << sign_sheet(b).dump();
}

// Waits for the Authorize window, runs `before_click` while it stands open, then clicks its
// Authorize button with the real pointer once the button lights up under it (`screen` keeps the
// picture of that moment).
inline void click_authorize(BrowserProcess& b, const std::filesystem::path& screen, const std::function<void()>& before_click) {
  const std::string dialog = wait_window("ombrix - authorize", std::chrono::seconds(60));
  ASSERT_FALSE(dialog.empty()) << "no Authorize window; the page shows " << sign_sheet(b).dump();
  if (before_click) before_click();
  // The window is mapped first and then centred on the screen: wait until it stands there. Its
  // Authorize button is the lower of the two, across its width: the pointer over it, then a click.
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
        const int step = (nudge++ % 2) ? -3 : 3;
        if (std::system(("xdotool mousemove_relative -- " + std::to_string(step) + " 0 >/dev/null 2>&1").c_str()) != 0)
          return false;
        if (!picture_screen(screen)) return false;
        auto px = read_png(screen).at(dx + 50, dy + h - 58);
        return std::abs(px[0] - 204) <= 2 && std::abs(px[1] - 255) <= 2 && std::abs(px[2] - 12) <= 2;  // the lit accent
      },
      std::chrono::seconds(60)))
      << "the Authorize button did not light up under the pointer: " << geometry << " "
      << json(read_png(screen).at(dx + 50, dy + h - 58)).dump();
  ASSERT_EQ(std::system("xdotool click 1 >/dev/null 2>&1"), 0);
}

// The open sheet slid across, then its Authorize window clicked (`screen` as for click_authorize).
inline void slide_and_authorize(BrowserProcess& b, const std::string& win, const std::filesystem::path& screen) {
  slide_confirm(b, win);
  if (testing::Test::HasFatalFailure()) return;
  click_authorize(b, screen, nullptr);
}

// No file of the data folder and none of `answers` holds any of `secrets` (compared in lower
// case); the folder's ombrix.log is among the files read.
inline void expect_no_secrets(const std::filesystem::path& data_dir, const std::vector<std::string>& answers,
                              const std::vector<std::string>& secrets) {
  auto check = [&](const std::string& text, const std::string& where) {
    const std::string lower = core::ascii_lower(text);
    for (const auto& s : secrets) EXPECT_EQ(lower.find(core::ascii_lower(s)), std::string::npos) << where;
  };
  size_t scanned = 0;
  bool saw_log = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data_dir)) {
    if (!e.is_regular_file()) continue;
    check(slurp(e.path()), e.path().string());
    ++scanned;
    saw_log = saw_log || e.path().filename() == "ombrix.log";
  }
  EXPECT_TRUE(saw_log) << "no ombrix.log among " << scanned << " files";
  for (size_t i = 0; i < answers.size(); ++i) check(answers[i], "answer " + std::to_string(i));
}

}  // namespace ombrix::testkit
