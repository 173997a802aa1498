// The list refresher against a loopback list server: the cache phase, the download phase, their
// failures, and which run may install its engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "shield/shield.h"

using namespace ombrix;
using namespace ombrix::shield;
namespace fs = std::filesystem;

namespace {

// A list of at least 81 bytes that blocks the host "<marker>.test".
std::string list_text(const std::string& marker) {
  // The fixed text is 79 bytes and the marker appears twice, so the one-letter marker "a" gives
  // 81, just over the 80 bytes at which a list is skipped. Shortening the padding would make such
  // lists unusable.
  return "! Title: test list " + marker + "\n! padding so the list is longer than eighty bytes\n||" + marker + ".test^\n";
}

// Gives each test its own data folder and points every list endpoint at a local server, so that a
// refresh reads and writes only what the test set up.
class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    nlohmann::json ep;
    for (auto& l : SHIELD_LISTS) ep[std::string(l.endpoint)] = fake.url() + "/" + std::string(l.file);
    fs::path f = data.base() / "endpoints.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // reload reads it.
    std::ofstream(f) << ep.dump();
    ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
    testkit::reload_endpoints();
  }
  void TearDown() override {
    ::unsetenv("OMBRIX_ENDPOINTS");
    // Reloaded after the variable is gone, or later tests would keep the addresses of this test's
    // server.
    testkit::reload_endpoints();
  }

  // Puts a list where the cache phase looks for it. A failed ASSERT leaves only this helper, and
  // the test itself goes on.
  void cache(const std::string& file, const std::string& text) {
    ASSERT_TRUE(core::write_atomic(shield_dir() / file, text));
  }
  // A later call for the same file replaces the earlier answer, which lets a test change the
  // server between runs. Files never served are answered with status 404.
  void serve(const std::string& file, const std::string& text, int status = 200) {
    fake.on("GET", "/" + file, testkit::FakeResponse{.status = status, .headers = {{"Content-Type", "text/plain"}}, .body = text});
  }
  // Asks the engine directly, past the settings and the block count. The lock is needed because a
  // refresh on another thread may swap the engine meanwhile. It also works before any list is
  // installed, as a new shield already has an engine.
  static bool blocks(Shield& s, const std::string& marker) {
    std::lock_guard lk(s.engine_mu);
    auto v = s.engine->check("https://" + marker + ".test/x", "https://page.example/", RequestType::Image);
    return v && v->blocked();
  }
  // Runs one refresh on this thread, as the run most recently started.
  static void run(const ShieldHandle& s) { shield_refresh(s, s->generation.fetch_add(1) + 1); }
  // Keeps the order of arrival and covers all runs so far, so counts for one run have to be taken
  // before the next.
  std::vector<std::string> fetched() const {
    std::vector<std::string> out;
    for (auto& r : fake.journal()) out.push_back(r.path);
    return out;
  }

  testkit::TempDataDir data;
  testkit::FakeHttp fake;
};

TEST_F(Refresh, CachedListsServeUntilDownloadsReplaceThem) {
  // Two lists are cached because the cache phase installs nothing with fewer than two usable ones.
  cache("easylist.txt", list_text("cached-easylist"));
  cache("ubo-filters.min.txt", list_text("cached-ubo"));
  auto s = shield_create({});
  // every download fails: the cached engine stays
  run(s);
  EXPECT_TRUE(s->ready.load());
  EXPECT_TRUE(blocks(*s, "cached-easylist"));
  EXPECT_TRUE(blocks(*s, "cached-ubo"));
  EXPECT_TRUE(should_block(*s, "https://ads.adnxs.com/a.js", "https://page.example/", "script"));  // built-in rules too
  EXPECT_EQ(fetched().size(), SHIELD_LISTS.size());
  EXPECT_EQ(fake.journal().at(0).header("user-agent"), "ombrix-shield/0.1");

  // now the server answers: fresh lists are used and cached
  for (auto& l : SHIELD_LISTS) serve(std::string(l.file), list_text("fresh-" + std::string(l.file.substr(0, l.file.find('.')))));
  run(s);
  EXPECT_TRUE(blocks(*s, "fresh-easylist"));
  // The marker is the file name up to its first dot: "ubo-annoyances.min.txt" gives
  // "fresh-ubo-annoyances".
  EXPECT_TRUE(blocks(*s, "fresh-ubo-annoyances"));
  EXPECT_FALSE(blocks(*s, "cached-easylist"));
  // The download also replaced the cached file, so the next start begins with the fresh text.
  EXPECT_EQ(testkit::slurp(shield_dir() / "easylist.txt"), list_text("fresh-easylist"));
}

TEST_F(Refresh, OneUsableCachedListInstallsNothingButDownloadsStillRun) {
  cache("easylist.txt", list_text("cached-easylist"));
  auto s = shield_create({});
  run(s);
  // One list doesn't reach the minimum of two, so the engine the shield was created with stays in
  // force.
  EXPECT_FALSE(s->ready.load());
  EXPECT_FALSE(blocks(*s, "cached-easylist"));
  EXPECT_EQ(fetched().size(), SHIELD_LISTS.size());
}

TEST_F(Refresh, CacheFilesOfEightyBytesOrBadTextAreSkipped) {
  std::string eighty = "||short80.test^\n";
  // The rule takes 16 bytes and 64 exclamation marks fill the rest; they form a comment line, so
  // only the length differs from the 81-byte file.
  eighty.resize(80, '!');
  std::string eighty_one = "||short81.test^\n";
  eighty_one.resize(81, '!');
  cache("easylist.txt", eighty);
  cache("easyprivacy.txt", eighty_one);
  // The bytes 0xff and 0xfe can't occur in UTF-8, so this file is dropped despite its sufficient
  // length.
  cache("ubo-filters.min.txt", list_text("bad\xff\xfe"));
  // Together with the 81-byte file this makes two usable lists; without it nothing would be
  // installed and the boundary would not show.
  cache("ubo-privacy.min.txt", list_text("good"));
  auto s = shield_create({});
  run(s);
  EXPECT_TRUE(s->ready.load());
  EXPECT_FALSE(blocks(*s, "short80"));
  EXPECT_TRUE(blocks(*s, "short81"));
  EXPECT_TRUE(blocks(*s, "good"));
}

TEST_F(Refresh, NonSuccessAnswersAreNeitherCachedNorUsed) {
  // With the fresh unbreak list this makes the two usable lists an install needs; the other
  // answers contribute nothing.
  cache("easylist.txt", list_text("cached-easylist"));
  serve("easylist.txt", list_text("not-modified"), 304);
  serve("ubo-filters.min.txt", list_text("missing"), 404);
  // A success status isn't enough by itself: nine bytes are below the minimum length, so the
  // answer is neither used nor cached.
  serve("ubo-badware.min.txt", "too short", 200);
  serve("ubo-unbreak.min.txt", list_text("fresh-unbreak"));
  auto s = shield_create({});
  run(s);
  EXPECT_FALSE(blocks(*s, "not-modified"));
  EXPECT_FALSE(blocks(*s, "missing"));
  EXPECT_TRUE(blocks(*s, "fresh-unbreak"));
  EXPECT_EQ(testkit::slurp(shield_dir() / "easylist.txt"), list_text("cached-easylist"));
  EXPECT_FALSE(fs::exists(shield_dir() / "ubo-filters.min.txt"));
  EXPECT_FALSE(fs::exists(shield_dir() / "ubo-badware.min.txt"));
}

// The fallback works list by list: one engine combines the cached copy of the list that failed
// with the fresh copy of the one that arrived.
TEST_F(Refresh, AFailedDownloadKeepsTheCachedCopyOfThatList) {
  cache("easylist.txt", list_text("cached-easylist"));
  cache("ubo-filters.min.txt", list_text("cached-ubo"));
  serve("ubo-filters.min.txt", list_text("fresh-ubo"));
  serve("easylist.txt", "server error page", 500);
  auto s = shield_create({.privacy = false, .annoyances = false});
  run(s);
  EXPECT_TRUE(blocks(*s, "cached-easylist"));
  EXPECT_TRUE(blocks(*s, "fresh-ubo"));
  // The fresh text takes the place of that list's cached text and isn't added to it.
  EXPECT_FALSE(blocks(*s, "cached-ubo"));
}

TEST_F(Refresh, SettingsChooseTheLists) {
  // Cached copies of lists the settings leave out must be ignored too, not just left undownloaded.
  cache("easyprivacy.txt", list_text("cached-privacy"));
  cache("fanboy-cookiemonster.txt", list_text("cached-cookies"));
  cache("easylist.txt", list_text("cached-easylist"));
  cache("ubo-filters.min.txt", list_text("cached-ubo"));
  auto s = shield_create({.privacy = false, .annoyances = false});
  run(s);
  EXPECT_TRUE(blocks(*s, "cached-easylist"));
  EXPECT_FALSE(blocks(*s, "cached-privacy"));
  EXPECT_FALSE(blocks(*s, "cached-cookies"));
  std::vector<std::string> want = {"/easylist.txt", "/ubo-filters.min.txt", "/ubo-badware.min.txt",
                                   "/ubo-quick-fixes.min.txt", "/ubo-unbreak.min.txt"};
  // The comparison includes the order, so the requests have to go out one after another in this
  // sequence.
  EXPECT_EQ(fetched(), want);
}

TEST_F(Refresh, SwitchedOffRunDoesNothing) {
  // Two cached lists would be enough to install an engine, so a false ready shows that the cache
  // phase was skipped as well.
  cache("easylist.txt", list_text("a"));
  cache("ubo-filters.min.txt", list_text("b"));
  auto s = shield_create({.enabled = false});
  run(s);
  EXPECT_FALSE(s->ready.load());
  EXPECT_TRUE(fetched().empty());
}

TEST_F(Refresh, OnlyTheNewestRunInstalls) {
  cache("easylist.txt", list_text("a"));
  cache("ubo-filters.min.txt", list_text("b"));
  for (auto& l : SHIELD_LISTS) serve(std::string(l.file), list_text("fresh"));
  auto s = shield_create({});
  // Set by hand to make run 1 stale before it starts, which needs no second thread and no timing.
  s->generation = 2;     // a second run has started since run 1
  shield_refresh(s, 1);  // run 1 finishes its work and discards it
  EXPECT_FALSE(s->ready.load());
  EXPECT_FALSE(blocks(*s, "a"));
  EXPECT_FALSE(blocks(*s, "fresh"));
  // Being overtaken doesn't stop the downloads; it only keeps the results of both phases from
  // being installed.
  EXPECT_EQ(fetched().size(), SHIELD_LISTS.size());
}

TEST_F(Refresh, NewShieldStartsARunOnItsOwnThread) {
  for (auto& l : SHIELD_LISTS) serve(std::string(l.file), list_text("fresh"));
  auto s = shield_new({});
  EXPECT_EQ(s->generation.load(), 1u);
  // The steady clock isn't moved by changes to the system time. The limit turns a run that never
  // finishes into a failure instead of a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!s->ready.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Nothing is cached here, so ready can only come from the download phase and the fresh rules are
  // then in force.
  ASSERT_TRUE(s->ready.load());
  EXPECT_TRUE(blocks(*s, "fresh"));
}

}  // namespace

namespace {

// The Shield page's account of a run: every list it could not download, by name, with the reason
// in words; only the latest run may write it.
TEST_F(Refresh, FailedDownloadsAreNamedWithTheirReason) {
  // The file is overwritten whole, so every endpoint is written again and only EasyList's is
  // changed.
  nlohmann::json ep;
  for (auto& l : SHIELD_LISTS) ep[std::string(l.endpoint)] = fake.url() + "/" + std::string(l.file);
  ep["shield.easylist"] = "http://127.0.0.1:1/easylist.txt";  // nothing listens there
  std::ofstream(data.base() / "endpoints.json") << ep.dump();
  testkit::reload_endpoints();
  serve("easyprivacy.txt", "gone", 404);
  serve("ubo-filters.min.txt", "tiny");
  serve("ubo-privacy.min.txt", list_text("privacy"));
  auto s = shield_create({});
  int told = 0;
  // A plain int is enough for the count because run() refreshes on this thread.
  s->on_lists = [&told] { ++told; };
  nlohmann::json before = shield_status(*s);
  EXPECT_EQ(before["tried"], false);
  EXPECT_EQ(before["failed"], nlohmann::json::array());

  run(s);
  nlohmann::json st = shield_status(*s);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(st["ready"], false) << "one list is not enough";
  EXPECT_EQ(st["tried"], true);
  // The uBlock privacy list is the only one to arrive; the lists not set up here fail with the
  // server's 404.
  ASSERT_EQ(st["failed"].size(), SHIELD_LISTS.size() - 1);
  EXPECT_EQ(st["failed"][0], (nlohmann::json{{"list", "EasyList"}, {"why", "could not be reached"}}));
  EXPECT_EQ(st["failed"][1], (nlohmann::json{{"list", "EasyPrivacy"}, {"why", "answered with status 404"}}));
  // The four bytes came with status 200; a body that is too short is reported as an empty list.
  EXPECT_EQ(st["failed"][2], (nlohmann::json{{"list", "uBlock filters"}, {"why", "sent an empty list"}}));
  EXPECT_EQ(st["failed"][3], (nlohmann::json{{"list", "uBlock badware risks"}, {"why", "answered with status 404"}}));

  // A run overtaken by a newer one leaves the account alone.
  for (auto& l : SHIELD_LISTS) serve(std::string(l.file), list_text(std::string(l.file.substr(0, l.file.find('.')))));
  // Adds two but uses the number in between: from 1 the generation becomes 3 and this run is
  // number 2, one behind the newest.
  const uint64_t stale = s->generation.fetch_add(2) + 1;
  shield_refresh(s, stale);
  // All lists but EasyList now arrive, so a stale run that wrote its account would have cut this
  // to one entry.
  EXPECT_EQ(shield_status(*s)["failed"].size(), SHIELD_LISTS.size() - 1);
  EXPECT_EQ(told, 1);

  run(s);
  st = shield_status(*s);
  EXPECT_EQ(st["ready"], true);
  // The newest run replaces the account instead of adding to it; EasyList still points at the
  // closed port.
  ASSERT_EQ(st["failed"].size(), 1u) << st.dump();
  EXPECT_EQ(st["failed"][0]["list"], "EasyList");
  EXPECT_EQ(told, 2);
}

}  // namespace
