// The real browser under Xvfb and its native Authorize dialog: a built-in page at the sign-in
// address asks to create the device wallet; the dialog window appears over the browser (with two
// tabs open), Escape and Enter refuse it and the page hears "Authorization cancelled.", then a real
// click on "Authorize" lets the wallet worker create the wallet and the page gets its new state.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "kit/browser_driver.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost";
const std::string kDialogName = "'^ombrix - authorize$'";

// Served at /login.html, the one page allowed to create the wallet; it records what the shell
// calls in it.
const char* kTestPage = R"HTML(<!doctype html><meta charset="utf-8"><title>Sign in test</title>
<script src="/ipc.js"></script>
<script>
  window.__calls = [];
  window.__walletErr = function (m) { window.__calls.push(['walletErr', m]); };
  window.__setWallet = function (s) { window.__calls.push(['setWallet', s]); };
</script><body style="background:#0e0e0e;color:#f2f3f4;font:16px sans-serif">Sign in test</body>)HTML";

// Runs a command and gives its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& cmd) {
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 256> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

// The X window id of the open dialog, waiting for it to be mapped.
std::optional<std::string> dialog_window() {
  std::optional<std::string> id;
  BrowserProcess::wait_until(
      [&] {
        id = run("xdotool search --onlyvisible --name " + kDialogName);
        return id && !id->empty();
      },
      std::chrono::seconds(20));
  if (!id || id->empty()) return std::nullopt;
  return id->substr(0, id->find('\n'));
}

bool dialog_gone() {
  return BrowserProcess::wait_until(
      [] {
        auto id = run("xdotool search --onlyvisible --name " + kDialogName);
        return !id || id->empty();
      },
      std::chrono::seconds(10));
}

// Where an X window is on the screen and how large it is.
struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& id) {
  auto g = run("xdotool getwindowgeometry --shell " + id);
  if (!g) return {};
  const std::string text = "\n" + *g;
  auto value = [&](const char* key) {
    auto at = text.find(std::string("\n") + key + "=");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::strlen(key) + 2);
  };
  return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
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
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == 2; }, std::chrono::seconds(20)))
      << toolbar_tabs(b);
  const std::string page = kLocal + "/login.html";
  ASSERT_TRUE(b.load_and_wait(page, "Array.isArray(window.__calls)")) << page;

  // The first dialog, in the picture with both tabs; refused with Escape, the next with Enter.
  const auto shot = shots / "authorize-two-tabs.png";
  std::filesystem::remove(shot);
  for (const char* key : {"Escape", "Return"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
    auto id = dialog_window();
    ASSERT_TRUE(id) << "no dialog window";
    Geometry g = geometry(*id);
    EXPECT_GE(g.w, 420);
    EXPECT_GE(g.h, 344);
    // While the dialog is open the page keeps running and has heard nothing new.
    EXPECT_EQ(calls(b).size(), std::string(key) == "Escape" ? 0u : 1u);
    if (!std::filesystem::exists(shot)) {
      ASSERT_EQ(toolbar_tabs(b), 2);
      // The dialog as painted on the screen, measured from its bottom edge: the frame, the
      // Authorize button's accent and the Reject button's dark face above it. The window can be
      // mapped a few frames before it is drawn: take pictures until the accent shows.
      const int x = g.x + 50, bottom = g.y + g.h;  // inside the buttons, left of their labels
      Image img;
      BrowserProcess::wait_until(
          [&] {
            if (std::system(("import -window root " + shot.string() + " >/dev/null 2>&1").c_str()) != 0) return false;
            img = read_png(shot);
            return img.width == 1280 && bottom < img.height && near(img.at(x, bottom - 36 - 22), {192, 248, 0});
          },
          std::chrono::seconds(10));
      ASSERT_EQ(img.width, 1280);
      ASSERT_LT(bottom, img.height);
      EXPECT_TRUE(near(img.at(x, bottom - 8), {14, 14, 14}));
      EXPECT_TRUE(near(img.at(x, bottom - 36 - 22), {192, 248, 0}));
      EXPECT_TRUE(near(img.at(x, bottom - 36 - 44 - 10 - 22), {31, 35, 39}, 14));
    }
    ASSERT_TRUE(run("xdotool windowfocus --sync " + *id + " key " + key));
    ASSERT_TRUE(dialog_gone());
  }
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == 2; }, std::chrono::seconds(20)))
      << b.eval("page", "return [location.href, (window.__calls || []).map(c => c[0])];").dump() << "\n"
      << slurp(b.data_dir() / "ombrix.log");
  EXPECT_EQ(calls(b), json::parse(R"([["walletErr","Authorization cancelled."],["walletErr","Authorization cancelled."]])"));
  EXPECT_FALSE(std::filesystem::exists(b.data_dir() / "wallet.vault"));

  // Authorized with a click on the lower button, after a click on the question that does nothing;
  // the pointer over the button lights it up.
  EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'login-create'});"), true);
  auto id = dialog_window();
  ASSERT_TRUE(id) << "no dialog window the third time";
  Geometry g = geometry(*id);
  ASSERT_TRUE(run("xdotool mousemove --window " + *id + " " + std::to_string(g.w / 2) + " 160 click 1"));
  const std::string at = std::to_string(g.w / 2) + " " + std::to_string(g.h - 36 - 22);
  ASSERT_TRUE(run("xdotool mousemove --window " + *id + " " + at));
  const auto hovered = dir.path() / "hovered.png";
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (std::system(("import -window root " + hovered.string() + " >/dev/null 2>&1").c_str()) != 0) return false;
        return near(read_png(hovered).at(g.x + 50, g.y + g.h - 58), {204, 255, 12}, 2);
      },
      std::chrono::seconds(10)));
  EXPECT_TRUE(run("xdotool search --onlyvisible --name " + kDialogName));  // still open
  ASSERT_TRUE(run("xdotool click 1"));
  ASSERT_TRUE(dialog_gone());
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == 3; }, std::chrono::seconds(30)))
      << calls(b).dump();
  json c = calls(b);
  ASSERT_EQ(c[2][0], "setWallet") << c.dump();
  EXPECT_TRUE(c[2][1]["address"].get<std::string>().starts_with("0x")) << c.dump();
  EXPECT_TRUE(std::filesystem::exists(b.data_dir() / "wallet.vault"));
  EXPECT_EQ(b.close(), 0);
}
