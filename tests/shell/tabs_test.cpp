// The tab list: history, close rules, selection by id and index, cycling and display titles.
#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "shell/tabs.h"

using namespace ombrix::shell;

namespace {

const std::string kTabsBase = "ombrix://ombrix.localhost/";

std::vector<uint64_t> ids(const Tabs& t) {
  std::vector<uint64_t> out;
  for (const Tab& tab : t.tabs) out.push_back(tab.id);
  return out;
}

TEST(Tabs, HistoryBackForwardAndNavigate) {
  Tabs t = Tabs::create("A");
  t.navigate("B");
  t.navigate("C");
  EXPECT_EQ(t.back(), "B");
  EXPECT_EQ(t.back(), "A");
  EXPECT_EQ(t.back(), std::nullopt);
  EXPECT_EQ(t.forward(), "B");
  t.navigate("D");
  EXPECT_EQ(t.active_tab().history, (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_EQ(t.forward(), std::nullopt);
  // The current address again: no entry, the title kept.
  t.set_title("Dee");
  t.navigate("D");
  EXPECT_EQ(t.active_tab().history.size(), 3u);
  EXPECT_EQ(t.active_tab().title, "Dee");
  t.navigate("E");
  EXPECT_EQ(t.active_tab().title, "");
}

TEST(Tabs, CommitHonoursTheNavigatingMark) {
  Tabs t = Tabs::create("https://a.example/");
  t.navigating = true;
  t.commit("https://b.example/");
  EXPECT_EQ(t.active_tab().history.size(), 1u);
  t.navigating = false;
  t.set_title("kept");
  t.commit("https://a.example/");  // already current
  EXPECT_EQ(t.active_tab().history.size(), 1u);
  t.commit("https://b.example/");
  EXPECT_EQ(t.current_url(), "https://b.example/");
  EXPECT_EQ(t.active_tab().title, "kept");  // the page's own title event follows separately
  t.back();
  t.commit("https://c.example/");  // drops the forward entry
  EXPECT_EQ(t.active_tab().history, (std::vector<std::string>{"https://a.example/", "https://c.example/"}));
}

TEST(Tabs, ALoadTheShellStartedSettlesWhereThePageViewEndedUp) {
  struct Case {
    const char* what;
    std::string loaded;
    std::vector<std::string> history;
  } cases[] = {
      {"where it was sent", "https://b.example/", {"https://a.example/", "https://b.example/"}},
      {"redirected", "https://www.b.example/", {"https://a.example/", "https://www.b.example/"}},
      {"overtaken by the page's own navigation", "https://c.example/", {"https://a.example/", "https://c.example/"}},
  };
  for (const Case& c : cases) {
    Tabs t = Tabs::create("https://a.example/");
    t.navigate("https://b.example/");
    t.set_title("kept");
    t.settle(c.loaded);
    EXPECT_EQ(t.active_tab().history, c.history) << c.what;
    EXPECT_EQ(t.current_url(), c.loaded) << c.what;
    EXPECT_EQ(t.active_tab().title, "kept") << c.what;  // the page's own title event comes separately
    EXPECT_EQ(t.back(), "https://a.example/") << c.what;
  }
}

TEST(Tabs, OpenAndCloseRules) {
  struct Case {
    const char* what;
    size_t tabs, active;                 // the list before: ids 1..tabs, `active` the index
    std::optional<uint64_t> close;       // the id closed (none: the active tab)
    std::optional<std::string> loads;    // what the page view must load
    std::vector<uint64_t> after;
    size_t active_after;
  } cases[] = {
      {"the only tab resets", 1, 0, std::nullopt, "HOME", {1}, 0},
      {"the only tab by id", 1, 0, 1, "HOME", {1}, 0},
      {"the active last of three", 3, 2, std::nullopt, "u2", {1, 2}, 1},
      {"the active middle", 3, 1, 2, "u3", {1, 3}, 1},
      {"left of the active", 3, 2, 1, std::nullopt, {2, 3}, 1},
      {"right of the active", 3, 0, 3, std::nullopt, {1, 2}, 0},
      {"an unknown id", 3, 1, 9, std::nullopt, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    Tabs t = Tabs::create("u1");
    for (size_t i = 2; i <= c.tabs; ++i) t.open("u" + std::to_string(i));
    t.active = c.active;
    EXPECT_EQ(t.close(c.close, "HOME"), c.loads) << c.what;
    EXPECT_EQ(ids(t), c.after) << c.what;
    EXPECT_EQ(t.active, c.active_after) << c.what;
  }
  Tabs t = Tabs::create("u1");
  t.navigate("u1b");
  t.set_title("x");
  EXPECT_EQ(t.close(std::nullopt, "HOME"), "HOME");
  EXPECT_EQ(t.active_tab().history, (std::vector<std::string>{"HOME"}));
  EXPECT_EQ(t.active_tab().title, "");
  // Ids are never reused: open after closes still counts up.
  t.open("u2");
  EXPECT_EQ(t.open("u3"), "u3");
  EXPECT_EQ(t.active_tab().id, 3u);
  t.close(2, "HOME");
  EXPECT_EQ(t.active, 1u);
  EXPECT_EQ(t.active_tab().id, 3u);
  t.close(3, "HOME");
  t.open("u4");
  EXPECT_EQ(t.active_tab().id, 4u);
}

TEST(Tabs, SelectByIdIndexAndCycle) {
  Tabs t = Tabs::create("u1");
  t.open("u2");
  t.open("u3");
  t.active = 0;
  EXPECT_EQ(t.select_index(0), std::nullopt);
  EXPECT_EQ(t.select_index(12), "u3");
  EXPECT_EQ(t.active, 2u);
  EXPECT_EQ(t.select_index(5), std::nullopt);
  EXPECT_EQ(t.select_index(1), "u2");
  EXPECT_EQ(t.select(2), std::nullopt);  // already active
  EXPECT_EQ(t.select(42), std::nullopt);
  EXPECT_EQ(t.select(1), "u1");
  EXPECT_EQ(t.cycle(true), "u3");
  EXPECT_EQ(t.cycle(false), "u1");
  EXPECT_EQ(t.cycle(false), "u2");
  Tabs one = Tabs::create("u1");
  EXPECT_EQ(one.cycle(false), std::nullopt);
  EXPECT_EQ(one.cycle(true), std::nullopt);
}

TEST(Tabs, NoTabOpensBeyondTheCap) {
  constexpr size_t kCap = 100;  // the most tabs a window holds
  Tabs t = Tabs::create("u1");
  for (size_t i = 2; i <= kCap; ++i) ASSERT_TRUE(t.open("u" + std::to_string(i)));
  ASSERT_EQ(t.tabs.size(), kCap);
  t.active = 3;
  EXPECT_EQ(t.open("over"), std::nullopt);
  EXPECT_EQ(t.tabs.size(), kCap);
  EXPECT_EQ(t.active, 3u);  // the refused tab does not come to the front either
  EXPECT_EQ(t.next_id, kCap + 1);
  // Room again once one closes.
  t.close(std::nullopt, "HOME");
  EXPECT_EQ(t.open("again"), "again");
  EXPECT_EQ(t.active_tab().id, kCap + 1);
}

TEST(Tabs, DisplayTitles) {
  struct Case {
    std::string url, title, shown;
  } cases[] = {
      {kTabsBase + "settings.html?tab=x", "", "Settings"},
      {kTabsBase + "SETTINGS.HTML", "", "Settings"},
      {kTabsBase, "", "Home"},
      {kTabsBase + "unknown.html", "", "ombrix"},
      {kTabsBase + "explorer.html?q=0xab", "", "Scan"},
      // A "/" in the query or in a Scan route of the fragment is not the page's name.
      {kTabsBase + "explorer.html#/tx/0xab", "", "Scan"},
      {kTabsBase + "explorer.html?q=a/b.hood", "", "Scan"},
      {kTabsBase + "home.html?v=wordmark#/x", "", "Home"},
      // The partner site wherever the endpoint table puts it (an earlier case may have closed it).
      {ombrix::core::endpoint("trenches.site") + "/x", "Anything", "Devi Durazide"},
      {"https://example.com:8080/a?b", "", "example.com:8080"},
      {"https://example.com/", std::string(40, 'x'), std::string(32, 'x')},
      {"https://example.com/", "ééééééééééééééééééééééééééééééééé", "éééééééééééééééééééééééééééééééé"},
      {"https://user:secret@example.com/", "", "example.com"},
      {"https://ombrix.localhost@evil.example/", "", "evil.example"},
      // The host as the URL parser reads it: "\\" ends it, letter case and the default port go.
      {"https://a.test\\@evil.example/", "", "a.test"},
      {"HTTPS://User@EXAMPLE.com:443/x", "", "example.com"},
      // Addresses without a host show as they are, at most 32 characters.
      {"about:blank", "", "about:blank"},
      {"file:///tmp/a.html", "", "file:///tmp/a.html"},
      {"data:text/html,<h1>a page written inline</h1>", "", "data:text/html,<h1>a page writte"},
      {"plain-text", "", "plain-text"},
      {"", "", "New Tab"},
  };
  for (const Case& c : cases) {
    Tab tab{c.title, {c.url}, 1, 0};
    EXPECT_EQ(tab_display_title(tab), c.shown) << c.url;
  }
}

TEST(Tabs, TitlesOfBuiltInPagesAreIgnoredAndTheListJson) {
  Tabs t = Tabs::create(kTabsBase + "home.html");
  t.set_title("<b>spoof</b>");
  EXPECT_EQ(t.active_tab().title, "");
  t.open("https://example.com/");
  t.set_title("Example");
  nlohmann::json j = t.list_json();
  EXPECT_EQ(j["active"], 2);
  ASSERT_EQ(j["tabs"].size(), 2u);
  EXPECT_EQ(j["tabs"][0]["chrome"], true);
  EXPECT_EQ(j["tabs"][0]["title"], "Home");
  EXPECT_EQ(j["tabs"][1]["chrome"], false);
  EXPECT_EQ(j["tabs"][1]["title"], "Example");
  EXPECT_EQ(j["tabs"][1]["url"], "https://example.com/");
}

}  // namespace
