// The shell's side of the desk on the headless backend: start-up reads the desk, page commands
// from a built-in page change and save it and answer the page, the page view's loads feed the
// history, and Boost keeps a copy in the blob vault.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "deskstore/desk.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "seal/seal.h"
#include "shell/desk.h"
#include "shell/interim_commands.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

// Goes into each command as its "document" member, in the shape a built-in page sends.
const std::string kDoc = "0123abcd-0000-4000-8000-00000000beef";
const std::string kHistory = "ombrix://ombrix.localhost/history.html";

// Calls the message handler and the desk functions directly, with no event loop: each call has
// done its work when it returns, so nothing is pumped.
class DeskShell : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    seal::force_backend(seal::Backend::KeyFile);
    // Only the toolbar and page views are created, the two whose scripts these tests read.
    for (ViewId v : {ViewId::Toolbar, ViewId::Page}) {
      platform::ViewSpec spec;
      spec.id = v;
      spec.start_url = v == ViewId::Page ? kHistory : "ombrix://ombrix.localhost/toolbar.html";
      // This ASSERT stands in SetUp itself, so a view that cannot be created stops the set-up and
      // the test body does not run.
      ASSERT_TRUE(platform::create_view(spec));
    }
  }
  // Both settings outlive the fixture object, so they are put back for the tests that follow in
  // the same process.
  void TearDown() override {
    seal::force_backend(seal::Backend::Auto);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Cuts the closing brace and appends the document token, so the command text must end in that
  // brace and have a member before it.
  void send(const std::string& command_json) {
    std::string msg = command_json.substr(0, command_json.size() - 1) + ",\"document\":\"" + kDoc + "\"}";
    interim_page_message(ViewId::Page, kHistory, msg);
  }
  // Parses desk.json from the data folder. Call it only after something has saved the desk, since
  // the parsed result is used unchecked.
  desk::Desk saved() const { return *desk::desk_from_text(testkit::slurp(data.data() / "desk.json")); }
  const std::vector<std::string>& scripts(ViewId v) const { return hl::record().views[static_cast<int>(v)].scripts; }
  // Looks through every script since SetUp, because no test here clears them. A match may come
  // from an earlier command, so each needle has to be specific to the step it checks.
  bool ran(ViewId v, std::string_view needle) const {
    for (const auto& s : scripts(v))
      if (s.find(needle) != std::string::npos) return true;
    return false;
  }
  // The folders are members, so they exist before SetUp runs and are removed only after TearDown.
  testkit::TempDir config;
  testkit::TempDataDir data;
};

TEST_F(DeskShell, StartUpReadsTheDesk) {
  desk::Desk d = desk::new_desk();
  d.prefs.theme = "light";
  d.prefs.restore_last = true;
  d.last_url = "https://example.com/last";
  ASSERT_TRUE(desk::desk_save(d));
  EXPECT_EQ(desk_start(), "https://example.com/last");
  EXPECT_EQ(hl::record().dark_theme_calls.back(), false);
  // The last address stays in the desk; turning the flag off is enough to make start-up choose the
  // home page.
  d.prefs.restore_last = false;
  d.prefs.homepage = "https://start.example";
  ASSERT_TRUE(desk::desk_save(d));
  EXPECT_EQ(desk_start(), "https://start.example");
}

TEST_F(DeskShell, StarAndPreferenceCommands) {
  desk_start();
  send(R"({"cmd":"star","url":"https://www.a.com/","title":"<b>A</b>"})");
  ASSERT_EQ(saved().bookmarks.size(), 1u);
  EXPECT_TRUE(ran(ViewId::Toolbar, "window.__setStar && window.__setStar(true)"));
  EXPECT_TRUE(ran(ViewId::Page, "window.__setDesk && window.__setDesk({"));

  // Both key names set the same timeout. Positive numbers are held between 60 and 86400 seconds,
  // negative ones become 0, and a value that is not a number gives 900. 1e30 must reach the upper
  // limit without overflowing on the way.
  struct Case {
    const char* command;
    uint64_t timeout;
  } timeouts[] = {{R"({"cmd":"pref","key":"lock_timeout_secs","value":30})", 60},
                  {R"({"cmd":"pref","key":"lock_timeout","value":100000.7})", 86400},
                  {R"({"cmd":"pref","key":"lock_timeout_secs","value":-5})", 0},
                  {R"({"cmd":"pref","key":"lock_timeout_secs","value":"soon"})", 900},
                  {R"({"cmd":"pref","key":"lock_timeout_secs","value":1e30})", 86400},
                  {R"({"cmd":"pref","key":"lock_timeout_secs","value":120})", 120}};
  // Each case runs on the desk the one before it left. "soon" comes after -5, which stored 0, so
  // its 900 was really written and is not a leftover.
  for (const auto& c : timeouts) {
    send(c.command);
    EXPECT_EQ(saved().prefs.lock_timeout_secs, c.timeout) << c.command;
  }
  send(R"({"cmd":"pref","key":"theme","value":"LIGHT"})");
  EXPECT_EQ(saved().prefs.theme, "light");
  EXPECT_EQ(hl::record().dark_theme_calls.back(), false);
  // A value of the wrong type does not keep the light theme set just before; it gives dark.
  send(R"({"cmd":"pref","key":"theme","value":false})");
  EXPECT_EQ(saved().prefs.theme, "dark");
  // The number 1 does not count as true, so the setting stays off.
  send(R"({"cmd":"pref","key":"restore_last","value":1})");
  EXPECT_FALSE(saved().prefs.restore_last);
  send(R"({"cmd":"pref","key":"adblock","value":0})");
  EXPECT_TRUE(saved().prefs.adblock);  // only the JSON false turns it off
  send(R"({"cmd":"pref","key":"adblock","value":false})");
  EXPECT_FALSE(saved().prefs.adblock);
  // A home page that is not text gives the built-in one.
  send(R"({"cmd":"pref","key":"homepage","value":7})");
  EXPECT_EQ(saved().prefs.homepage, "ombrix://home");
  send(R"({"cmd":"zoomin"})");
  EXPECT_EQ(saved().prefs.zoom, 1.1);
}

TEST_F(DeskShell, LoadsFeedTheHistoryAndEarnCommandsSeal) {
  desk_start();
  send(R"({"cmd":"earn-toggle"})");
  EXPECT_TRUE(saved().opt_in);
  // The title has to arrive before the load: desk_page_loaded gets only the address, and the new
  // row takes the title reported last.
  desk_title_changed("Example page");
  desk_page_loaded("https://example.com/a");
  desk_page_loaded(kHistory);  // built-in pages are not recorded
  desk::Desk d = saved();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history[0].title, "Example page");
  ASSERT_EQ(d.visits.size(), 1u);
  ::unsetenv("OMBRIX_TALLYX_ISSUER_ADDRESS");
  send(R"({"cmd":"earn-submit"})");
  d = saved();
  // The one outside page yields one history row and one visit, and submitting then yields one
  // receipt.
  ASSERT_EQ(d.receipts.size(), 1u);
  EXPECT_EQ(d.receipts[0].status, "held");
  EXPECT_TRUE(ran(ViewId::Page, "Receipt sealed. Payout needs Tallyx KYC on this install."));
}

TEST_F(DeskShell, ClearAllEmptiesTheDeskAndReplantsTheFirstPartyCookie) {
  desk_start();
  // A cookie of another site gives the clear command something to remove; with an empty jar the
  // count below would prove less.
  platform::Cookie c;
  c.name = "site";
  c.domain = "example.com";
  platform::add_cookie(c);
  send(R"({"cmd":"star","url":"https://a.com/x","title":"A"})");
  send(R"({"cmd":"clear","what":"all"})");
  EXPECT_TRUE(saved().bookmarks.empty());
  ASSERT_EQ(hl::record().cookies.size(), 1u);
  EXPECT_EQ(hl::record().cookies[0].name, "ombrix");
  // An unknown target is ignored, and the first-party cookie stays.
  send(R"({"cmd":"clear","what":"nothing-known"})");
  EXPECT_EQ(hl::record().cookies.size(), 1u);
}

TEST_F(DeskShell, BoostKeepsACopyOfTheDeskInTheVault) {
  desk_start();
  // Runs before any blob command, and the first list the page gets is empty.
  blob_start();
  send(R"({"cmd":"blobs"})");
  EXPECT_TRUE(ran(ViewId::Page, R"(window.__setBlobs && window.__setBlobs({"blobs":[])"));
  send(R"({"cmd":"boost"})");
  EXPECT_TRUE(saved().prefs.boost);
  EXPECT_TRUE(ran(ViewId::Page, R"("kind":"memory","name":"desk")"));
  auto manifest = testkit::slurp(data.data() / "blobs" / "manifest.json");
  // The manifest is written with a space after each colon, unlike the JSON sent to the page above,
  // so the two needles differ.
  EXPECT_NE(manifest.find("\"name\": \"desk\""), std::string::npos);
  // Each later change replaces the copy; the vault keeps one "desk" entry.
  send(R"({"cmd":"star","url":"https://a.com/y","title":"Y"})");
  // The manifest text has to differ after a new star, which shows that the copy follows the desk
  // and is not made just once.
  EXPECT_NE(testkit::slurp(data.data() / "blobs" / "manifest.json"), manifest);
  size_t bins = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.data() / "blobs")) bins += e.path().extension() == ".bin";
  // One data file after two copies means that the second replaced the first.
  EXPECT_EQ(bins, 1u);
}

}  // namespace
