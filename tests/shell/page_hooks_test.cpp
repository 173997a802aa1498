// The page view's hooks as the shell answers them on the headless backend: which navigations
// load, which go through the shell instead, the question before an outside address leaves the
// browser, pop-ups, and downloads reserved in the download folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/error_page.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "headless_loop.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::NavigationRequest;
using platform::ViewId;
namespace hl = ombrix::platform::headless;
namespace fs = std::filesystem;

namespace {

const std::string kPageBase = "ombrix://ombrix.localhost/";
const std::string kSite = "https://site.example/page";

// The loop with its views on the headless backend, the download folder and PATH in the test's own
// temporary folder (PATH holds one fake "xdg-open").
struct PageHooks : testing::Test {
  testkit::TempDataDir data;
  testkit::TempDir dir;
  fs::path downloads = dir.path() / "dl" / "nested";  // made by the first download
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  void SetUp() override {
    hl::reset();
    ::setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    fs::create_directories(dir.path() / "bin");
    {
      std::ofstream(dir.path() / "bin" / "xdg-open") << "#!/bin/sh\n";
    }
    fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ("relative/bin:" + (dir.path() / "bin").string()).c_str(), 1);
    reset_wallet_probes();
    testing_loop::start_headless_loop(false);
    if (HasFatalFailure()) return;
    hl::finish_load(ViewId::Page, start_url(ViewId::Page));
    hl::pump();
  }
  void TearDown() override {
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::setenv("PATH", old_path.c_str(), 1);
    loop_state() = LoopState{};
  }
  std::vector<std::string>& loads() { return hl::record().views[int(ViewId::Page)].loads; }
};

}  // namespace

TEST_F(PageHooks, NavigationsLoadOrGoThroughTheShellOrStop) {
  struct Case {
    const char* name;
    NavigationRequest request;
    bool allowed;
    std::string shell_load;  // what the shell then loads itself; "" for nothing
  } cases[] = {
      {"outside link", {.url = "https://other.example/", .from = kSite}, true, ""},
      {"wallet scheme", {.url = "trust:pay?x=1", .from = kSite, .user_gesture = true}, false, ""},
      {"wallet scheme, any case", {.url = " MetaMask:dapp/x", .from = kPageBase + "home.html"}, false, ""},
      {"own site's www form", {.url = "https://www.ombrix.app/x", .from = kSite}, false, "https://ombrix.app/x"},
      {"alias from a built-in page", {.url = "ombrix://pay?x=1", .from = kPageBase + "home.html"}, false,
       kPageBase + "pay.html?x=1"},
      {"alias from an outside page", {.url = "ombrix://pay?x=1", .from = kSite}, false,
       kPageBase + "pay.html?x=1"},
      {"alias naming no page", {.url = "ombrix://ombrix.localhost:8080/", .from = kPageBase + "home.html"}, false,
       kPageBase + "pane.html?id=ombrix.localhost:8080/"},
      {"built-in page from an outside page", {.url = kPageBase + "pay.html?to=<b>x</b>", .from = kSite}, true, ""},
      {"built-in page from an outside page, no query", {.url = kPageBase + "wallet.html", .from = kSite}, true, ""},
      {"built-in page from a built-in page", {.url = kPageBase + "wallet.html", .from = kPageBase + "home.html"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads().clear();
    const size_t entries = loop_state().tabs.active_tab().history.size();
    EXPECT_EQ(hl::navigate(c.request), c.allowed);
    hl::pump();
    if (c.shell_load.empty()) {
      EXPECT_TRUE(loads().empty());
      EXPECT_EQ(loop_state().tabs.active_tab().history.size(), entries);
    } else {
      ASSERT_EQ(loads().size(), 1u);
      EXPECT_EQ(loads()[0], c.shell_load);
      EXPECT_EQ(loop_state().tabs.current_url(), c.shell_load);  // a history entry of its own
    }
    EXPECT_TRUE(hl::record().outside_questions.empty());
  }
}

TEST_F(PageHooks, OutsideAddressesAreOpenedOnlyAfterThePersonSaysSo) {
  const NavigationRequest click{.url = "mailto:ann@example.com?subject=Hi", .from = kSite, .user_gesture = true};
  // Never loaded in the page view; the question comes after the decision.
  EXPECT_FALSE(hl::navigate(click));
  EXPECT_TRUE(hl::record().outside_questions.empty());
  hl::pump();
  ASSERT_EQ(hl::record().outside_questions, std::vector<std::string>{"mailto:ann@example.com?subject=Hi"});
  // While it is open, a second one is refused without a question.
  EXPECT_FALSE(hl::navigate({.url = "tel:+15551234", .from = kSite, .user_gesture = true}));
  hl::pump();
  EXPECT_EQ(hl::record().outside_questions.size(), 1u);
  ASSERT_TRUE(hl::answer_outside(false));
  EXPECT_TRUE(hl::record().spawns.empty());

  // Yes: the desktop's opener from an absolute PATH folder, the address as an argument of its own.
  EXPECT_FALSE(hl::navigate(click));
  hl::pump();
  ASSERT_TRUE(hl::answer_outside(true));
  ASSERT_EQ(hl::record().spawns.size(), 1u);
  EXPECT_EQ(hl::record().spawns[0],
            (std::vector<std::string>{(dir.path() / "bin" / "xdg-open").string(), "mailto:ann@example.com?subject=Hi"}));

  // Script alone cannot raise the question.
  EXPECT_FALSE(hl::navigate({.url = "mailto:x@example.com", .from = kSite}));
  hl::pump();
  EXPECT_EQ(hl::record().outside_questions.size(), 2u);
  EXPECT_FALSE(hl::answer_outside(true));
  EXPECT_EQ(hl::record().spawns.size(), 1u);
  EXPECT_TRUE(loads().empty());
}

TEST_F(PageHooks, PopupsOpenAsWindowsOfTheirOwnAndNothingElseOpens) {
  struct Case {
    const char* name;
    std::string url;
    bool opens;  // a pop-up window of its own, related to its opener
  } cases[] = {
      {"sign-in pop-up", "https://signin.example/oauth?x=1", true},
      {"plain http", "http://127.0.0.1:9/page", true},
      {"blank window a script writes", "about:blank", true},
      {"no address yet", "", true},
      {"blob", "blob:https://site.example/0f1e", true},
      {"data window", "data:text/html,<b>x</b>", true},
      {"script", "javascript:alert(1)", false},
      {"built-in alias", "ombrix://wallet", false},
      {"built-in page", kPageBase + "wallet.html", false},
      {"wallet scheme", "wc:abc@2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hl::close_popups();
    loads().clear();
    const size_t tabs = loop_state().tabs.tabs.size();
    EXPECT_EQ(hl::request_popup(c.url), c.opens);
    hl::pump();
    // The main window is left as it was: no tab, no load in the page view.
    EXPECT_EQ(loop_state().tabs.tabs.size(), tabs);
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(hl::record().popups.size(), c.opens ? 1u : 0u);
  }
}

TEST_F(PageHooks, PopupsCountAgainstTheTabsCap) {
  hl::close_popups();
  size_t opened = 0;
  while (opened < kMaxTabs + 5 && hl::request_popup("https://ads.example/" + std::to_string(opened))) ++opened;
  EXPECT_EQ(opened + loop_state().tabs.tabs.size(), kMaxTabs);
  hl::close_popups();
  EXPECT_TRUE(hl::request_popup("https://signin.example/"));
}

// A pop-up window shows outside pages only; the page view's own rules hold there too.
TEST_F(PageHooks, APopupNeverShowsABuiltInPage) {
  struct Case {
    std::string url;
    bool loads;
  } cases[] = {
      {"https://signin.example/done?code=1", true},
      {"about:blank", true},
      {"ombrix://wallet", false},
      {"ombrix://scan?q=0x12", false},
      {kPageBase + "wallet.html", false},
      {"wc:abc@2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hl::navigate({.url = c.url, .from = "https://signin.example/", .popup = true}), c.loads) << c.url;
    hl::pump();
  }
  EXPECT_TRUE(loads().empty()) << "a pop-up's navigation reached the page view";
}

// A failed load of an outside address shows the built-in error page with the address and the
// reason; the tab and the address field keep the address, and Retry and reload load it again.
TEST_F(PageHooks, AFailedLoadShowsTheErrorPageAndKeepsTheAddress) {
  const std::string home = start_url(ViewId::Page);
  const std::string typed = "https://gone.example/a?b=1";
  auto& toolbar = hl::record().views[int(ViewId::Toolbar)].scripts;
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"go","url":")" + typed + R"(","document":"0123abcd-0000-4000-8000-00000000beef"})");
  hl::pump();
  ASSERT_EQ(loads().size(), 1u);
  hl::start_load(ViewId::Page, typed);
  hl::fail_load(ViewId::Page, typed, "Error resolving gone.example: Name or service not known");
  hl::finish_load(ViewId::Page, home);  // the engine's own finish report, the old address in it
  hl::pump();
  ASSERT_EQ(loads().size(), 2u);
  const std::string page = loads()[1];
  EXPECT_EQ(failed_address(page), typed);
  EXPECT_NE(page.find("reason=Error%20resolving"), std::string::npos) << page;
  hl::start_load(ViewId::Page, page);
  hl::finish_load(ViewId::Page, page);
  hl::pump();
  // The tab holds the address (once, after home), never the error page.
  EXPECT_EQ(loop_state().tabs.active_tab().history, (std::vector<std::string>{home, typed}));
  EXPECT_EQ(loop_state().tabs.current_url(), typed);
  bool shown = false;
  for (const auto& sc : toolbar) shown |= sc.find(set_url_script(typed)) != std::string::npos;
  EXPECT_TRUE(shown);
  // Retry on the error page sends "go" with the address: it loads again, still one entry.
  hl::post_message(ViewId::Page, page, R"({"cmd":"go","url":")" + typed + R"(","document":"0123abcd-0000-4000-8000-00000000beef"})");
  hl::pump();
  ASSERT_EQ(loads().size(), 3u);
  EXPECT_EQ(loads()[2], typed);
  EXPECT_EQ(loop_state().tabs.active_tab().history.size(), 2u);
  // Reload while the error page shows tries the address, not the error page.
  hl::finish_load(ViewId::Page, page);
  hl::pump();
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"reload","document":"0123abcd-0000-4000-8000-00000000beef"})");
  hl::pump();
  ASSERT_EQ(loads().size(), 4u);
  EXPECT_EQ(loads()[3], typed);
  // Failures of anything but a web address keep the engine's handling.
  EXPECT_FALSE(hl::fail_load(ViewId::Page, kPageBase + "home.html", "Load cancelled"));
  EXPECT_FALSE(hl::fail_load(ViewId::Page, "file:///nowhere", "Not found"));
  EXPECT_FALSE(hl::fail_load(ViewId::Toolbar, typed, "Not found"));
  hl::pump();
  EXPECT_EQ(loads().size(), 4u);
}

TEST_F(PageHooks, DownloadsGetNumberedFilesTheToolbarSaysWhereAndAFailedOneLeavesNone) {
  auto first = hl::start_download("http://127.0.0.1:9/files/report.pdf?token=1");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, downloads / "report.pdf");
  EXPECT_TRUE(fs::exists(*first));
  std::ofstream(*first) << "first";
  auto& toolbar = hl::record().views[int(ViewId::Toolbar)].scripts;
  toolbar.clear();
  hl::end_download(*first, "");
  // The toolbar says where it went.
  ASSERT_EQ(toolbar.size(), 1u);
  EXPECT_EQ(toolbar[0], download_push({{"error", ""}, {"folder", downloads.string()}, {"name", "report.pdf"}, {"ok", true}}));

  auto second = hl::start_download("http://127.0.0.1:9/other/report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, downloads / "report (1).pdf");
  auto third = hl::start_download("http://127.0.0.1:9/x/..%2F..%2Fetc/");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, downloads / "download");
  hl::end_download(*second, "Connection terminated unexpectedly");
  ASSERT_EQ(toolbar.size(), 2u);
  EXPECT_NE(toolbar[1].find(R"("name":"report (1).pdf","ok":false)"), std::string::npos) << toolbar[1];
  EXPECT_FALSE(fs::exists(*second));
  EXPECT_EQ(testkit::slurp(*first), "first");  // the finished one is left alone
  EXPECT_EQ(*hl::start_download("http://127.0.0.1:9/report.pdf"), downloads / "report (1).pdf");

  // A folder that cannot be made: the download is refused, nothing is written elsewhere.
  fs::remove_all(dir.path() / "dl");
  std::ofstream(dir.path() / "dl") << "a file where the folder should be";
  EXPECT_FALSE(hl::start_download("http://127.0.0.1:9/report.pdf"));
}

TEST_F(PageHooks, TheSettingsPageShowsTheFolderDownloadsGoTo) {
  const std::string settings = kPageBase + "settings.html";
  hl::finish_load(ViewId::Page, settings);
  hl::pump();
  auto& scripts = hl::record().views[int(ViewId::Page)].scripts;
  scripts.clear();
  hl::post_message(ViewId::Page, settings, R"({"cmd":"desk","document":"0123abcd-0000-4000-8000-00000000beef"})");
  hl::pump();
  auto file = hl::start_download("http://127.0.0.1:9/a.txt");
  ASSERT_TRUE(file);
  const std::string shown = "\"downloads\":" + nlohmann::json(file->parent_path().string()).dump();
  bool pushed = false;
  for (const auto& s : scripts) pushed |= s.find(shown) != std::string::npos;
  EXPECT_TRUE(pushed) << shown << "\n" << (scripts.empty() ? "no script" : scripts.back());
}

// The tab title and the rail follow the page shown: a shell load, a link the page follows itself,
// back, and a tab switch each bring the toolbar the page's title and the rail its address.
TEST_F(PageHooks, TheTabTitleAndTheRailFollowThePageShown) {
  auto& toolbar = hl::record().views[int(ViewId::Toolbar)].scripts;
  auto& rail = hl::record().views[int(ViewId::Sidebar)].scripts;
  auto shows = [&](const std::string& url, const std::string& title) {
    SCOPED_TRACE(url);
    auto last = [](const std::vector<std::string>& scripts, std::string_view fn) {
      for (auto it = scripts.rbegin(); it != scripts.rend(); ++it)
        if (it->find(fn) != std::string::npos) return *it;
      return std::string();
    };
    EXPECT_EQ(last(rail, "__setPage"), page_shown_push(url));
    EXPECT_EQ(last(toolbar, "__setTabs"), tabs_push(loop_state().tabs.list_json()));
    EXPECT_EQ(tab_display_title(loop_state().tabs.active_tab()), title);
  };
  const std::string doc = R"(,"document":"0123abcd-0000-4000-8000-00000000beef"})";
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"go","url":"ombrix://scan")" + doc);
  hl::pump();
  const std::string scan = loads().back();
  hl::finish_load(ViewId::Page, scan);
  hl::pump();
  shows(scan, "Scan");
  hl::finish_load(ViewId::Page, kSite);  // a link on the Scan page
  hl::pump();
  hl::change_title(ViewId::Page, "A site");
  hl::pump();
  shows(kSite, "A site");
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"back")" + doc);
  hl::pump();
  hl::finish_load(ViewId::Page, scan);
  hl::pump();
  shows(scan, "Scan");
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"newtab")" + doc);
  hl::pump();
  const std::string home = loads().back();
  hl::finish_load(ViewId::Page, home);
  hl::pump();
  shows(home, "Home");
  hl::post_message(ViewId::Toolbar, kPageBase + "toolbar.html", R"({"cmd":"selecttab","id":1)" + doc);
  hl::pump();
  shows(scan, "Scan");
}
