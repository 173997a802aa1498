// The name service and the economy write through the one sending sequence: the session lock, the
// send lock, the journal and the pending rule hold both alike, and a write of one holds the other.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/keccak.h"
#include "econ/econ_fixture.h"
#include "econ/error.h"
#include "econ/send.h"
#include "kit/fake_rpc.h"
#include "qxmail/qns.h"
#include "rhc/journal.h"
#include "rhc/send.h"
#include "wallet/signer.h"

using namespace ombrix;
using core::json;

namespace write_paths {

// Runs a name-service write and an economy write against one scripted node and expects the same
// sending rules to bind both. Each writer is reduced to a function returning "sent " plus the
// hash, or its error text, so one loop can drive the pair. Both sign with the same key and share
// the journal file, the send lock and the unlocked flag, which is how one can hold up the other.
// The tests steer them by changing the receipt answer, the lock state or the journal path, then
// count the broadcasts that reached the node.
constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFrom = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
constexpr const char* kRegistry = "0x00000000000000000000000000000000000000ab";
constexpr const char* kMarket = "0x00000000000000000000000000000000000000ee";

class WritePaths : public testkit::EconDir {
 protected:
  void SetUp() override {
    EconDir::SetUp();
    // qns_set_name takes no key, so the device key must be saved; the economy context below is
    // built from the same one, which gives both writers the sender kFrom.
    ASSERT_TRUE(wallet::save_device_key(testkit::signer_of_hex(kKey), std::nullopt));
    core::set_test_clock_ms(1'000'000);  // receipt waits move the clock instead of sleeping
    // 10^18 wei, far above the cost of a send here: 0x5208 is 21000 gas, at 0x3b9aca00 or 10^9 wei
    // each, so 2.1 * 10^13 wei.
    node.result("eth_getBalance", "0xde0b6b3a7640000");
    node.result("eth_getTransactionCount", "0x3");
    node.result("eth_gasPrice", "0x3b9aca00");
    node.result("eth_estimateGas", "0x5208");
    // Answers with the keccak-256 of the raw bytes, which is how Ethereum defines a transaction's
    // hash, so different transactions get different hashes.
    node.handle("eth_sendRawTransaction", [](const json& p) {
      return json(rhc::hex_0x(core::keccak256(*rhc::parse_hex_bytes(p[0].get<std::string>()))));
    });
    receipt(true);
    node.result("eth_getCode", "0x6001");
    point_at(node.url(), {{"qns.registry.46630", kRegistry}});
    ctx.emplace(make_ctx(kKey));
  }
  void TearDown() override {
    ctx.reset();
    core::clear_test_clock();
    EconDir::TearDown();
  }
  // A null receipt is the node's answer for a transaction not yet mined.
  void receipt(bool mined) {
    if (mined) node.result("eth_getTransactionReceipt", json{{"status", "0x1"}, {"blockNumber", "0x1"}});
    else node.result("eth_getTransactionReceipt", nullptr);
  }
  std::string name_write() {
    auto r = qxmail::qns_set_name("alice.hood");
    return r ? "sent " + *r : qxmail::mail_error_text(r.error());
  }
  std::string econ_write() {
    auto r = econ::econ_send_tx(*ctx, rhc::parse_address(kMarket), rhc::Bytes{0xa9, 0x05});
    return r ? "sent " + *r : econ::econ_error_text(r.error());
  }
  struct Writer {
    const char* name;
    std::string (WritePaths::*write)();
  };
  // The order is relied on: expected texts are indexed by it, name service 0 and economy 1, and `1
  // - first` picks the other writer.
  static std::vector<Writer> writers() {
    return {{"name service", &WritePaths::name_write}, {"economy", &WritePaths::econ_write}};
  }
  std::string write(const Writer& w) { return (this->*w.write)(); }

  testkit::FakeRpcNode node;
  std::optional<econ::EconCtx> ctx;
};

TEST_F(WritePaths, EachWriteIsJournalledWithItsReceipt) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove(rhc::journal_path());
    // The node's count runs on across both writers, so each is measured from its own start.
    const size_t before = node.calls("eth_sendRawTransaction");
    std::string out = write(w);
    ASSERT_EQ(out.rfind("sent 0x", 0), 0u) << out;
    EXPECT_EQ(node.calls("eth_sendRawTransaction"), before + 1);
    auto j = rhc::journal_load();
    ASSERT_TRUE(j);
    // substr(5) cuts off "sent " and leaves the hash. The journal was removed above, so exactly
    // one entry is expected.
    EXPECT_EQ(*j, (std::vector<rhc::Transaction>{{out.substr(5), 46630, kFrom, "confirmed"}}));
  }
}

TEST_F(WritePaths, RefusedWhileLockedOrWhileAnotherSendRuns) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> want;  // by writer
  };
  // Another thread holds the send lock until released.
  std::promise<void> taken, release;
  std::thread holder;
  const std::vector<Case> cases = {
      {"session locked", [] { rhc::set_wallet_unlocked(false); }, {"crypto", "Unlock the wallet first"}},
      {"another send running",
       [&] {
         // Undoes the previous case's lock; otherwise the refusal would come from the session and
         // not from the running send.
         rhc::set_wallet_unlocked(true);
         holder = std::thread([&] {
           auto g = rhc::begin_send();
           taken.set_value();
           release.get_future().wait();
         });
         // Waits until the other thread really has the lock, so the writes cannot get in before
         // it.
         taken.get_future().wait();
       },
       {"crypto", "Another wallet transaction is in progress. Wait for its result."}},
  };
  for (const auto& c : cases) {
    c.setup();
    for (size_t i = 0; i < writers().size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + ", " + writers()[i].name);
      // EXPECT, not ASSERT: returning early would destroy a thread that is still joinable and end
      // the whole program.
      EXPECT_EQ(write(writers()[i]), c.want[i]);
    }
  }
  // Must come before the join, since the holder waits for it.
  release.set_value();
  holder.join();
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
  // No nonce was even asked for, so the refusal comes before the sequence reaches the node for
  // one.
  EXPECT_EQ(node.calls("eth_getTransactionCount"), 0u);
  EXPECT_FALSE(std::filesystem::exists(rhc::journal_path()));
}

// A broadcast whose journal write failed is kept in memory: until its receipt, neither path sends
// again, whichever path made it.
TEST_F(WritePaths, AnUnrecordedBroadcastOfOneHoldsBoth) {
  const std::vector<Writer> all = writers();
  for (size_t first = 0; first < all.size(); ++first) {
    SCOPED_TRACE(std::string("first: ") + all[first].name);
    std::filesystem::remove_all(rhc::journal_path());
    receipt(false);
    std::string hash;
    // The handler holds this and `hash` by reference, so it is good for one round only; the next
    // round installs its own before writing.
    bool block = true;
    // The journal becomes unwritable between the first broadcast and its record.
    node.handle("eth_sendRawTransaction", [&](const json& p) {
      std::string h = rhc::hex_0x(core::keccak256(*rhc::parse_hex_bytes(p[0].get<std::string>())));
      if (std::exchange(block, false)) {
        // A directory with something in it now stands where the journal file belongs, so the
        // record cannot be written there.
        std::filesystem::create_directories(rhc::journal_path() / "blocked");
        hash = h;
      }
      return json(h);
    });
    const std::string out = write(all[first]);
    // The name service reports only "io", while the economy's text carries the hash.
    EXPECT_EQ(out, first == 0 ? "io" : "sent as " + hash + ", but not recorded");
    // With the path free again, the refusals below can only come from what is kept in memory.
    std::filesystem::remove_all(rhc::journal_path());
    ASSERT_EQ(node.calls("eth_sendRawTransaction"), 1u);

    // Indexed by the writer now refused, not by the one that sent: the economy names the pending
    // hash even when the name service broadcast it.
    const std::vector<std::string> held = {"rpc quiet",
                                           "Transaction " + hash +
                                               " is still pending. Check its receipt before sending again."};
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(write(all[i]), held[i]) << all[i].name;
    EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);

    // Its receipt arrives: the next write records it and goes out.
    receipt(true);
    const std::string next = write(all[1 - first]);
    EXPECT_EQ(next.rfind("sent 0x", 0), 0u) << next;
    auto j = rhc::journal_load();
    // The held transaction is recorded first, then the new one.
    ASSERT_TRUE(j && j->size() == 2);
    EXPECT_EQ((*j)[0].hash, hash);
    EXPECT_EQ((*j)[0].status, "confirmed");
    // Resets the node's call counts, so the next round again expects exactly one broadcast.
    node.clear_journal();
  }
}

}  // namespace write_paths
