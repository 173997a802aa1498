// Sealing the earn window into receipts: held without a proof, queued with one, the digest, the
// limits and the messages.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "deskstore/earn.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

class Earn : public ::testing::Test {
 protected:
  void SetUp() override { core::set_test_clock_ms(1'700'000'000'000); }
  void TearDown() override { core::clear_test_clock(); }
  testkit::TempDataDir data;

  static Desk with_visits(std::initializer_list<Visit> visits) {
    Desk d = new_desk();
    d.visits = visits;
    return d;
  }
  Desk saved() { return *desk_from_text(testkit::slurp(data.data() / "desk.json")); }
};

TEST_F(Earn, DigestOfTheDocumentedWindow) {
  // "ombrix-earn/1", 7, 100, 160, 2 and the site, each line ending in a line feed; the value is
  // the SHA-256 of exactly that text (computed independently with sha256sum).
  EXPECT_EQ(window_digest(7, 100, 160, 2, {"example.com"}),
            "9d4a65af0b8b4d66bb8f2048b027806183ffd2bff1cb385b8ede65b0b3e4838e");
}

TEST_F(Earn, EmptyWindowWithoutProofOnlySetsTheMessage) {
  Desk d = new_desk();
  earn_submit(d, false);
  EXPECT_EQ(d.earn_error, EARN_EMPTY_NO_PROOF);
  EXPECT_EQ(d.next_receipt, 1u);
  EXPECT_FALSE(std::filesystem::exists(data.data() / "desk.json"));
}

TEST_F(Earn, EmptyWindowWithProofQueuesHeldReceipts) {
  Desk d = new_desk();
  d.earn_error = "old";
  Receipt held;
  held.status = "held";
  held.usdg_minor = 3000;
  held.qusd_minor = 0;  // an older file: the usdg value counts
  Receipt held2 = held;
  held2.qusd_minor = 4000;
  Receipt other = held;
  other.status = "Held";  // only exactly "held" is promoted
  d.receipts = {held, held2, other};
  earn_submit(d, true);
  EXPECT_FALSE(d.earn_error);
  EXPECT_EQ(d.receipts[0].status, "queued");
  EXPECT_EQ(d.receipts[1].status, "queued");
  EXPECT_EQ(d.receipts[2].status, "Held");
  EXPECT_EQ(d.pending_usdg_minor, 7000u);
  EXPECT_EQ(saved().pending_usdg_minor, 7000u);
}

TEST_F(Earn, SealWithoutAndWithProof) {
  for (bool proof : {false, true}) {
    Desk d = with_visits({{"b.com", true, 300}, {"a.com", false, 100}, {"c.com", true, 200},
                          {"a.com", true, 400}, {"b.com", false, 150}});
    d.pending_usdg_minor = 10;
    earn_submit(d, proof);
    ASSERT_EQ(d.receipts.size(), 1u);
    const Receipt& r = d.receipts[0];
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.ts, 1'700'000'000u);
    EXPECT_EQ(r.from, 100u);
    EXPECT_EQ(r.to, 400u);
    EXPECT_EQ(r.visits, 5u);
    EXPECT_EQ(r.hosts, 3u);
    EXPECT_EQ(r.https, 3u);
    EXPECT_EQ(r.host_list, (std::vector<std::string>{"a.com", "b.com", "c.com"}));
    EXPECT_EQ(r.usdg_minor, 5000u);
    EXPECT_EQ(r.qusd_minor, 5000u);
    EXPECT_EQ(r.hash, window_digest(1, 100, 400, 5, r.host_list));
    EXPECT_TRUE(d.visits.empty());
    EXPECT_EQ(d.next_receipt, 2u);
    EXPECT_EQ(r.status, proof ? "queued" : "held");
    EXPECT_EQ(d.pending_usdg_minor, proof ? 5010u : 10u);
    EXPECT_EQ(d.earn_error, proof ? std::nullopt : std::optional<std::string>(EARN_SEALED_NO_PROOF));
    EXPECT_EQ(saved().receipts, d.receipts);
  }
}

TEST_F(Earn, SixtyHostsKeepTheFirstFortyEightAndCountEveryVisit) {
  Desk d = new_desk();
  for (int i = 59; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "h%02d.com", i);
    d.visits.push_back({name, false, static_cast<uint64_t>(i)});
  }
  earn_submit(d, false);
  const Receipt& r = d.receipts.at(0);
  EXPECT_EQ(r.hosts, 48u);
  EXPECT_EQ(r.host_list.front(), "h00.com");
  EXPECT_EQ(r.host_list.back(), "h47.com");
  EXPECT_EQ(r.visits, 60u);
  EXPECT_EQ(r.usdg_minor, 60000u);
  EXPECT_EQ(r.hash, window_digest(1, 0, 59, 60, r.host_list));
}

TEST_F(Earn, FiftyFirstReceiptPushesTheOldestOutAndIdsKeepRising) {
  Desk d = new_desk();
  std::string first_hash;
  for (int i = 0; i < 51; ++i) {
    d.visits = {{"a.com", true, 1}};
    earn_submit(d, false);
    if (i == 0) first_hash = d.receipts[0].hash;
    if (i == 1) {
      EXPECT_NE(d.receipts[0].hash, first_hash);  // the id is part of the digest
    }
  }
  EXPECT_EQ(d.receipts.size(), 50u);
  EXPECT_EQ(d.receipts.front().id, 51u);
  EXPECT_EQ(d.receipts.back().id, 2u);
  EXPECT_EQ(d.next_receipt, 52u);
}

TEST_F(Earn, PendingTotalSaturates) {
  Desk d = with_visits({{"a.com", true, 1}});
  d.pending_usdg_minor = core::U128_MAX - 10;
  earn_submit(d, true);
  EXPECT_EQ(d.pending_usdg_minor, core::U128_MAX);
}

}  // namespace
}  // namespace ombrix::desk
