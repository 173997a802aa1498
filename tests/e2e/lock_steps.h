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
  ASSERT_EQ(std::system("xdotool search --sync --name '^OMBRIX$' windowfocus --sync mousemove --window %1 100 700 click 1 "
                        ">/dev/null 2>&1"), 0);
  const std::string how = digits == "Escape" ? "key " : "type --delay 180 ";
  ASSERT_EQ(std::system(("xdotool " + how + digits + " >/dev/null 2>&1").c_str()), 0);
}

// A picture of the window; the compositor may have nothing to show for a moment after a load.
inline void screenshot(BrowserProcess& b, const std::filesystem::path& png) {
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          b.call(json{{"op", "screenshot"}, {"path", png.string()}});
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(10)))
      << png;
}

inline json lock_view(BrowserProcess& b) {
  return b.eval("page", "const $ = (id) => document.getElementById(id);"
                        "return {title: $('title').textContent, hint: $('hint').textContent, light: $('light').dataset.state,"
                        " wired: !!(window.OmbrixLock && OmbrixLock.onSubmit), dots: document.querySelectorAll('#dots span.on').length};");
}

// Types a 4-digit entry on the lock page until the page has submitted it whole (keys typed while
// the page shows an earlier answer are ignored by it). The first call starts watching what the page
// submits and the failures that follow (window.__seen).
inline bool enter_passcode(BrowserProcess& b, const std::string& digits) {
  b.eval("page", "if (!window.__seen) { const L = OmbrixLock; window.__seen = {submitted: null, fails: 0};"
                 "const s = L.onSubmit; L.onSubmit = function (pin) { __seen.submitted = pin; __seen.fails = 0; return s.apply(this, arguments); };"
                 "const f = L.fail; L.fail = function (m) { if (__seen.submitted !== null) __seen.fails++; return f.apply(this, arguments); }; }"
                 "__seen.submitted = null; return true;");
  for (int attempt = 0; attempt < 4; ++attempt) {
    BrowserProcess::wait_until([&] { return lock_view(b)["light"] == "locked"; }, std::chrono::seconds(5));
    type_keys(digits);
    if (BrowserProcess::wait_until([&] {
          try {
            return b.eval("page", "return window.__seen ? __seen.submitted : null;") == digits;
          } catch (const std::exception&) {
            return true;  // the page moved on: the entry went in
          }
        }, std::chrono::seconds(3)))
      return true;
    type_keys("Escape");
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
