// The real browser under Xvfb and its native Authorize dialog: a built-in page at the sign-in
// address asks to create the device wallet; the dialog window appears over the browser (with two
// tabs open), Escape and Enter refuse it and the page hears "Authorization cancelled.", then a real
// click on "Authorize" lets the wallet worker create the wallet and the page gets its new state.
// A dialog that appears under a resting pointer takes no click at once: only after the pointer has
// moved inside it and the wait is over.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kit/browser_driver.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost";
const std::string kDialogName = "ombrix - authorize";

// Served at /login.html, the one page allowed to create the wallet; it records what the shell
// calls in it.
const char* kTestPage = R"HTML(<!doctype html><meta charset="utf-8"><title>Sign in test</title>
<script src="/ipc.js"></script>
<script>
  window.__calls = [];
  window.__walletErr = function (m) { window.__calls.push(['walletErr', m]); };
  window.__setWallet = function (s) { window.__calls.push(['setWallet', s]); };
</script><body style="background:#0e0e0e;color:#f2f3f4;font:16px sans-serif">Sign in test</body>)HTML";

// The open dialog once it stands where it stays: mapped, then moved to the centre of the screen
// with its first frame. Its window and its rectangle there.
struct Dialog {
  std::string id;
  WindowGeometry at;
};
std::optional<Dialog> placed_dialog(std::string& seen) {
  Dialog d;
  if ((d.id = wait_window(kDialogName, std::chrono::seconds(60))).empty()) {
    seen = "no dialog window";
    return std::nullopt;
  }
  auto at = wait_centred(d.id, std::chrono::seconds(60), &seen);
  if (!at) return std::nullopt;
  d.at = *at;
  return d;
}

bool dialog_gone() {
  return wait_window_gone(kDialogName, std::chrono::seconds(60));
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tol) return false;
  return true;
}

// What the page heard that answers its commands: every error, and the wallet states that show a
// device key (the shell also pushes the plain wallet state on its own, which does not count).
json calls(BrowserProcess& b) {
  try {
    return b.eval("page", "return (window.__calls || []).filter(c => c[0] === 'walletErr' || "
                          "(c[1] && c[1].has_key === true)).map(c => c[0] === 'walletErr' ? c : ['setWallet', "
                          "{address: c[1].address, has_key: c[1].has_key}]);");
  } catch (const std::exception&) {
    return nullptr;
  }
}

int toolbar_tabs(BrowserProcess& b) {
  try {
    return b.eval("toolbar", "return document.querySelectorAll('button.tab').length;").get<int>();
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

TEST(AuthorizeE2E, TheDialogRefusesOnEscapeOrEnterAndAuthorizesOnAClickAndThePageHearsEach) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  b.call(json{{"op", "serve"}, {"path", "/login.html"}, {"body", kTestPage}});

  // A second tab, opened as the page's Ctrl+T does, then the sign-in page in it.
  b.eval("page", "return ombrix.send({cmd: 'newtab'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == 2; }, std::chrono::seconds(60)))
      << toolbar_tabs(b);
  const std::string page = kLocal + "/login.html";
  ASSERT_TRUE(b.load_and_wait(page, "Array.isArray(window.__calls)")) << page;

  // The first dialog, in the picture with both tabs; refused with Escape, the next with Enter. Each
  // refusal reaches the page before the next question is asked.
  const auto shot = shots / "authorize-two-tabs.png";
  std::filesystem::remove(shot);
  const char* keys[] = {"Escape", "Return"};
  for (size_t n = 0; n < std::size(keys); ++n) {
    const std::string key = keys[n];
    SCOPED_TRACE(key);
    EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
    std::string seen;
    auto d = placed_dialog(seen);
    ASSERT_TRUE(d) << seen;
    EXPECT_GE(d->at.w, 420);
    EXPECT_GE(d->at.h, 344);
    // While the dialog is open the page keeps running and has heard nothing new.
    EXPECT_EQ(calls(b).size(), n);
    if (!std::filesystem::exists(shot)) {
      ASSERT_EQ(toolbar_tabs(b), 2);
      // The dialog as painted on the screen, measured from its bottom edge: the frame, the
      // Authorize button's accent and the Reject button's dark face above it. The window can stand
      // in its place a few frames before it is drawn there: take pictures until all three show.
      const int x = d->at.x + 50, bottom = d->at.y + d->at.h;  // inside the buttons, left of their labels
      const int frame_y = bottom - 8, accent_y = bottom - 36 - 22, reject_y = bottom - 36 - 44 - 10 - 22;
      Image img;
      auto painted = [&] {
        return near(img.at(x, frame_y), {14, 14, 14}) && near(img.at(x, accent_y), {192, 248, 0}) &&
               near(img.at(x, reject_y), {31, 35, 39}, 14);
      };
      BrowserProcess::wait_until(
          [&] {
            if (!picture_screen(shot)) return false;
            img = read_png(shot);
            return img.width == 1280 && bottom < img.height && painted();
          },
          std::chrono::seconds(60));
      ASSERT_EQ(img.width, 1280);
      ASSERT_LT(bottom, img.height);
      EXPECT_TRUE(near(img.at(x, frame_y), {14, 14, 14})) << json(img.at(x, frame_y)).dump();
      EXPECT_TRUE(near(img.at(x, accent_y), {192, 248, 0})) << json(img.at(x, accent_y)).dump();
      EXPECT_TRUE(near(img.at(x, reject_y), {31, 35, 39}, 14)) << json(img.at(x, reject_y)).dump();
    }
    ASSERT_TRUE(command_output("xdotool windowfocus --sync " + d->id + " key " + key));
    ASSERT_TRUE(dialog_gone());
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == n + 1; }, std::chrono::seconds(60)))
        << b.eval("page", "return [location.href, (window.__calls || []).map(c => c[0])];").dump() << "\n"
        << slurp(b.data_dir() / "ombrix.log");
  }
  EXPECT_EQ(calls(b), json::parse(R"([["walletErr","Authorization cancelled."],["walletErr","Authorization cancelled."]])"));
  EXPECT_FALSE(std::filesystem::exists(b.data_dir() / "wallet.vault"));

  // Authorized with a click on the lower button, after a click on the question that does nothing;
  // the pointer over the button lights it up. The pointer goes to the dialog only once it stands
  // where it stays, so that the point under it is the one meant.
  EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
  std::string seen;
  auto d = placed_dialog(seen);
  ASSERT_TRUE(d) << "the third time: " << seen;
  const WindowGeometry g = d->at;
  ASSERT_TRUE(command_output("xdotool mousemove --window " + d->id + " " + std::to_string(g.w / 2) + " 160 click 1"));
  const std::string at = std::to_string(g.w / 2) + " " + std::to_string(g.h - 36 - 22);
  ASSERT_TRUE(command_output("xdotool mousemove --window " + d->id + " " + at));
  const auto hovered = dir.path() / "hovered.png";
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return picture_screen(hovered) && near(read_png(hovered).at(g.x + 50, g.y + g.h - 58), {204, 255, 12}, 2); },
      std::chrono::seconds(60)));
  EXPECT_FALSE(wait_window(kDialogName, std::chrono::seconds(60)).empty());  // still open
  ASSERT_TRUE(command_output("xdotool click 1"));
  ASSERT_TRUE(dialog_gone());
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == 3; }, std::chrono::seconds(60)))
      << calls(b).dump();
  json c = calls(b);
  ASSERT_EQ(c[2][0], "setWallet") << c.dump();
  EXPECT_TRUE(c[2][1]["address"].get<std::string>().starts_with("0x")) << c.dump();
  EXPECT_TRUE(std::filesystem::exists(b.data_dir() / "wallet.vault"));
  EXPECT_EQ(b.close(), 0);
}

TEST(AuthorizeE2E, AClickOnTheFreshDialogUnderARestingPointerDoesNothingAndOneAfterAMoveAuthorizes) {
  TempDir dir;
  private_keyring(dir.path());
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  b.call(json{{"op", "serve"}, {"path", "/login.html"}, {"body", kTestPage}});
  ASSERT_TRUE(b.load_and_wait(kLocal + "/login.html", "Array.isArray(window.__calls)"));

  // Where the dialog stands, learnt from a first one (refused with Escape).
  EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
  std::string seen;
  auto first = placed_dialog(seen);
  ASSERT_TRUE(first) << seen;
  ASSERT_TRUE(command_output("xdotool windowfocus --sync " + first->id + " key Escape"));
  ASSERT_TRUE(dialog_gone());
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == 1; }, std::chrono::seconds(60)));

  // The pointer rests where "Authorize" will be; the dialog appears under it, and a click at once
  // does nothing.
  const WindowGeometry g = first->at;
  const int bx = g.x + g.w / 2, by = g.y + g.h - 36 - 22;
  ASSERT_TRUE(command_output("xdotool mousemove " + std::to_string(bx) + " " + std::to_string(by)));
  EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
  auto d = placed_dialog(seen);
  ASSERT_TRUE(d) << "the second time: " << seen;
  ASSERT_EQ(d->at.x, g.x);
  ASSERT_EQ(d->at.y, g.y);
  ASSERT_TRUE(command_output("xdotool click 1"));

  // Once the pointer has moved and the wait is over, the button lights up under it: the dialog
  // outlived the click (its events are handled in order), and a click now authorizes.
  ASSERT_TRUE(command_output("xdotool mousemove_relative 4 0"));
  const auto lit = dir.path() / "lit.png";
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return picture_screen(lit) && near(read_png(lit).at(g.x + 50, g.y + g.h - 58), {204, 255, 12}, 2); },
      std::chrono::seconds(60)));
  EXPECT_EQ(calls(b).size(), 1u);
  ASSERT_TRUE(command_output("xdotool click 1"));
  ASSERT_TRUE(dialog_gone());
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == 2; }, std::chrono::seconds(60)))
      << calls(b).dump();
  EXPECT_EQ(calls(b)[1][0], "setWallet") << calls(b).dump();
  EXPECT_TRUE(std::filesystem::exists(b.data_dir() / "wallet.vault"));
  EXPECT_EQ(b.close(), 0);
}
