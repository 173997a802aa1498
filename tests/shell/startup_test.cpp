// Start-up on the headless backend: the log lines in order, the window, the four views as they are
// built, the scheme handler, window events and the zoom commands that pages may send.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "deskstore/desk.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "shell/inject.h"
#include "shell/layout.h"
#include "shell/loop.h"
#include "shell/security.h"
#include "shell/startup.h"
#include "shell/views.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

std::vector<std::string> log_messages(const std::filesystem::path& data) {
  std::vector<std::string> out;
  std::string text = testkit::slurp(data / "ombrix.log");
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    size_t close = line.find("] ");
    if (line.starts_with('[') && close != std::string::npos) out.push_back(line.substr(close + 2));
  }
  return out;
}

Options options_in(const testkit::TempDir& dir) {
  Options o;
  o.exe = dir.path() / "bin" / "ombrix";
  std::filesystem::create_directories(o.exe.parent_path());
  return o;
}

const std::string kStartDoc = "0123abcd-0000-4000-8000-00000000beef";
std::string msg(std::string cmd_json) { return cmd_json.substr(0, cmd_json.size() - 1) + ",\"document\":\"" + kStartDoc + "\"}"; }

}  // namespace

// One start-up per process: the crash hooks and the log subscriber are installed once.
TEST(Startup, BuildsTheWindowAndFourViewsInOrderAndLogsEachStep) {
  testkit::TempDataDir data;
  testkit::TempDir bin;
  // The chain node the chain status thread asks; everything else is closed (the list refresher
  // starts: keep it off the internet).
  testkit::FakeRpcNode node;
  node.result("eth_blockNumber", "0x10");
  node.result("eth_gasPrice", "0x3b9aca00");
  // The status thread outlives the case and keeps its connection open between polls: a short
  // keep-alive lets the node stop at the end without waiting for the client to let go.
  node.http().keep_alive_timeout(std::chrono::seconds(1));
  // The chain status reads the wallet's network: a fresh wallet's is the testnet.
  testkit::ClosedEndpoints offline(bin.path(), {{"rpc.46630", node.url()}});
  hl::reset();
  Options o = options_in(bin);
  // What a kill in the middle of a write leaves in the data folder and the seal key's folder, and
  // a file of ours that only looks like it.
  const auto leftover_desk = data.data() / ".desk.json.0a1b2c3d4e5f.tmp";
  const auto leftover_key = data.base() / "config" / "ombrix" / "seal.key.0123456789abcdef.tmp";
  const auto kept = data.data() / "desk.json.tmp";
  for (const auto& p : {leftover_desk, leftover_key, kept}) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "{\"partial";
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  start_browser(o, 0, nullptr);
  EXPECT_FALSE(std::filesystem::exists(leftover_desk));
  EXPECT_FALSE(std::filesystem::exists(leftover_key));
  EXPECT_TRUE(std::filesystem::exists(kept));

  auto lines = log_messages(data.data());
  std::vector<std::string> want = {"crash hooks installed",
                                   "wrote libombrix-web.so beside exe",
                                   "ombrix starting",
                                   "removed leftover temporary file " + leftover_desk.string(),
                                   "removed leftover temporary file " + leftover_key.string(),
                                   "window created",
                                   "motion full: hardware renderer \"test renderer\"",
                                   "sidebar ok",
                                   "toolbar ok",
                                   "page ok",
                                   "radio ok, entering loop"};
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
  // Every step is built: none is reported as left out.
  for (size_t i = want.size(); i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("skipped"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("not in this build"), std::string::npos) << lines[i];
  }
  // The token never reaches the log.
  EXPECT_EQ(testkit::slurp(data.data() / "ombrix.log").find(api_token()), std::string::npos);

  auto& rec = hl::record();
  EXPECT_EQ(rec.app_id, "ombrix.Desktop");
  ASSERT_TRUE(rec.window);
  EXPECT_EQ(rec.window->title, "OMBRIX");
  EXPECT_EQ(rec.window->width, 1280);
  EXPECT_EQ(rec.window->height, 800);
  EXPECT_EQ(rec.window->min_width, 900);
  EXPECT_EQ(rec.window->min_height, 560);
  EXPECT_TRUE(rec.window->dark);
  EXPECT_EQ(rec.animation_calls, std::vector<bool>{true});
  ASSERT_TRUE(rec.environment);
  EXPECT_EQ(rec.environment->data_dir, data.data() / "edge");
  EXPECT_TRUE(std::filesystem::is_directory(data.data() / "edge"));
  EXPECT_EQ(rec.environment->extension_dir, bin.path() / "bin" / "ombrix-web");
  EXPECT_EQ(testkit::slurp(bin.path() / "bin" / "ombrix-web" / "libombrix-web.so"), platform::web_extension_bytes());

  ASSERT_EQ(rec.view_order, (std::vector<ViewId>{ViewId::Sidebar, ViewId::Toolbar, ViewId::Page, ViewId::Radio}));
  ViewRects rects = view_layout(1280, 800, {});
  const char* urls[] = {"ombrix://ombrix.localhost/sidebar.html", "ombrix://ombrix.localhost/toolbar.html",
                        "ombrix://ombrix.localhost/home.html?v=wordmark", "ombrix://ombrix.localhost/radio.html"};
  for (int i = 0; i < 4; ++i) {
    const auto& v = rec.views[i];
    SCOPED_TRACE(urls[i]);
    EXPECT_EQ(v.spec.start_url, urls[i]);
    EXPECT_EQ(v.bounds, rects.of(ViewId(i)));
    EXPECT_EQ(v.spec.document_start_scripts, (std::vector<std::string>{token_script(), general_page_script()}));
    EXPECT_EQ(v.spec.background, i == 3 ? (platform::Color{3, 3, 3, 255}) : (platform::Color{14, 14, 14, 255}));
    EXPECT_TRUE(v.loads.empty());  // the home page is not loaded a second time
  }
  const auto& page = rec.views[2];
  // Start-up sets the zoom, and the first chrome push applies it again.
  EXPECT_EQ(page.zoom_calls, (std::vector<double>{1.0, 1.0}));

  // The scheme handler serves the built-in pages.
  platform::SchemeRequest req;
  req.method = "GET";
  req.uri = "/home.html";
  auto ex = hl::send_request(req);
  ASSERT_TRUE(ex->wait(1000));
  ASSERT_TRUE(ex->response);
  EXPECT_EQ(ex->response->status, 200);
  EXPECT_EQ(ex->response->header("content-type").value_or(""), "text/html; charset=utf-8");

  // A resize lays the views out again.
  hl::resize(1000, 700);
  ViewRects after = view_layout(1000, 700, {});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rec.views[i].bounds, after.of(ViewId(i)));

  // Zoom commands: a built-in page with its document token, outside pages only the web-page ones.
  // Accepted commands are handled on a later turn of the loop.
  const std::string home = "ombrix://ombrix.localhost/home.html";
  hl::post_message(ViewId::Page, home, msg(R"({"cmd":"zoomin"})"));
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.1);
  hl::post_message(ViewId::Page, home, R"({"cmd":"zoomin"})");
  hl::pump();  // no document token: dropped
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.1);
  hl::post_message(ViewId::Page, "https://example.com/", msg(R"({"cmd":"zoomset","factor":3})"));
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.1);
  hl::post_message(ViewId::Page, "ombrix://ombrix.localhost:8080/home.html", msg(R"({"cmd":"zoomset","factor":3})"));
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.1);
  hl::post_message(ViewId::Page, "https://example.com/", R"({"cmd":"zoomin"})");
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.25);
  hl::post_message(ViewId::Sidebar, home, msg(R"({"cmd":"zoomset","factor":0.1})"));
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 0.25);
  hl::post_message(ViewId::Toolbar, home, msg(R"({"cmd":"zoomreset"})"));
  hl::pump();
  EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, 1.0);

  // The chain status thread runs: its first pulse of the node's head reaches the toolbar's chip.
  auto toolbar_has_pulse = [&] {
    for (const auto& script : hl::record().views[1].scripts)
      if (script.starts_with("window.__setChain") && script.find("\"block\":16,") != std::string::npos &&
          script.find("\"chain_id\":46630,") != std::string::npos &&
          script.find("\"ok\":true") != std::string::npos)
        return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!toolbar_has_pulse() && std::chrono::steady_clock::now() < deadline) {
    hl::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(toolbar_has_pulse());
  EXPECT_GE(node.calls("eth_blockNumber"), 1u);

  // The close request ends the loop with 0.
  hl::request_close();
  EXPECT_EQ(rec.quit_code, 0);
}

TEST(StartupDeathTest, AViewThatCannotBeBuiltIsFatalWithItsName) {
  testkit::TempDataDir data;
  testkit::TempDir bin;
  EXPECT_EXIT(
      {
        hl::reset();
        hl::fail_view(ViewId::Sidebar, "no web process");
        start_browser(options_in(bin), 0, nullptr);
      },
      testing::ExitedWithCode(1), "sidebar: no web process");
  auto lines = log_messages(data.data());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "window created"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "sidebar: no web process"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "sidebar ok"), lines.end());
}

TEST(StartupDeathTest, ACommandLineModeEndsBeforeAnyWindow) {
  testkit::TempDataDir data;
  testkit::TempDir bin;
  Options o = options_in(bin);
  o.args = {"--app", "--install", "--uninstall"};  // removal comes before installing
  EXPECT_EXIT(
      {
        // The removal's desktop entries live under the test's own folders.
        ::setenv("HOME", (data.base() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (data.base() / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (data.base() / "config").c_str(), 1);
        hl::reset();
        start_browser(o, 0, nullptr);
      },
      testing::ExitedWithCode(0), "");
  auto lines = log_messages(data.data());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "uninstall"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "window created"), lines.end());
}

// The first tab (one start-up per case): the last page as it was when it is to come back, else
// the home page resolved as typed; a home address is not loaded again.
struct FirstTabCase {
  const char* name;
  bool restore_last;
  const char* last_url;
  const char* homepage;
  const char* first;  // the first tab's address
  bool loaded;        // loaded into the page view (not the home page it was built with)
};

void PrintTo(const FirstTabCase& c, std::ostream* os) { *os << c.name; }

class StartupFirstTab : public testing::TestWithParam<FirstTabCase> {};

TEST_P(StartupFirstTab, OpensTheRightPage) {
  const auto& c = GetParam();
  testkit::TempDataDir data;
  testkit::TempDir bin;
  testkit::ClosedEndpoints offline(bin.path());
  desk::Desk d = desk::new_desk();
  d.prefs.restore_last = c.restore_last;
  d.last_url = c.last_url;
  d.prefs.homepage = c.homepage;
  ASSERT_TRUE(desk::desk_save(d));
  hl::reset();
  start_browser(options_in(bin), 0, nullptr);
  EXPECT_EQ(loop_state().tabs.current_url(), c.first);
  const auto& page = hl::record().views[2];
  EXPECT_EQ(page.loads, c.loaded ? std::vector<std::string>{c.first} : std::vector<std::string>{});
  // The page view reports the start page it finishes as loaded.
  hl::finish_load(ViewId::Page, c.loaded ? c.first : "ombrix://ombrix.localhost/home.html?v=wordmark");
  hl::pump();
  EXPECT_NE(std::find_if(browser().phases.begin(), browser().phases.end(),
                         [](const auto& p) { return p.first == "page loaded"; }),
            browser().phases.end());
}

const FirstTabCase kFirstTabCases[] = {
    {"BuiltInLastPageComesBack", true, "ombrix://ombrix.localhost/history.html", "ombrix://home",
     "ombrix://ombrix.localhost/history.html", true},
    {"OutsideLastPageComesBack", true, "https://a.test/page", "ombrix://home", "https://a.test/page", true},
    {"EmptyLastPageGivesTheHomePage", true, "", "ombrix://settings", "ombrix://ombrix.localhost/settings.html", true},
    {"LastPageStaysAwayWhenNotAsked", false, "https://a.test/page", "ombrix://home",
     "ombrix://ombrix.localhost/home.html?v=wordmark", false},
    {"BuiltInHomePageByName", false, "", "ombrix://history", "ombrix://ombrix.localhost/history.html", true},
    {"OutsideHomePage", false, "", "https://b.test/", "https://b.test/", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, StartupFirstTab, testing::ValuesIn(kFirstTabCases),
                         [](const auto& info) { return std::string(info.param.name); });
