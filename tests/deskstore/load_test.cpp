// desk_load: a missing or unusable file gives a new desk and the unusable one is kept aside;
// the older "data/desk.json" is carried over once; rows are migrated and saved only when rows
// were dropped or merged.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/atomic_file.h"
#include "deskstore/desk.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

namespace fs = std::filesystem;

class Load : public ::testing::Test {
 protected:
  fs::path file() const { return data.data() / "desk.json"; }
  void put(const std::string& text) { ASSERT_TRUE(core::write_atomic(file(), text)); }
  std::vector<fs::path> aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data.data()))
      if (e.path().filename().string().starts_with("desk.json.bad-")) out.push_back(e.path());
    return out;
  }
  testkit::TempDataDir data;
};

TEST_F(Load, MissingFileGivesANewDeskAndWritesNothing) {
  Desk d = desk_load();
  EXPECT_EQ(d, new_desk());
  EXPECT_EQ(d.next_receipt, 1u);
  EXPECT_FALSE(fs::exists(data.data()));
}

TEST_F(Load, UnusableFileIsMovedAsideBeforeAnythingWritesOverIt) {
  const std::string bad = "\xEF\xBB\xBF{\"opt_in\":true}";
  put(bad);
  Desk d = desk_load();
  EXPECT_EQ(d, new_desk());
  EXPECT_FALSE(fs::exists(file()));
  auto kept = aside();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testkit::slurp(kept[0]), bad);
  desk_save(d);
  EXPECT_EQ(testkit::slurp(kept[0]), bad);
}

TEST_F(Load, OlderFileInTheWorkingFolderIsCarriedOverOnce) {
  testkit::TempDir cwd;
  fs::path old_cwd = fs::current_path();
  fs::current_path(cwd.path());
  fs::create_directories("data");
  ASSERT_TRUE(core::write_atomic("data/desk.json", R"({"opt_in":true,"next_receipt":4})"));
  Desk d = desk_load();
  EXPECT_TRUE(d.opt_in);
  EXPECT_EQ(d.next_receipt, 4u);
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_TRUE(fs::exists("data/desk.json"));
  // With desk.json present, the older file is ignored.
  ASSERT_TRUE(core::write_atomic("data/desk.json", R"({"opt_in":false,"next_receipt":9})"));
  EXPECT_EQ(desk_load().next_receipt, 4u);
  fs::current_path(old_cwd);
}

TEST_F(Load, HistoryMigrationMergesNeighboursAndDropsBuiltInRows) {
  put(R"({"history":[
    {"url":"https://EXAMPLE.com:443/a/","title":"","host":"example.com","ts":50},
    {"url":"https://example.com/a","title":"A","host":"example.com","ts":40},
    {"url":"https://other.org/b","title":"B","host":"other.org","ts":60},
    {"url":"https://example.com/a","title":"A2","host":"example.com","ts":70},
    {"url":"ombrix://wallet","title":"W","host":"ombrix:wallet","ts":80},
    {"url":"about:blank","title":"","host":"","ts":81},
    {"url":"https://accounts.google.com/signin","title":"","host":"google.com","ts":82},
    {"url":"weird text","title":"","host":"ombrix:old","ts":83},
    {"url":"weird text","title":"","host":"kept","ts":84}
  ],"receipts":[{"id":1,"ts":2,"visits":3,"hosts":1,"usdg_minor":3000,"status":"held"}],
  "visits":[{"host":"a.com","https":true,"ts":5}]})");
  Desk d = desk_load();
  ASSERT_EQ(d.history.size(), 4u);
  EXPECT_EQ(d.history[0].url, "https://example.com/a");
  EXPECT_EQ(d.history[0].title, "A");
  EXPECT_EQ(d.history[0].ts, 50u);  // the larger of the two times
  EXPECT_EQ(d.history[1].url, "https://other.org/b");
  EXPECT_EQ(d.history[2].title, "A2");  // A, B, A stays three rows
  EXPECT_EQ(d.history[3].host, "kept");
  EXPECT_EQ(d.history[3].title, "kept");
  EXPECT_EQ(d.receipts.size(), 1u);
  EXPECT_EQ(d.visits.size(), 1u);
  // Rows were dropped, so the migrated desk was saved at once.
  EXPECT_EQ(*desk_from_text(testkit::slurp(file())), d);
}

TEST_F(Load, BookmarkMigration) {
  put(R"({"bookmarks":[
    {"url":"https://www.example.com/","title":"Ex","ts":1},
    {"url":"https://example.com/#x","title":"Dup","ts":2},
    {"url":"   ","title":"Blank","ts":3},
    {"url":"ombrix://ombrix.localhost/history.html","title":"","ts":4}
  ]})");
  Desk d = desk_load();
  ASSERT_EQ(d.bookmarks.size(), 2u);
  EXPECT_EQ(d.bookmarks[0].url, "https://www.example.com");
  EXPECT_EQ(d.bookmarks[0].title, "Ex");
  EXPECT_EQ(d.bookmarks[1].url, "ombrix://history");
  EXPECT_EQ(d.bookmarks[1].title, "history");
  EXPECT_EQ(*desk_from_text(testkit::slurp(file())), d);
}

TEST_F(Load, RowsThatOnlyChangeFormAreNotSavedAtLoad) {
  const std::string text = R"({"history":[{"url":"https://Example.com/a/","title":" A ","host":"x","ts":1}]})";
  put(text);
  Desk d = desk_load();
  EXPECT_EQ(d.history.at(0).url, "https://example.com/a");
  EXPECT_EQ(d.history.at(0).title, "A");
  EXPECT_EQ(d.history.at(0).host, "example.com");
  EXPECT_EQ(testkit::slurp(file()), text);
}

TEST_F(Load, LongListsAreKeptThroughLoadAndSave) {
  Desk big = new_desk();
  for (int i = 0; i < 500; ++i) big.history.push_back({"https://x.com/" + std::to_string(i), "t", "x.com", 1});
  for (int i = 0; i < 2100; ++i) big.visits.push_back({"v.com", false, static_cast<uint64_t>(i)});
  big.prefs.boost = true;
  put(desk_to_file_text(big));
  Desk d = desk_load();
  EXPECT_EQ(d.history.size(), 500u);
  EXPECT_EQ(d.visits.size(), 2100u);
  EXPECT_TRUE(d.prefs.boost);
}

}  // namespace
}  // namespace ombrix::desk
