// The desk through the event loop on the headless backend: start-up reads the desk, page commands
// from a built-in page change and save it and answer the page, the page view's loads and titles
// feed the history, and Boost keeps a copy of the desk in the blob vault.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/channel.h"
#include "core/clock.h"
#include "deskstore/browse.h"
#include "deskstore/desk.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "seal/seal.h"
#include "shell/desk.h"
#include "shell/loop.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "headless_loop.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

// Document token that send() adds to each command. The loop takes a built-in page's message only
// with a well-formed token: 36 characters, hex digits and dashes.
const std::string kDoc = "0123abcd-0000-4000-8000-00000000beef";
const std::string kHistory = "ombrix://ombrix.localhost/history.html";

// Runs the real event loop over all the headless views. Commands go in as posted messages, and
// results are read back from desk.json on disk and from the scripts recorded for each view.
class DeskLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    // The clock stands still until a test advances it, so the time between two visits is exactly
    // what the test sets.
    core::set_test_clock_ms(1'700'000'000'000);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::unsetenv("OMBRIX_TALLYX_ISSUER_ADDRESS");
    seal::force_backend(seal::Backend::KeyFile);
    testing_loop::start_headless_loop();
    // A failed ASSERT inside the helper returns only from the helper. Without this check SetUp
    // would go on with views that were not created.
    if (HasFatalFailure()) return;
    // In order: a wallet exists, it has a passcode, it is unlocked, locking does nothing, and the
    // network is chain 46630.
    set_wallet_probes(WalletProbes{[] { return true; }, [] { return true; }, [] { return true; }, [] {},
                                   [] { return uint64_t{46630}; }});
    show(kHistory);
  }
  // The probes, loop state, key backend, environment and clock are process-wide, so whatever is
  // left set here would reach the next test.
  void TearDown() override {
    reset_wallet_probes();
    loop_state() = LoopState{};
    seal::force_backend(seal::Backend::Auto);
    ::unsetenv("XDG_CONFIG_HOME");
    core::clear_test_clock();
  }
  // Finishes a load as the backend would report it and lets the loop handle it. The scripts of
  // every view are then dropped, so ran() sees only what later steps cause.
  void show(const std::string& url) {
    hl::finish_load(ViewId::Page, url);
    hl::pump();
    for (auto& v : hl::record().views) v.scripts.clear();
  }
  // Swaps the closing brace for a "document" member: {"cmd":"boost"} becomes
  // {"cmd":"boost","document":"..."}. The command must therefore end in its brace, with no space
  // after it, and hold at least one member.
  void send(const std::string& command_json) {
    hl::post_message(ViewId::Page, kHistory,
                     command_json.substr(0, command_json.size() - 1) + ",\"document\":\"" + kDoc + "\"}");
    hl::pump();
  }
  // Reads the file and not the desk in memory, so a change that was never saved fails the test.
  // The file must already exist and parse, because the result is dereferenced directly.
  desk::Desk saved() const { return *desk::desk_from_text(testkit::slurp(data.data() / "desk.json")); }
  bool ran(ViewId v, std::string_view needle) const {
    for (const auto& s : hl::record().views[int(v)].scripts)
      if (s.find(needle) != std::string::npos) return true;
    return false;
  }
  testkit::TempDir config;
  testkit::TempDataDir data;
};

TEST_F(DeskLoop, StartUpReadsTheDesk) {
  desk::Desk d = desk::new_desk();
  d.prefs.theme = "light";
  d.prefs.restore_last = true;
  d.last_url = "https://example.com/last";
  ASSERT_TRUE(desk::desk_save(d));
  EXPECT_EQ(desk_start(), "https://example.com/last");
  EXPECT_EQ(hl::record().dark_theme_calls.back(), false);
  EXPECT_EQ(the_desk().last_url, "https://example.com/last");
  // last_url is still set in the saved desk, so the second start returns the home page only
  // because restore_last is off.
  d.prefs.restore_last = false;
  d.prefs.homepage = "https://start.example";
  ASSERT_TRUE(desk::desk_save(d));
  EXPECT_EQ(desk_start(), "https://start.example");
}

TEST_F(DeskLoop, StarsAreSavedAndShown) {
  send(R"({"cmd":"star","url":"https://www.a.com/","title":"<b>A</b>"})");
  ASSERT_EQ(saved().bookmarks.size(), 1u);
  EXPECT_TRUE(ran(ViewId::Toolbar, "window.__setStar && window.__setStar(true)"));
  EXPECT_TRUE(ran(ViewId::Page, "window.__setDesk && window.__setDesk({"));
  send(R"({"cmd":"star","url":"https://a.com","title":""})");
  EXPECT_TRUE(saved().bookmarks.empty());
  EXPECT_TRUE(ran(ViewId::Toolbar, "window.__setStar && window.__setStar(false)"));
}

TEST_F(DeskLoop, PreferencesAndZoomAreSaved) {
  send(R"({"cmd":"pref","key":"theme","value":"LIGHT"})");
  EXPECT_EQ(saved().prefs.theme, "light");
  // Letter case is ignored but spaces are not trimmed: " light" is no known theme and falls back
  // to dark. The home page below is trimmed.
  send(R"({"cmd":"pref","key":"theme","value":" light"})");
  EXPECT_EQ(saved().prefs.theme, "dark");
  send(R"({"cmd":"pref","key":"homepage","value":"  https://start.example  "})");
  EXPECT_EQ(saved().prefs.homepage, "https://start.example");
  // 30 seconds is under the shortest timeout and is raised to 60.
  send(R"({"cmd":"pref","key":"lock_timeout","value":30})");
  EXPECT_EQ(saved().prefs.lock_timeout_secs, 60u);
  send(R"({"cmd":"zoomin"})");
  EXPECT_EQ(saved().prefs.zoom, 1.1);
}

TEST_F(DeskLoop, LoadsFeedTheHistoryAndEarnSeals) {
  send(R"({"cmd":"earn-toggle"})");
  EXPECT_TRUE(saved().opt_in);
  hl::change_title(ViewId::Page, "Example page");
  show("https://example.com/a");
  show(kHistory);  // built-in pages are not recorded
  desk::Desk d = saved();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history[0].url, "https://example.com/a");
  ASSERT_EQ(d.visits.size(), 1u);
  send(R"({"cmd":"earn-submit"})");
  d = saved();
  ASSERT_EQ(d.receipts.size(), 1u);
  // SetUp removed the issuer address from the environment, and the receipt is sealed but held.
  EXPECT_EQ(d.receipts[0].status, "held");
  EXPECT_TRUE(ran(ViewId::Page, "Receipt sealed. Payout needs Tallyx KYC on this install."));
}

// Tab 0 holds a.com and tab 1 holds b.org. The four switches show a, b, a, b, which is why
// last_url ends on b.org while the history keeps its two rows.
TEST_F(DeskLoop, SwitchingTabsIsARevisitNotANewRowEachTime) {
  send(R"({"cmd":"go","url":"https://a.com/page"})");
  show("https://a.com/page");
  send(R"({"cmd":"newtab"})");
  send(R"({"cmd":"go","url":"https://b.org/other"})");
  show("https://b.org/other");
  ASSERT_EQ(saved().history.size(), 2u);
  // Back and forth, by index, by cycling, and by closing the tab in front.
  const char* switches[] = {R"({"cmd":"selecttabi","i":0})", R"({"cmd":"nexttab"})", R"({"cmd":"prevtab"})",
                            R"({"cmd":"selecttabi","i":1})"};
  for (const char* sw : switches) {
    // The four switches take 80 seconds of test time in all and have to fall within one visit
    // session, or a switch would add a row.
    core::advance_test_clock_ms(20'000);
    send(sw);
    // The headless backend does not finish a load by itself, so the test finishes the last one the
    // loop asked for.
    show(hl::record().views[int(ViewId::Page)].loads.back());
  }
  EXPECT_EQ(saved().history.size(), 2u);
  EXPECT_EQ(saved().last_url, "https://b.org/other");
  // After the visit session the page shown again is a new visit.
  core::advance_test_clock_ms((desk::VISIT_SESSION_SECS + 1) * 1000);
  // Closing b.org brings a.com to the front. The session has run out by now, so this showing adds
  // the third row.
  send(R"({"cmd":"closetab"})");
  show("https://a.com/page");
  desk::Desk d = saved();
  ASSERT_EQ(d.history.size(), 3u);
  EXPECT_EQ(d.history.back().url, "https://a.com/page");
  // A page loaded in a tab that is not a switch keeps the ordinary rules: a revisit is a row.
  send(R"({"cmd":"go","url":"https://b.org/other"})");
  show("https://b.org/other");
  EXPECT_EQ(saved().history.size(), 4u);
}

TEST_F(DeskLoop, ClearAllEmptiesTheDeskAndReplantsTheFirstPartyCookie) {
  platform::Cookie c;
  c.name = "site";
  c.domain = "example.com";
  platform::add_cookie(c);
  send(R"({"cmd":"star","url":"https://a.com/x","title":"A"})");
  send(R"({"cmd":"clear","what":"all"})");
  EXPECT_TRUE(saved().bookmarks.empty());
  // One cookie is left, and its name shows that it is the replanted one and not the site's.
  ASSERT_EQ(hl::record().cookies.size(), 1u);
  EXPECT_EQ(hl::record().cookies[0].name, "ombrix");
  send(R"({"cmd":"clear","what":"nothing-known"})");
  EXPECT_EQ(hl::record().cookies.size(), 1u);
}

TEST_F(DeskLoop, BoostKeepsACopyOfTheDeskInTheVault) {
  blob_start();
  send(R"({"cmd":"blobs"})");
  EXPECT_TRUE(ran(ViewId::Page, R"(window.__setBlobs && window.__setBlobs({"blobs":[])"));
  // send() does not clear scripts, so they are dropped here to make the checks below see only what
  // switching Boost on sends.
  for (auto& v : hl::record().views) v.scripts.clear();
  send(R"({"cmd":"boost"})");
  EXPECT_TRUE(saved().prefs.boost);
  EXPECT_TRUE(ran(ViewId::Page, R"("kind":"memory","name":"desk")"));
  // Switched on, the page gets the vault with the new copy and the Boost state with the quota the
  // copy is measured against.
  EXPECT_TRUE(ran(ViewId::Page, R"(window.__setBlobs && window.__setBlobs({"blobs":[{"bytes":)"));
  // The quota is 64 * 1024 * 1024 bytes. The needle stops at "used" because that number depends on
  // the size of the desk copy.
  EXPECT_TRUE(ran(ViewId::Page, R"("on":true,"preloaded":1,"quota":67108864,"used":)"));
  EXPECT_TRUE(ran(ViewId::Toolbar, R"("quota":67108864)"));
  auto manifest = testkit::slurp(data.data() / "blobs" / "manifest.json");
  EXPECT_NE(manifest.find("\"name\": \"desk\""), std::string::npos);
  // Each later change replaces the copy; the vault keeps one "desk" entry.
  send(R"({"cmd":"star","url":"https://a.com/y","title":"Y"})");
  EXPECT_NE(testkit::slurp(data.data() / "blobs" / "manifest.json"), manifest);
  // Counting the .bin files shows that the earlier copy was removed from the disk and not just
  // from the manifest.
  size_t bins = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.data() / "blobs")) bins += e.path().extension() == ".bin";
  EXPECT_EQ(bins, 1u);
}

}  // namespace
