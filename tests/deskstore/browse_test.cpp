// The browsing record on the settable clock: one row per page, the 8-second hop rule, one visit
// per site per 1800 seconds, limits, stars, titles, clears, home page and theme.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "deskstore/browse.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

constexpr uint64_t T0 = 1'700'000'000;

class Browse : public ::testing::Test {
 protected:
  void SetUp() override { core::set_test_clock_ms(T0 * 1000); }
  void TearDown() override { core::clear_test_clock(); }
  static void advance(uint64_t secs) { core::advance_test_clock_ms(secs * 1000); }
  std::filesystem::path file() const { return data.data() / "desk.json"; }
  Desk saved() const { return *desk_from_text(testkit::slurp(file())); }

  testkit::TempDataDir data;
  Desk d = new_desk();
};

TEST_F(Browse, UntrackedAddressesRecordAndSaveNothing) {
  d.last_url = "https://before.com";
  for (const char* u : {"about:blank", "data:text/html,hi", "javascript:alert(1)", "https://accounts.google.com/x",
                        "ombrix://history", "ombrix://ombrix.localhost/earn.html", "  "}) {
    record_navigation(d, u, "T");
  }
  EXPECT_TRUE(d.history.empty());
  EXPECT_EQ(d.last_url, "https://before.com");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Browse, ReloadUpdatesTheNewestRowAndAnotherVisitAppends) {
  record_navigation(d, "https://Example.com/a#x", "A");
  advance(100);
  record_navigation(d, "https://www.example.com/a/", "");
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history[0].url, "https://www.example.com/a");
  EXPECT_EQ(d.history[0].title, "A");  // an empty new title keeps the real one
  EXPECT_EQ(d.history[0].ts, T0 + 100);
  record_navigation(d, "https://other.org/", "O");
  record_navigation(d, "https://example.com/a", "A");
  EXPECT_EQ(d.history.size(), 3u);
  EXPECT_EQ(d.last_url, "https://example.com/a");
  EXPECT_EQ(saved().history, d.history);
}

TEST_F(Browse, HopRuleReplacesABareRootWithinEightSeconds) {
  struct Case {
    uint64_t after;
    const char* next;
    size_t rows;
  } cases[] = {{8, "https://shop.example.com/item", 1}, {9, "https://example.com/item", 2},
               {3, "https://elsewhere.com/item", 2}};
  for (const auto& c : cases) {
    Desk x = new_desk();
    record_navigation(x, "https://example.com/", "");
    advance(c.after);
    record_navigation(x, c.next, "Item");
    EXPECT_EQ(x.history.size(), c.rows) << c.next << " after " << c.after;
    EXPECT_EQ(x.history.back().title, "Item");
  }
  // A row whose time is in the future counts as 0 seconds old.
  Desk y = new_desk();
  y.history.push_back({"https://example.com", "example.com", "example.com", T0 + 500});
  record_navigation(y, "https://example.com/x", "X");
  EXPECT_EQ(y.history.size(), 1u);
}

TEST_F(Browse, TitlesFollowTheRowRules) {
  record_navigation(d, "https://example.com/p", "");
  EXPECT_EQ(d.history[0].title, "example.com");
  set_history_title(d, "https://example.com/p", "Real title");
  EXPECT_EQ(d.history[0].title, "Real title");
  EXPECT_EQ(saved().history[0].title, "Real title");
  auto before = testkit::slurp(file());
  for (const char* t : {"New Tab", "   "}) set_history_title(d, "https://example.com/p", t);
  EXPECT_EQ(d.history[0].title, "Real title");
  // An empty or untracked tab address changes nothing.
  set_history_title(d, "", "Other");
  set_history_title(d, "about:blank", "Other");
  EXPECT_EQ(d.history[0].title, "Real title");
  EXPECT_EQ(testkit::slurp(file()), before);
}

TEST_F(Browse, VisitsOnePerSitePerHalfHourOnlyWhenOptedIn) {
  record_navigation(d, "https://a.com/1", "");
  EXPECT_TRUE(d.visits.empty());
  d.opt_in = true;
  record_navigation(d, "https://a.com/2", "");
  advance(1800);
  record_navigation(d, "http://www.a.com/3", "");
  ASSERT_EQ(d.visits.size(), 1u);
  EXPECT_TRUE(d.visits[0].https);
  advance(1);
  record_navigation(d, "http://a.com/4", "");
  ASSERT_EQ(d.visits.size(), 2u);
  EXPECT_FALSE(d.visits[1].https);
  record_navigation(d, "not a url", "");
  EXPECT_EQ(d.history.back().host, "unknown");
  EXPECT_EQ(d.visits.back().host, "unknown");
  EXPECT_FALSE(d.visits.back().https);
}

TEST_F(Browse, ATabSwitchIsARevisitUnderTheVisitRules) {
  // Two tabs' pages, then the person goes back and forth between them.
  struct Case {
    const char* what;
    uint64_t after;      // seconds from the rows to the switch
    bool opt_in;
    const char* switch_to;
    size_t rows, visits;
    const char* last_row;
  } cases[] = {
      {"back to a page seen within the session", 60, false, "https://a.com/page", 2, 0, "https://b.org/other"},
      {"the same page in another form", 60, false, "https://www.a.com/page/#top", 2, 0, "https://b.org/other"},
      {"the session's last second", VISIT_SESSION_SECS, false, "https://a.com/page", 2, 0, "https://b.org/other"},
      {"after the session: a new visit", VISIT_SESSION_SECS + 1, false, "https://a.com/page", 3, 0,
       "https://a.com/page"},
      {"a page with no row at all", 60, false, "https://c.net/new", 3, 0, "https://c.net/new"},
      {"a built-in page", 60, false, "ombrix://ombrix.localhost/history.html", 2, 0, "https://b.org/other"},
      // The visit rule holds as for any revisit: one per site per session, whoever brought the page back.
      {"opted in since, within the session", 60, true, "https://a.com/page", 2, 1, "https://b.org/other"},
  };
  for (const Case& c : cases) {
    core::set_test_clock_ms(T0 * 1000);
    Desk x = new_desk();
    record_navigation(x, "https://a.com/page", "A");
    record_navigation(x, "https://b.org/other", "B");
    x.opt_in = c.opt_in;
    advance(c.after);
    record_tab_switch(x, c.switch_to, "A");
    EXPECT_EQ(x.history.size(), c.rows) << c.what;
    EXPECT_EQ(x.visits.size(), c.visits) << c.what;
    EXPECT_EQ(x.history.back().url, c.last_row) << c.what;
  }
}

TEST_F(Browse, SwitchingBackAndForthKeepsTheRowsAndFollowsTheLastAddress) {
  record_navigation(d, "https://a.com/page", "A");
  record_navigation(d, "https://b.org/other", "B");
  const auto rows = d.history;
  for (int i = 0; i < 10; ++i) {
    advance(30);
    record_tab_switch(d, i % 2 ? "https://b.org/other" : "https://a.com/page", "");
  }
  EXPECT_EQ(d.history, rows);  // no row added, moved or re-dated
  EXPECT_EQ(saved().last_url, "https://b.org/other");
  // A switch that changes nothing at all writes nothing.
  std::filesystem::remove(file());
  record_tab_switch(d, "https://b.org/other", "");
  EXPECT_FALSE(std::filesystem::exists(file())) << "saved again";
}

TEST_F(Browse, LimitsDropTheOldest) {
  for (int i = 0; i < 500; ++i) d.history.push_back({"https://x.com/" + std::to_string(i), "t", "x.com", 1});
  record_navigation(d, "https://new.com/page", "N");
  EXPECT_EQ(d.history.size(), HISTORY_MAX);
  EXPECT_EQ(d.history.front().url, "https://x.com/101");
  d.opt_in = true;
  for (int i = 0; i < 2000; ++i) d.visits.push_back({"s" + std::to_string(i), false, 1});
  record_navigation(d, "https://fresh.com/page", "F");
  EXPECT_EQ(d.visits.size(), VISITS_MAX);
  EXPECT_EQ(d.visits.front().host, "s1");
  EXPECT_EQ(d.visits.back().host, "fresh.com");
}

TEST_F(Browse, Stars) {
  EXPECT_TRUE(toggle_star(d, "https://www.example.com/", "Home"));
  EXPECT_TRUE(is_starred(d.bookmarks, "https://example.com#frag"));
  EXPECT_FALSE(is_starred(d.bookmarks, "  "));
  // Starring the same page in another form removes it.
  EXPECT_FALSE(toggle_star(d, "https://example.com/#top", "Home"));
  EXPECT_TRUE(d.bookmarks.empty());
  // A built-in page keeps its internal address and, without a title, its page name.
  EXPECT_TRUE(toggle_star(d, "ombrix://ombrix.localhost/history.html", "New Tab"));
  EXPECT_EQ(d.bookmarks[0].url, "ombrix://history");
  EXPECT_EQ(d.bookmarks[0].title, "history");
  EXPECT_EQ(d.bookmarks[0].ts, T0);
  // An empty address adds nothing but still saves.
  std::filesystem::remove(file());
  EXPECT_FALSE(toggle_star(d, "   ", "x"));
  EXPECT_EQ(d.bookmarks.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(Browse, ClearsHomePageAndTheme) {
  d.opt_in = true;
  record_navigation(d, "https://a.com/x", "A");
  toggle_star(d, "https://a.com/x", "A");
  d.receipts.push_back(Receipt{});
  d.pending_usdg_minor = 5;
  clear_history(d);
  clear_bookmarks(d);
  clear_visits(d);
  Desk s = saved();
  EXPECT_TRUE(s.history.empty() && s.bookmarks.empty() && s.visits.empty());
  EXPECT_EQ(s.receipts.size(), 1u);
  EXPECT_EQ(s.pending_usdg_minor, 5u);
  EXPECT_EQ(s.last_url, "https://a.com/x");

  EXPECT_TRUE(set_homepage(d, " \t "));
  EXPECT_EQ(d.prefs.homepage, "ombrix://home");
  EXPECT_TRUE(set_homepage(d, "  https://start.example "));
  EXPECT_EQ(saved().prefs.homepage, "https://start.example");
  // An address no view may load is refused and the setting stays.
  for (const char* bad : {"javascript:alert(1)", " JavaScript:localStorage.clear()", "data:text/html,<b>x</b>",
                          "file:///etc/passwd", "start.example"}) {
    EXPECT_FALSE(set_homepage(d, bad)) << bad;
    EXPECT_EQ(saved().prefs.homepage, "https://start.example") << bad;
  }
  EXPECT_TRUE(set_homepage(d, "ombrix://scan"));
  EXPECT_EQ(saved().prefs.homepage, "ombrix://scan");
  const std::pair<const char*, const char*> themes[] = {
      {"LIGHT", "light"}, {"light", "light"}, {" light", "dark"}, {"blue", "dark"}, {"", "dark"}};
  for (const auto& [in, out] : themes) {
    set_theme(d, in);
    EXPECT_EQ(saved().prefs.theme, out) << in;
  }
}

}  // namespace
}  // namespace ombrix::desk
