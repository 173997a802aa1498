// Steps the end-to-end tests of the real browser share: where the page view is, real key presses
// into the window (xdotool), the lock page's state and a passcode typed into it, pictures of the
// window, and a device wallet with a passcode written into a data folder.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/browser_driver.h"
#include "kit/x_window.h"
#include "seal/seal.h"
#include "wallet/keys.h"
#include "wallet/session.h"

namespace ombrix::testkit {

using nlohmann::json;

inline std::string page_address(BrowserProcess& b) {
  try {
    return b.eval("page", "return location.pathname + location.search + ' ' + document.readyState").get<std::string>();
  } catch (const std::exception&) {
    return "";  // between documents
  }
}

inline bool page_is(BrowserProcess& b, const std::string& prefix) {
  auto a = page_address(b);
  return a.starts_with(prefix) && a.ends_with(" complete");
}

// Real key presses into the browser window: focus it, click the page view's empty corner so that
// the view has the keyboard, then type the digits (or press the one key named "Escape").
inline void type_keys(const std::string& digits) {
  ASSERT_TRUE(click_in_window("OMBRIX", 100, 700));
  const std::string how = digits == "Escape" ? "key " : "type --delay 180 ";
  ASSERT_EQ(std::system(("xdotool " + how + digits + " >/dev/null 2>&1").c_str()), 0);
}

// A picture of the window; the compositor may have nothing to show for a moment after a load.
inline void screenshot(BrowserProcess& b, const std::filesystem::path& png) {
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return b.screenshot(png); }, std::chrono::seconds(20))) << png;
}

// A picture of the window once the page has drawn two frames of what it shows now.
inline void painted_shot(BrowserProcess& b, const std::filesystem::path& png) {
  b.eval("page", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  screenshot(b, png);
}

inline json lock_view(BrowserProcess& b) {
  return b.eval("page", "const $ = (id) => document.getElementById(id);"
                        "return {title: $('title').textContent, hint: $('hint').textContent, light: $('light').dataset.state,"
                        " wired: !!(window.OmbrixLock && OmbrixLock.onSubmit), dots: document.querySelectorAll('#dots span.on').length};");
}

// The lock page's pad as the entry goes in: whether the view has moved on from the lock page, the
// light, the dots lit, the digit keys the page has seen and the last entry it submitted (watched
// by enter_passcode). Null between documents.
inline json lock_entry(BrowserProcess& b) {
  try {
    return b.eval("page", "if (location.pathname !== '/lock.html') return {moved: true};"
                          "const s = window.__seen || {};"
                          "return {moved: false, light: document.getElementById('light').dataset.state,"
                          " dots: document.querySelectorAll('#dots span.on').length, keys: s.keys || 0,"
                          " submitted: s.submitted === undefined ? null : s.submitted};");
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Types a 4-digit entry on the lock page until the page has submitted it whole, and true then (or
// once the view has left the lock page: the entry went in). The page drops digits while it is
// busy with an earlier answer, and the shell's repaint clears a part-typed entry, so each try
// starts on an idle pad, types, waits until the page has seen every digit key and then reads
// from the pad whether the entry went in whole: submitted, or fewer dots than digits. The first
// call starts watching what the page submits, the failures that follow and the digit keys it
// sees (window.__seen).
inline bool enter_passcode(BrowserProcess& b, const std::string& digits) {
  using std::chrono::seconds;
  b.eval("page", "if (!window.__seen) { const L = OmbrixLock; window.__seen = {submitted: null, fails: 0, keys: 0};"
                 "document.addEventListener('keydown', (e) => { if (/^[0-9]$/.test(e.key)) __seen.keys++; }, true);"
                 "const s = L.onSubmit; L.onSubmit = function (pin) { __seen.submitted = pin; __seen.fails = 0; return s.apply(this, arguments); };"
                 "const f = L.fail; L.fail = function (m) { if (__seen.submitted !== null) __seen.fails++; return f.apply(this, arguments); }; }"
                 "__seen.submitted = null; return true;");
  const int count = static_cast<int>(digits.size());
  for (int attempt = 0; attempt < 4; ++attempt) {
    json pad;
    // Idle: nothing typed and no answer awaited (the light is back to "locked" only then).
    if (!BrowserProcess::wait_until(
            [&] {
              pad = lock_entry(b);
              return pad.is_object() && (pad["moved"] == true || (pad["light"] == "locked" && pad["dots"] == 0));
            },
            seconds(30)))
      return false;
    if (pad["moved"] == true) return true;
    const int seen = pad["keys"].get<int>();
    type_keys(digits);
    if (::testing::Test::HasFatalFailure()) return false;
    bool in = false;
    BrowserProcess::wait_until(
        [&] {
          pad = lock_entry(b);
          if (!pad.is_object()) return false;
          if (pad["moved"] == true || pad["submitted"] == digits) return in = true;
          // Every digit arrived and fewer are lit: some were dropped (a whole entry stays lit
          // until the page submits it).
          return pad["keys"].get<int>() >= seen + count && pad["dots"].get<int>() < count;
        },
        seconds(30));
    if (in) return true;
    type_keys("Escape");  // clears what went in of this entry
  }
  return false;
}

// A device wallet from `phrase` and the passcode `passcode`, written by the wallet module into the
// data folder under `base` that the browser will use, with the session left locked.
inline void write_fixture_wallet(const std::filesystem::path& base, const std::string& phrase, const std::string& passcode) {
  ::setenv("LOCALAPPDATA", base.c_str(), 1);
  seal::force_backend(seal::Backend::KeyFile);
  std::filesystem::create_directories(base / "ombrix");
  ASSERT_TRUE(wallet::import_wallet(phrase).has_value());
  ASSERT_TRUE(wallet::set_passcode(passcode, passcode).has_value());
  wallet::set_session_unlocked(false);
  seal::force_backend(seal::Backend::Auto);
  ASSERT_TRUE(std::filesystem::exists(base / "ombrix" / "passcode.json"));
}

}  // namespace ombrix::testkit
