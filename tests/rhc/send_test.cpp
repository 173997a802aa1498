/*
 * Checks the path of an outgoing transaction: the send guard, the nonce, fee and gas questions to
 * the node, signing, broadcast, the journal record and the wait for a receipt. The helper send()
 * takes the guard with begin_send and passes it to send_transaction, as any sender must. Tests
 * shape the outcome by changing what the fake node answers, then compare the raw transaction it
 * received with the journal. Several of them send more than once, because a transaction left
 * pending must hold back the next one from the same address.
 */
#include <gtest/gtest.h>

#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/calls.h"
#include "rhc/rlp.h"
#include "rhc/send.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {

constexpr uint64_t kChain = 46630;

// The unlocked state is process-wide, so TearDown locks the wallet again. The endpoints let the
// functions that take only a chain id, such as ensure_no_pending, reach the same node as the
// client.
class Send : public ::testing::Test {
 protected:
  void SetUp() override {
    set_wallet_unlocked(true);
    node.result("eth_getTransactionCount", "0x3");
    node.result("eth_gasPrice", "0x3b9aca00");
    node.result("eth_estimateGas", "0x5208");
    // Answers as a node does, with the Keccak hash of the raw bytes, so the hash belongs to the
    // transaction that was really sent.
    node.handle("eth_sendRawTransaction", [](const json& p) {
      return json(hex_0x(keccak256(parse_hex_bytes(p[0].get<std::string>()).value())));
    });
    receipt_after(0, "0x1");
  }
  void TearDown() override { set_wallet_unlocked(false); }

  // The node has no receipt for the first `misses` asks, then one with this status.
  void receipt_after(int misses, std::optional<std::string> status) {
    // Restarts the count, so the misses are counted from this call on, even in the middle of a
    // test.
    asked = 0;
    node.handle("eth_getTransactionReceipt", [this, misses, status](const json&) {
      // With misses = 2 the first two asks get null and the third gets the receipt. An empty
      // status means that no receipt ever comes.
      if (asked++ < misses || !status) return json(nullptr);
      return json{{"status", *status}, {"blockNumber", "0x1"}};
    });
  }
  std::expected<SendOutcome, WalletError> send(SendSettings s = fast()) {
    // The guard lives until send_transaction has returned. A refusal by begin_send is handed on as
    // if the send itself had failed.
    auto g = begin_send();
    if (!g) return std::unexpected(g.error());
    return send_transaction(*g, client, signer, req, s);
  }
  static SendSettings fast() {
    SendSettings s;
    // Keeps the receipt polling short; a send without a receipt asks 80 times.
    s.receipt_interval_ms = 1;
    return s;
  }
  // The fields of the last raw transaction the node received.
  RlpItem last_raw() {
    auto raw = parse_hex_bytes(node.params("eth_sendRawTransaction").back()[0].get<std::string>()).value();
    EXPECT_EQ(raw[0], 0x02);
    // The leading 0x02 is the type byte of an EIP-1559 transaction and stands outside the RLP
    // list, so it is skipped before decoding.
    return rlp_decode(std::span(raw).subspan(1)).value();
  }
  static uint64_t num(const RlpItem& i) {
    // RLP integers are big-endian without leading zeros, and zero is an empty string, for which
    // the loop does not run and 0 is returned.
    uint64_t v = 0;
    for (uint8_t b : i.bytes) v = v << 8 | b;
    return v;
  }
  std::string from() { return hex_0x(signer.address()); }

  testkit::TempDataDir dir;
  testkit::FakeRpcNode node;
  testkit::ChainEndpoints endpoints{dir.base(), node.url()};
  RpcClient client = rpc_client_new(node.url(), 4);
  DeviceSigner signer = random_signer();
  SendRequest req{kChain, parse_address("0x70997970c51812dc3a010c7d01b50e0d17dc79c8"), 12345, Bytes{0xa9, 0x05}};
  std::atomic<int> asked{0};
};

}  // namespace

TEST_F(Send, SequenceSignsSendsRecordsAndWaitsForTheReceipt) {
  receipt_after(2, "0x1");
  auto out = send();
  ASSERT_TRUE(out) << wallet_error_text(out.error());
  EXPECT_EQ(out->status, "confirmed");
  EXPECT_EQ(node.calls("eth_getTransactionReceipt"), 3u);
  EXPECT_EQ(node.params("eth_getTransactionCount").back(), json::array({from(), "pending"}));
  EXPECT_EQ(node.params("eth_estimateGas").back(),
            json::parse(R"([{"data":"0xa905","from":")" + from() +
                        R"(","to":"0x70997970c51812dc3a010c7d01b50e0d17dc79c8","value":"0x3039"}])"));
  auto tx = last_raw();
  // The items follow the EIP-1559 order: chain id, nonce, priority fee, fee cap, gas limit,
  // recipient, value. The cap is three times the gas price of 1e9, and the limit is the estimate
  // plus 30 percent: 21000 * 1.3 = 27300.
  EXPECT_EQ(num(tx.items[0]), kChain);
  EXPECT_EQ(num(tx.items[1]), 3u);
  EXPECT_EQ(num(tx.items[2]), 1'000'000u);
  EXPECT_EQ(num(tx.items[3]), 3'000'000'000u);
  EXPECT_EQ(num(tx.items[4]), 27300u);
  EXPECT_EQ(num(tx.items[6]), 12345u);
  EXPECT_EQ(journal_load().value(), (std::vector<Transaction>{{out->hash, kChain, from(), "confirmed"}}));
}

TEST_F(Send, RevertedAndFallbacks) {
  receipt_after(0, "0x0");
  node.error("eth_gasPrice", {{"message", "down"}});
  node.error("eth_estimateGas", {{"message", "execution reverted"}});
  // The default settings carry no fallback estimate, so a failed estimate ends the send before
  // anything is signed out to the node.
  auto refused = send();
  ASSERT_FALSE(refused);
  EXPECT_EQ(wallet_error_text(refused.error()), "rpc");
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);

  SendSettings s = fast();
  // The fallback gives 50000 * 1.3 = 65000, which is below the minimum, so 70000 is used. A
  // reverted receipt is still a successful outcome, because the transaction was sent and mined.
  s.fallback_estimate = 50000;
  s.min_gas_limit = 70000;
  auto out = send(s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, "reverted");
  auto tx = last_raw();
  EXPECT_EQ(num(tx.items[3]), 300'000'000u) << "fee cap without a gas price";
  EXPECT_EQ(num(tx.items[4]), 70000u) << "the sender's lowest limit";
  EXPECT_EQ(journal_load().value().back().status, "reverted");
}

// A sender that refuses reverting estimates gets no fallback for an estimate that says the call
// reverts or cannot be paid for, only for one the node could not make.
TEST_F(Send, RefusedEstimatesSendNothingEvenWithAFallback) {
  SendSettings s = fast();
  s.fallback_estimate = 50000;
  s.refuse_reverting_estimate = true;
  // Standard ABI revert data for Error(string): the selector, the offset 0x20, a length of 4, then
  // four bytes padded to a full word. It is tried bare and inside a longer message, so the data
  // must be recognised anywhere in the text.
  const std::string error_data =
      "0x08c379a0" + std::string(62, '0') + "20" + std::string(63, '0') + "4" + "54494e59" + std::string(56, '0');
  for (const std::string& message : {std::string("execution reverted"), std::string("execution reverted: TINY"),
                                     error_data, "node said " + error_data,
                                     std::string("insufficient funds for gas * price + value")}) {
    SCOPED_TRACE(message);
    node.error("eth_estimateGas", {{"message", message}});
    auto no = send(s);
    ASSERT_FALSE(no);
    EXPECT_EQ(wallet_error_text(no.error()), "rpc");
  }
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
  EXPECT_FALSE(std::filesystem::exists(journal_path()));
  // This message says nothing about the call itself, so the fallback may be used despite the
  // strict setting.
  node.error("eth_estimateGas", {{"message", "header not found"}});
  auto out = send(s);
  ASSERT_TRUE(out);
  EXPECT_EQ(num(last_raw().items[4]), 65000u) << "the fallback x 1.3";
}

TEST_F(Send, RefusedBroadcastRecordsNothing) {
  node.error("eth_sendRawTransaction", {{"message", "insufficient funds"}});
  auto out = send();
  ASSERT_FALSE(out);
  EXPECT_EQ(wallet_error_text(out.error()), "rpc");
  // A record here would hold back the next send for a transaction that the node never took.
  EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

TEST_F(Send, NoReceiptLeavesItPendingAndHoldsTheNextSend) {
  receipt_after(0, std::nullopt);
  // Running out of asks is not an error: the send succeeded, and its outcome and journal record
  // both say "pending".
  auto out = send();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, "pending");
  EXPECT_EQ(node.calls("eth_getTransactionReceipt"), 80u);
  EXPECT_EQ(journal_load().value().back().status, "pending");

  auto again = send();
  ASSERT_FALSE(again);
  EXPECT_EQ(wallet_error_text(again.error()),
            "Transaction " + out->hash + " is still pending. Check its receipt before sending again.");
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);

  receipt_after(0, "0x1");  // the receipt turns up: the check settles the record and lets the send go
  // The next nonce makes the third send a different transaction, so it gets a record of its own
  // beside the settled one.
  node.result("eth_getTransactionCount", "0x4");
  auto third = send();
  ASSERT_TRUE(third);
  auto all = journal_load().value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, "confirmed");
  EXPECT_EQ(transaction_status(kChain, out->hash)["tx_status"], "confirmed");
}

// When the journal cannot be written after the broadcast, the answer names the hash and the send
// guard still holds further sends from the address until the receipt is in.
TEST_F(Send, BroadcastButNotRecordedStillGuardsTheAddress) {
  ::setenv("LOCALAPPDATA", "/proc/self", 1);  // reads as "no journal", cannot be written
  receipt_after(0, std::nullopt);
  auto out = send();
  ASSERT_FALSE(out);
  std::string text = wallet_error_text(out.error());
  ASSERT_EQ(node.calls("eth_sendRawTransaction"), 1u);
  // With no journal to read, the expected hash is worked out from the bytes the node received.
  auto raw = parse_hex_bytes(node.params("eth_sendRawTransaction")[0][0].get<std::string>()).value();
  std::string hash = hex_0x(keccak256(raw));
  EXPECT_EQ(text, "sent as " + hash + ", but not recorded");

  // The journal cannot supply the pending transaction here, so the guard has to know it from the
  // running process.
  auto again = send();
  ASSERT_FALSE(again);
  EXPECT_EQ(wallet_error_text(again.error()),
            "Transaction " + hash + " is still pending. Check its receipt before sending again.");
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u) << "no second payment";

  receipt_after(0, "0x1");
  EXPECT_TRUE(ensure_no_pending(from(), kChain)) << "settled by its receipt";
  EXPECT_TRUE(ensure_no_pending(from(), 1)) << "other chains were never held";
}

TEST_F(Send, ConfirmedButNotRecordedNamesTheHash) {
  // The pending record is written, then the journal becomes unwritable before the receipt.
  receipt_after(0, std::nullopt);
  node.handle("eth_getTransactionReceipt", [this](const json&) {
    // Runs while the send is asking for its receipt, after the pending record was written. The
    // file has to go first, since a folder cannot be created where a file stands.
    std::filesystem::remove(journal_path());
    std::filesystem::create_directories(journal_path() / "x");  // the file is now a folder
    return json{{"status", "0x1"}};
  });
  auto out = send();
  // The transaction is confirmed on chain, yet the send reports an error, so the text has to carry
  // the hash for the user to look it up.
  ASSERT_FALSE(out);
  EXPECT_TRUE(wallet_error_text(out.error()).starts_with("sent as 0x"));
  EXPECT_TRUE(wallet_error_text(out.error()).ends_with(", but not recorded"));
}
