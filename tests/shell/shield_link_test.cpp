// The Shield through the event loop on the headless backend: what start-up hands the page view's
// web process, blocks answered with the exact block answer and counted for the Shield page, new
// engines and setting changes reaching the web process, the cosmetic scripts on page loads and
// the "shield-dom" command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/channel.h"
#include "core/clock.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "seal/seal.h"
#include "shell/desk.h"
#include "shell/loop.h"
#include "shell/shield_link.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "shield/handover.h"
#include "headless_loop.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

// Joined by send_from_shield_page to each command it posts. The "shield-dom" messages from the
// site in the last test carry no document id.
const std::string kLinkDoc = "0123abcd-0000-4000-8000-00000000beef";
const std::string kShieldPage = "ombrix://ombrix.localhost/shield.html";
const std::string kStory = "https://news.example/story";

class ShieldLoop : public ::testing::Test {
 protected:
  // The order counts: the headless record is emptied and the clock, config folder and key backend
  // are set before the loop starts. A fatal assertion inside start_headless_loop leaves only that
  // function, so SetUp must check for it and return itself.
  void SetUp() override {
    hl::reset();
    core::set_test_clock_ms(1'700'000'000'000);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    seal::force_backend(seal::Backend::KeyFile);
    testing_loop::start_headless_loop();
    if (HasFatalFailure()) return;
    set_wallet_probes(WalletProbes{[] { return true; }, [] { return true; }, [] { return true; }, [] {},
                                   [] { return uint64_t{46630}; }});
    shield = shield::shield_create({});
    // The callback only counts refreshes and builds no engine; a test that needs one calls
    // install(). Attaching already asks for the first refresh, so a test body begins with
    // refreshes at 1.
    shield_attach(shield, [this](const shield::ShieldHandle&) { ++refreshes; });
  }
  void TearDown() override {
    // The attached callback captures this fixture, so the Shield is detached first, while the
    // fixture and the loop state still stand.
    shield_detach();
    reset_wallet_probes();
    loop_state() = LoopState{};
    seal::force_backend(seal::Backend::Auto);
    ::unsetenv("XDG_CONFIG_HOME");
    core::clear_test_clock();
  }
  // Plays a whole page load, start and finish. Scripts of every view are dropped first, so
  // page_scripts_with() afterwards counts only what this load and later steps ran.
  void show(const std::string& url) {
    for (auto& v : hl::record().views) v.scripts.clear();
    hl::start_load(ViewId::Page, url);
    hl::finish_load(ViewId::Page, url);
    hl::pump();
  }
  // Cuts the closing brace and adds the document id as a last member: {"cmd":"desk"} becomes
  // {"cmd":"desk","document":"..."}. The command must therefore be an object with at least one
  // member and no space after its brace.
  void send_from_shield_page(const std::string& command_json) {
    hl::post_message(ViewId::Page, kShieldPage,
                     command_json.substr(0, command_json.size() - 1) + ",\"document\":\"" + kLinkDoc + "\"}");
    hl::pump();
  }
  // The newest handover sent to running web processes. The checks are EXPECT because ASSERT cannot
  // be used in a function that returns a value, so an empty record is reported but not stopped
  // here. Attaching in SetUp has already sent one.
  static shield::Handover last_sent() {
    const auto& r = hl::shield_record().for_running;
    EXPECT_FALSE(r.empty());
    auto h = shield::decode_handover(r.back());
    EXPECT_TRUE(h);
    return *h;
  }
  // The script runs in the page view whose text holds `needle`, or none.
  static int page_scripts_with(std::string_view needle) {
    int n = 0;
    // Each script adds 0 or 1, however often the needle occurs in it.
    for (const auto& s : hl::record().views[int(ViewId::Page)].scripts) n += s.find(needle) != std::string::npos;
    return n;
  }
  // Puts an engine in place the way a refresher run does.
  void install(const std::string& rules) {
    {
      // The inner block releases the lock before on_engine() runs, which leaves the callback free
      // to take engine_mu itself.
      std::lock_guard lk(shield->engine_mu);
      shield->engine = shield::build_engine(rules);
    }
    shield->ready = true;
    shield->on_engine();
    hl::pump();
  }
  testkit::TempDir config;
  testkit::TempDataDir data;
  shield::ShieldHandle shield;
  int refreshes = 0;
};

TEST_F(ShieldLoop, StartHandsTheSettingsToTheWebProcessAndRefreshesOnce) {
  EXPECT_EQ(refreshes, 1);
  ASSERT_EQ(hl::shield_record().for_new.size(), 1u);
  auto h = shield::decode_handover(hl::shield_record().for_new[0]);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->prefs, shield::ShieldPrefs{}.pack());
  EXPECT_FALSE(h->form);  // the built-in list, which the web process has itself
  EXPECT_FALSE(last_sent().form);
}

TEST_F(ShieldLoop, BlockedRequestsGetTheBlockAnswerAndAreCountedForTheShieldPage) {
  show(kStory);
  // A value means the Shield answered the request; an empty result means the request goes on to
  // the network.
  auto r = hl::page_request("https://stats.g.doubleclick.net/pixel.gif", "image");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(r->headers, (std::vector<platform::Header>{{"Content-Type", "text/plain"},
                                                       {"Access-Control-Allow-Origin", "*"},
                                                       {"Cache-Control", "no-store"}}));
  EXPECT_EQ(shield::BlockAnswer{}.reason, "Blocked");
  EXPECT_FALSE(hl::page_request("https://news.example/app.js", "script"));
  EXPECT_FALSE(hl::page_request("https://ad.doubleclick.net/", "document"));  // the page's own navigation

  show(kShieldPage);
  send_from_shield_page(R"({"cmd":"desk"})");
  // The count has outlived the move from the story to the Shield page, and the two requests let
  // through did not add to it. The comma in the needle keeps 10 or 12 from passing as 1. More than
  // one script may carry the state, hence "at least".
  EXPECT_GE(page_scripts_with("\"blocked\":1,"), 1);
  EXPECT_GE(page_scripts_with("\"last\":\"stats.g.doubleclick.net\""), 1);
  // Built-in pages are never filtered.
  EXPECT_FALSE(hl::page_request("https://ad.doubleclick.net/x.js", "script"));
}

TEST_F(ShieldLoop, ANewEngineReachesRunningAndNewWebProcesses) {
  show(kStory);
  // The same address passes before the engine is installed, so the later block can only come from
  // the added rule.
  EXPECT_FALSE(hl::page_request("https://cdn.trackmenot.test/t.js", "script"));
  install(std::string(shield::SHIELD_CORE_RULES) + "\n||trackmenot.test^\n");
  auto sent = last_sent();
  ASSERT_TRUE(sent.form);
  // The form lies in the folder the web processes may read, and holds the new engine.
  EXPECT_EQ(std::filesystem::path(*sent.form).parent_path(), shield_form_dir());
  auto engine = shield::load_engine_file(std::string(*sent.form));
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->check("https://cdn.trackmenot.test/t.js", kStory, shield::RequestType::Script)->blocked());
  EXPECT_TRUE(hl::page_request("https://cdn.trackmenot.test/t.js", "script"));

  // A settings change afterwards does not send the form again, but new processes still get it.
  send_from_shield_page(R"({"cmd":"pref","key":"adblock_cosmetic","value":false})");
  EXPECT_FALSE(last_sent().form);
  // A new process starts from the for_new handover. Had the settings change dropped the form there
  // too, the trackmenot.test rule would be lost and the request below would pass.
  hl::restart_page_process();
  show(kStory);
  EXPECT_TRUE(hl::page_request("https://cdn.trackmenot.test/t.js", "script"));
  EXPECT_EQ(hl::shield_record().refused, 0);
}

TEST_F(ShieldLoop, AProcessThatRefusesItsFormAsksAgainAndGetsAFreshOne) {
  install(std::string(shield::SHIELD_CORE_RULES) + "\n||trackmenot.test^\n");
  const std::string damaged(*last_sent().form);
  // The file is read-only and never rewritten: damage stands for a disk or a reader gone wrong.
  std::filesystem::remove(damaged);
  // The temporary stream closes at the end of this statement, so the bad content is on disk before
  // the process restarts and reads it.
  std::ofstream(damaged) << "not a form";

  hl::restart_page_process();
  // The load also pumps the loop, which lets the process's new request and the fresh form's
  // delivery run before the checks.
  show(kStory);
  EXPECT_EQ(hl::shield_record().refused, 1);
  EXPECT_TRUE(hl::page_request("https://cdn.trackmenot.test/t.js", "script"));
  // New processes get the fresh form as well.
  auto h = shield::decode_handover(hl::shield_record().for_new.back());
  ASSERT_TRUE(h && h->form);
  EXPECT_NE(*h->form, damaged);
  // The count stays at 1 after this second restart: the fresh form is accepted at once.
  hl::restart_page_process();
  EXPECT_EQ(hl::shield_record().refused, 1);
  EXPECT_TRUE(hl::page_request("https://cdn.trackmenot.test/t.js", "script"));
}

TEST_F(ShieldLoop, SettingsThatDoNotChangeSendNothing) {
  // Taken before the Shield page loads, so the check below also shows that opening the page sends
  // nothing.
  const size_t sent = hl::shield_record().for_running.size();
  show(kShieldPage);
  send_from_shield_page(R"({"cmd":"pref","key":"adblock","value":true})");  // already on
  send_from_shield_page(R"({"cmd":"pref","key":"boost","value":true})");    // no Shield setting
  EXPECT_EQ(hl::shield_record().for_running.size(), sent);
  EXPECT_EQ(refreshes, 1);
  send_from_shield_page(R"({"cmd":"pref","key":"adblock_annoyances","value":false})");
  EXPECT_EQ(hl::shield_record().for_running.size(), sent + 1);
}

TEST_F(ShieldLoop, PreferencesReachTheWebProcessAndStartRefreshesOnlyWhenListsMayChange) {
  show(kShieldPage);
  // The steps build on each other. The four flags are adblock, privacy, annoyances and cosmetic,
  // and refreshes is the running total, starting from the 1 of SetUp. Cosmetic changes no list, so
  // it stays 1; privacy makes it 2. Turning adblock off, or annoyances while adblock is off, adds
  // none; turning adblock on again makes it 3.
  struct Step {
    const char* command;
    shield::ShieldPrefs after;
    int refreshes;
  } steps[] = {
      {R"({"cmd":"pref","key":"adblock_cosmetic","value":false})", {true, true, true, false}, 1},
      {R"({"cmd":"pref","key":"adblock_privacy","value":false})", {true, false, true, false}, 2},
      {R"({"cmd":"pref","key":"adblock","value":false})", {false, false, true, false}, 2},
      {R"({"cmd":"pref","key":"adblock_annoyances","value":false})", {false, false, false, false}, 2},
      {R"({"cmd":"pref","key":"adblock","value":true})", {true, false, false, false}, 3},
  };
  for (const auto& s : steps) {
    send_from_shield_page(s.command);
    EXPECT_EQ(last_sent().prefs, s.after.pack()) << s.command;
    EXPECT_EQ(shield::shield_prefs(*shield), s.after) << s.command;
    EXPECT_EQ(refreshes, s.refreshes) << s.command;
  }
  EXPECT_FALSE(the_desk().prefs.adblock_privacy);

  // With the main switch off, the pixel blocked in the earlier test passes and no cosmetic script
  // runs.
  send_from_shield_page(R"({"cmd":"pref","key":"adblock","value":false})");
  show(kStory);
  EXPECT_FALSE(hl::page_request("https://stats.g.doubleclick.net/pixel.gif", "image"));
  EXPECT_EQ(page_scripts_with("ombrix-shield"), 0);
}

TEST_F(ShieldLoop, CosmeticScriptRunsOnOrdinarySitesAtLoadStartAndFinish) {
  show(kStory);
  // One run at load start and one at load finish.
  EXPECT_EQ(page_scripts_with("\"ombrix-shield\""), 2);
  EXPECT_EQ(page_scripts_with("shield-dom"), 2);
  for (const std::string& url : {kShieldPage, "https://" + std::string(shield::EXEMPT_HOSTS[0]) + "/"}) {
    show(url);
    EXPECT_EQ(page_scripts_with("\"ombrix-shield\""), 0) << url;
  }

  // Cosmetic off: the next page gets nothing, and no refresh started.
  send_from_shield_page(R"({"cmd":"pref","key":"adblock_cosmetic","value":false})");
  show(kStory);
  EXPECT_EQ(page_scripts_with("\"ombrix-shield\""), 0);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(ShieldLoop, ShieldDomFromTheSiteAddsHideRulesForTheCurrentPage) {
  show(kStory);
  // The load has just run two scripts that name ombrix-shield; without this clearing they would be
  // counted along with the answer to the command.
  hl::record().views[int(ViewId::Page)].scripts.clear();
  hl::post_message(ViewId::Page, kStory, R"({"cmd":"shield-dom","ids":["main"],"classes":["ad-unit","story"]})");
  hl::pump();
  ASSERT_EQ(page_scripts_with(".ad-unit{display:none!important}"), 1);
  EXPECT_EQ(page_scripts_with(".story"), 0);

  hl::record().views[int(ViewId::Page)].scripts.clear();
  hl::post_message(ViewId::Page, kStory, R"({"cmd":"shield-dom","ids":["main"],"classes":["story"]})");
  hl::pump();
  // When no class or id has a hide rule, no script runs at all, not even one with an empty style.
  EXPECT_EQ(page_scripts_with("ombrix-shield"), 0);
}

}  // namespace
