/*
 * Checks the on-disk transaction journal, the pending check built on it, the guard that admits one
 * send at a time, and the fee and gas arithmetic. journal_record writes to a single JSON file, and
 * ensure_no_pending, journal_latest and transaction_status answer from that file, so the Journal
 * tests set up a state, ask a question and compare the answer or the file's exact bytes.
 * begin_send needs an unlocked wallet: the fixture unlocks it around each test, while the guard
 * test switches the lock itself and leaves it locked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "core/endpoints.h"
#include "kit/temp_dir.h"
#include "rhc/journal.h"
#include "rhc/send.h"

using namespace ombrix;
using namespace ombrix::rhc;
using testkit::slurp;

namespace {

// A chain id outside the receipt table: its pending records are never refreshed over the network.
constexpr uint64_t kOffline = 999;
// Lower case on purpose: the pending test asks with the upper-case spelling to show that sender
// addresses match regardless of case.
const std::string kFrom = "0x" + std::string(40, 'a');

// googletest builds a new fixture object for each test, so each one gets its own TempDataDir and
// starts without a journal. The unlocked flag outlives the fixture, which is why TearDown resets
// it.
class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    set_wallet_unlocked(true);
  }
  void TearDown() override { set_wallet_unlocked(false); }
  // Puts raw text in place of the journal, bypassing journal_record, so that malformed content can
  // be tested. The folder must be created first because a new data directory does not have it. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before the next
  // read.
  void put(const std::string& text) {
    std::filesystem::create_directories(d.data());
    std::ofstream(journal_path(), std::ios::binary) << text;
  }
  std::string hash(int i) { return "0x" + std::to_string(i); }
  testkit::TempDataDir d;
};

}  // namespace

TEST_F(Journal, FirstRecordCreatesTheFolderAndACompactFile) {
  // A missing file counts as an empty journal, and merely asking must not create the folder, as
  // the next line checks.
  EXPECT_TRUE(ensure_no_pending(kFrom, kOffline));
  ASSERT_FALSE(std::filesystem::exists(d.data()));
  ASSERT_TRUE(journal_record("0xab", kOffline, kFrom, "pending"));
  EXPECT_EQ(slurp(journal_path()),
            R"([{"hash":"0xab","chain_id":999,"from":"0x)" + std::string(40, 'a') + R"(","status":"pending"}])");
  auto only = std::filesystem::directory_iterator(d.data());
  EXPECT_EQ(std::distance(only, std::filesystem::directory_iterator{}), 1) << "no temporary left behind";
}

// Four writes leave three records. The hash is compared with its case, so 0xab and 0xAB on chain 1
// are separate, as is 0xab on chain 8453. The fourth write finds the first record by hash and
// chain and changes only its status, ignoring the new sender.
TEST_F(Journal, RecordKeyIsHashAndChain) {
  ASSERT_TRUE(journal_record("0xab", 1, kFrom, "pending"));
  ASSERT_TRUE(journal_record("0xab", 8453, kFrom, "pending"));
  ASSERT_TRUE(journal_record("0xAB", 1, kFrom, "pending"));
  ASSERT_TRUE(journal_record("0xab", 1, "0x" + std::string(40, 'b'), "confirmed"));
  auto all = journal_load().value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Transaction{"0xab", 1, kFrom, "confirmed"})) << "status changed, from and place kept";
  EXPECT_EQ(all[1].chain_id, 8453u);
  EXPECT_EQ(all[2].hash, "0xAB");
}

TEST_F(Journal, KeepsAtMost256SettledRecordsAndNeverDropsPending) {
  std::vector<Transaction> recs;
  // Records 0 and 1 are settled and the other 254 pending. Adding one makes 257, so the oldest
  // settled record, 0, is dropped, and record 1 becomes the front although it is settled too.
  for (int i = 0; i < 256; ++i) recs.push_back({hash(i), kOffline, kFrom, i < 2 ? "confirmed" : "pending"});
  put(journal_text(recs));
  ASSERT_TRUE(journal_record("0xnew", kOffline, kFrom, "pending"));
  auto after = journal_load().value();
  ASSERT_EQ(after.size(), 256u);
  EXPECT_EQ(after.front().hash, hash(1));
  EXPECT_EQ(after.back().hash, "0xnew");

  recs.clear();
  // With 257 pending records nothing may be dropped, so the new one brings the file to 258, past
  // the limit. Losing a pending record would let a second send go out beside it.
  for (int i = 0; i < 257; ++i) recs.push_back({hash(i), kOffline, kFrom, "pending"});
  put(journal_text(recs));
  ASSERT_TRUE(journal_record("0xnew", kOffline, kFrom, "pending"));
  EXPECT_EQ(journal_load().value().size(), 258u);
}

// Accepts both record shapes: an object with its keys in any order and unknown keys skipped, and
// an array whose order must be hash, chain id, sender, status.
TEST_F(Journal, ReadsTolerantly) {
  put(" [ {\"status\":\"confirmed\", \"extra\":[1,{}], \"from\":\"0xF\", \"chain_id\":1, \"hash\":\"0x1\"},\n"
      "   [\"0x2\", 46630, \"0xf\", \"pending\"] ] \n");
  auto all = journal_load();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<Transaction>{{"0x1", 1, "0xF", "confirmed"}, {"0x2", 46630, "0xf", "pending"}}));
}

TEST_F(Journal, UnreadableJournalRefusesEverySendAndIsNeverRewritten) {
  const char* bad[] = {
      "",
      "{}",
      R"([{"hash":"0x1","chain_id":1,"from":"0xf"}])",                      // no status
      R"([{"hash":"0x1","chain_id":1,"from":"0xf","status":"pending"}] x)",  // text after the end
      R"([{"hash":"0x1","hash":"0x2","chain_id":1,"from":"0xf","status":"pending"}])",
      R"([{"hash":"0x1","chain_id":1.0,"from":"0xf","status":"pending"}])",
      R"([{"hash":"0x1","chain_id":-1,"from":"0xf","status":"pending"}])",
      R"([{"hash":1,"chain_id":1,"from":"0xf","status":"pending"}])",
      R"([["0x1",1,"0xf"]])",
  };
  for (const char* text : bad) {
    put(text);
    // The guard does not look at the journal, so it is still granted; the refusal comes from the
    // pending check below. The temporary guard is released at the end of this statement, which
    // lets the next row take it again.
    EXPECT_TRUE(begin_send()) << text;
    auto p = ensure_no_pending(kFrom, kOffline);
    ASSERT_FALSE(p) << text;
    EXPECT_EQ(wallet_error_text(p.error()), kJournalRecovery) << text;
    // Recording must fail instead of starting a new list, since overwriting the file would destroy
    // whatever pending records could still be recovered from it.
    auto w = journal_record("0x9", kOffline, kFrom, "pending");
    ASSERT_FALSE(w) << text;
    EXPECT_EQ(wallet_error_text(w.error()), kJournalRecovery);
    EXPECT_EQ(slurp(journal_path()), text) << "left as it was";
    EXPECT_EQ(transaction_status(1, "0x1"), (core::json{{"ok", false}, {"error", "Unknown transaction"}}));
  }
}

TEST_F(Journal, FileErrorsAreIo) {
  std::filesystem::create_directories(journal_path());  // a folder where the file should be
  auto r = journal_latest(kFrom, kOffline);
  ASSERT_FALSE(r);
  EXPECT_EQ(wallet_error_text(r.error()), "io");

  ::setenv("LOCALAPPDATA", "/proc/self", 1);  // readable (no journal), but nothing can be created
  // Reading finds no file and reports nothing pending, while writing has to create one and fails.
  // So a passing pending check does not promise that the later record can be stored.
  EXPECT_TRUE(ensure_no_pending(kFrom, kOffline));
  auto w = journal_record("0x1", kOffline, kFrom, "pending");
  ASSERT_FALSE(w);
  EXPECT_EQ(wallet_error_text(w.error()), "io");
}

// Only the newest record for the sender and chain decides. After 0x1 pending and 0x2 confirmed the
// check passes; adding 0x3 as pending blocks again, and the error names that hash.
TEST_F(Journal, PendingCheckLooksAtTheNewestRecordOfTheAddressOnTheChain) {
  const std::string upper = "0x" + std::string(40, 'A');
  ASSERT_TRUE(journal_record("0x1", kOffline, kFrom, "pending"));
  ASSERT_TRUE(journal_record("0x2", kOffline, kFrom, "confirmed"));
  EXPECT_TRUE(ensure_no_pending(upper, kOffline)) << "older pending records do not block";
  ASSERT_TRUE(journal_record("0x3", kOffline, kFrom, "pending"));
  auto p = ensure_no_pending(upper, kOffline);
  ASSERT_FALSE(p);
  EXPECT_EQ(wallet_error_text(p.error()),
            "Transaction 0x3 is still pending. Check its receipt before sending again.");
  EXPECT_TRUE(ensure_no_pending(kFrom, 1234)) << "other chain";
  EXPECT_TRUE(ensure_no_pending("0x" + std::string(40, 'b'), kOffline)) << "other address";
  EXPECT_EQ(journal_latest(upper, kOffline).value()->hash, "0x3");
}

TEST_F(Journal, StatusLookupMatchesTheHashExactly) {
  ASSERT_TRUE(journal_record("0xabc", kOffline, kFrom, "confirmed"));
  EXPECT_EQ(transaction_status(kOffline, "0xabc"),
            (core::json{{"ok", true}, {"tx", "0xabc"}, {"tx_chain_id", kOffline}, {"tx_status", "confirmed"}}));
  EXPECT_EQ(transaction_status(kOffline, "0xABC")["error"], "Unknown transaction");
  EXPECT_EQ(transaction_status(1, "0xabc")["error"], "Unknown transaction");
}

// Anything but the exact strings "0x1" and "0x0" under the status key stays pending: a padded
// 0x01, the number 1, a missing key, no receipt, or a receipt that is a bare string. An odd node
// answer therefore cannot settle a transaction.
TEST(ReceiptStatus, OnlyExactTextsSettle) {
  using core::json;
  struct Case {
    std::optional<json> receipt;
    const char* want;
  } cases[] = {
      {json{{"status", "0x1"}}, "confirmed"}, {json{{"status", "0x0"}}, "reverted"},
      {json{{"status", "0x01"}}, "pending"},  {json{{"status", 1}}, "pending"},
      {json::object(), "pending"},            {std::nullopt, "pending"},
      {json("0x1"), "pending"},
  };
  for (auto& c : cases) EXPECT_EQ(receipt_status(c.receipt), c.want);
}

TEST(SendGuard, OneSendAtATimeRefusedAtOnce) {
  set_wallet_unlocked(false);
  auto locked = begin_send();
  ASSERT_FALSE(locked);
  EXPECT_EQ(wallet_error_text(locked.error()), "Unlock the wallet first");

  set_wallet_unlocked(true);
  // The first latch releases both threads together, so that they compete for the guard. The second
  // keeps g alive in the winner until the loser has tried; without it the winner could finish
  // early and both would succeed.
  std::latch ready(2), tried(2);
  std::atomic<int> got{0}, refused{0};
  auto racer = [&] {
    ready.arrive_and_wait();
    auto g = begin_send();
    if (g) ++got;
    else if (wallet_error_text(g.error()) == "Another wallet transaction is in progress. Wait for its result.") ++refused;
    tried.arrive_and_wait();  // the winner holds the guard until both have tried
  };
  std::thread a(racer), b(racer);
  a.join();
  b.join();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(begin_send()) << "free again once the guard is dropped";
  set_wallet_unlocked(false);
}

// The fee cap is three times the base fee, so 2,000,000,000 gives 6,000,000,000, with a floor of
// 1,000,000, a fixed 300,000,000 when the fee is unknown, and saturation when tripling overflows.
// The gas limit adds 30 percent, 21000 * 13 / 10 = 27300, and the second argument raises it if
// larger. For the largest estimate the product saturates before the division by 10.
TEST(SendRules, FeesAndGasLimit) {
  EXPECT_EQ(fee_cap(std::nullopt), core::u128{300'000'000});
  EXPECT_EQ(fee_cap(core::u128{0}), core::u128{1'000'000});
  EXPECT_EQ(fee_cap(core::u128{1} << 127), core::U128_MAX);
  EXPECT_EQ(fee_cap(core::u128{2'000'000'000}), core::u128{6'000'000'000});
  EXPECT_EQ(gas_limit_for(21000, 0), 27300u);
  EXPECT_EQ(gas_limit_for(21000, 50000), 50000u);
  EXPECT_EQ(gas_limit_for(~uint64_t{0}, 0), ~uint64_t{0} / 10);
}
