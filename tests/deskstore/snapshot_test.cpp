// The desk snapshot as pages receive it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "core/json.h"
#include "deskstore/snapshot.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

using nlohmann::json;

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("OMBRIX_TALLYX_ISSUER_ADDRESS"); }
  testkit::TempDataDir data;
};

TEST_F(Snapshot, NewDesk) {
  json s = desk_snapshot(new_desk());
  EXPECT_EQ(s["opt_in"], false);
  EXPECT_EQ(s["pending_visits"], 0);
  EXPECT_EQ(s["window_qusd"], "0.000");
  EXPECT_EQ(s["window_qusd_minor"], 0);
  EXPECT_TRUE(s["window"].is_null());
  for (const char* k : {"hosts_unsubmitted", "history", "bookmarks", "receipts"}) EXPECT_EQ(s[k], json::array()) << k;
  EXPECT_EQ(s["last_url"], "");
  EXPECT_TRUE(s["earn_error"].is_null());
  EXPECT_TRUE(s["install_id"].is_null());
  EXPECT_EQ(s["kyc_proven"], false);
  EXPECT_TRUE(s["kyc_handle"].is_null());
  EXPECT_EQ(s["kyc_url"], "https://tallyx.id/start");
  EXPECT_EQ(s["rate"], "$0.001 / host session");
  EXPECT_EQ(s["zoom"], 1.0);
  EXPECT_EQ(s["zoom_pct"], 100);
  EXPECT_EQ(s["prefs"].size(), 12u);
  EXPECT_EQ(s["prefs"]["lock_timeout_secs"], 900);
  EXPECT_EQ(s.size(), 25u);
  // Keys come out in byte order.
  std::string text = core::dump_compact(s);
  EXPECT_LT(text.find("\"bookmarks\""), text.find("\"history\""));
  EXPECT_LT(text.find("\"zoom\""), text.find("\"zoom_pct\""));
}

TEST_F(Snapshot, OpenWindowAndTotals) {
  Desk d = new_desk();
  d.opt_in = true;
  d.visits = {{"b.com", true, 300}, {"a.com", false, 100}, {"b.com", true, 200}};
  d.pending_usdg_minor = 12000;
  d.paid_usdg_minor = 5000;
  d.earn_error = "Receipt sealed. Payout needs Tallyx KYC on this install.";
  Receipt r;
  r.id = 3;
  r.usdg_minor = static_cast<u128>(1) << 70;  // hand-edited beyond 64 bits
  r.status = "held";
  d.receipts.push_back(r);
  json s = desk_snapshot(d);
  EXPECT_EQ(s["pending_visits"], 3);
  EXPECT_EQ(s["window_qusd_minor"], 3000);
  EXPECT_EQ(s["window_qusd"], "0.003");
  EXPECT_EQ(s["hosts_unsubmitted"], (json{"a.com", "b.com"}));
  const json& w = s["window"];
  EXPECT_EQ(w["visits"], 3);
  EXPECT_EQ(w["hosts"], 2);
  EXPECT_EQ(w["host_list"], (json{"a.com", "b.com"}));
  EXPECT_EQ(w["https"], 2);
  EXPECT_EQ(w["from"], 100);
  EXPECT_EQ(w["to"], 300);
  EXPECT_EQ(w["qusd"], "0.003");
  EXPECT_EQ(s["pending_usdg"], "0.012");
  EXPECT_EQ(s["pending_qusd"], "0.012");
  EXPECT_EQ(s["pending_qusd_minor"], 12000);
  EXPECT_EQ(s["paid_usdg"], "0.005");
  EXPECT_EQ(s["paid_qusd"], "0.005");
  EXPECT_EQ(s["earn_error"], "Receipt sealed. Payout needs Tallyx KYC on this install.");
  EXPECT_EQ(s["receipts"][0].size(), 12u);
  EXPECT_EQ(s["receipts"][0]["usdg_minor"], UINT64_MAX);
}

TEST_F(Snapshot, HistoryAndBookmarks) {
  Desk d = new_desk();
  for (int i = 0; i < 400; ++i)
    d.history.push_back({"https://site.com/p" + std::to_string(i), "t", "site.com", static_cast<uint64_t>(i)});
  d.history.push_back({"https://www.starred.com/", "S", "starred.com", 999});
  d.bookmarks.push_back({"https://starred.com#top", "Star", 5});
  d.bookmarks.push_back({"ombrix://history", "history", 6});
  d.bookmarks.push_back({"not a url", "odd", 7});
  json s = desk_snapshot(d);
  ASSERT_EQ(s["history"].size(), 200u);
  EXPECT_EQ(s["history"][0]["url"], "https://www.starred.com/");
  EXPECT_EQ(s["history"][0]["starred"], true);
  EXPECT_EQ(s["history"][0]["display"], "www.starred.com");
  EXPECT_EQ(s["history"][1]["url"], "https://site.com/p399");
  EXPECT_EQ(s["history"][1]["starred"], false);
  EXPECT_EQ(s["history"][199]["url"], "https://site.com/p201");
  ASSERT_EQ(s["bookmarks"].size(), 3u);
  EXPECT_EQ(s["bookmarks"][0]["host"], "");
  EXPECT_EQ(s["bookmarks"][0]["display"], "not a url");
  EXPECT_EQ(s["bookmarks"][1]["display"], "ombrix://history");
  EXPECT_EQ(s["bookmarks"][1]["host"], "ombrix:history");
  EXPECT_EQ(s["bookmarks"][2]["host"], "starred.com");
  EXPECT_EQ(s["bookmarks"][2]["starred"], true);
}

TEST_F(Snapshot, ZoomAndFiles) {
  struct Case {
    double zoom;
    int64_t pct;
  } cases[] = {{1.25, 125}, {0.333, 33}, {0.005, 1}, {-0.005, -1}, {1e300, INT64_MAX}};
  for (const auto& c : cases) {
    Desk d = new_desk();
    d.prefs.zoom = c.zoom;
    EXPECT_EQ(desk_snapshot(d)["zoom_pct"], c.pct) << c.zoom;
  }
  Desk nan = new_desk();
  nan.prefs.zoom = std::nan("");
  json s = desk_snapshot(nan);
  EXPECT_TRUE(s["zoom"].is_null());
  EXPECT_TRUE(s["prefs"]["zoom"].is_null());
  EXPECT_EQ(s["zoom_pct"], 0);

  auto file = data.data() / "install_id";
  ASSERT_TRUE(core::write_atomic(file, "  ABCDEF01-2345-6789-abcd-ef0123456789\n"));
  EXPECT_EQ(desk_snapshot(new_desk())["install_id"], "ABCDEF01-2345-6789-abcd-ef0123456789");
  EXPECT_FALSE(read_install_id(file));  // not exactly 36 characters
  ASSERT_TRUE(core::write_atomic(file, "ABCDEF01-2345-6789-abcd-ef0123456789"));
  EXPECT_EQ(read_install_id(file), "abcdef01-2345-6789-abcd-ef0123456789");
  ASSERT_TRUE(core::write_atomic(file, "ABCDEF01x2345-6789-abcd-ef0123456789"));
  EXPECT_FALSE(read_install_id(file));
  ASSERT_TRUE(core::write_atomic(file, " \n\t"));
  EXPECT_TRUE(desk_snapshot(new_desk())["install_id"].is_null());
  ASSERT_TRUE(core::write_atomic(file, "id\xff"));
  EXPECT_TRUE(desk_snapshot(new_desk())["install_id"].is_null());
}

}  // namespace
}  // namespace ombrix::desk
