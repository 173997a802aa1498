// End to end against a real local chain node: the full send sequence with a DeviceSigner from a
// funded dev key, the guard against a second send, and the journal on disk.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kit/anvil.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/calls.h"
#include "rhc/send.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {

constexpr uint64_t kChain = 46630;

class OnAnvil : public ::testing::Test {
 protected:
  void SetUp() override {
    set_wallet_unlocked(true);
  }
  void TearDown() override { set_wallet_unlocked(false); }

  DeviceSigner dev_signer() {
    auto key = parse_hex_bytes(anvil.keys().at(0)).value();
    auto s = DeviceSigner::from_secret(std::span<const uint8_t, 32>(key.data(), 32)).value();
    core::wipe(key);
    return s;
  }
  void automine(bool on) { ASSERT_TRUE(rpc_call(client, "evm_setAutomine", json::array({on}))); }
  void mine() { ASSERT_TRUE(rpc_call(client, "evm_mine", json::array())); }
  std::expected<SendOutcome, WalletError> send(const DeviceSigner& s, const SendRequest& r, SendSettings set = {}) {
    auto g = begin_send();
    if (!g) return std::unexpected(g.error());
    return send_transaction(*g, client, s, r, set);
  }

  testkit::TempDataDir dir;
  testkit::Anvil anvil{kChain};
  testkit::ChainEndpoints endpoints{dir.base(), anvil.url()};
  RpcClient client = rpc_client_new(anvil.url(), 12);
  Address recipient = random_signer().address();
};

}  // namespace

TEST_F(OnAnvil, TransferIsSentConfirmedAndJournaled) {
  auto signer = dev_signer();
  ASSERT_EQ(checksum_address(signer.address()), "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266");
  const core::u128 value = core::u128{1'500'000'000'000'000'000ull};
  auto out = send(signer, {kChain, recipient, value, {}});
  ASSERT_TRUE(out) << wallet_error_text(out.error());
  EXPECT_EQ(out->status, "confirmed");
  ASSERT_TRUE(out->receipt);
  EXPECT_EQ((*out->receipt)["status"], "0x1");
  EXPECT_EQ(eth_getBalance(client, hex_0x(recipient)).value(), value);

  EXPECT_EQ(testkit::slurp(journal_path()), R"([{"hash":")" + out->hash + R"(","chain_id":46630,"from":")" +
                                                hex_0x(signer.address()) + R"(","status":"confirmed"}])");
  EXPECT_EQ(transaction_status(kChain, out->hash)["tx_status"], "confirmed");

  // A contract creation (init code that returns an empty runtime) goes the same way.
  auto create = send(signer, {kChain, std::nullopt, 0, parse_hex_bytes("0x60006000f3").value()});
  ASSERT_TRUE(create) << wallet_error_text(create.error());
  EXPECT_EQ(create->status, "confirmed");
  EXPECT_TRUE((*create->receipt)["contractAddress"].is_string());
  EXPECT_EQ(eth_getTransactionCount(client, hex_0x(signer.address())).value(), 2u);
}

TEST_F(OnAnvil, SecondSendIsRefusedWhileTheFirstIsPending) {
  auto signer = dev_signer();
  automine(false);

  // The first send waits for its receipt while it holds the guard.
  auto first = std::async(std::launch::async, [&] { return send(signer, {kChain, recipient, 1, {}}); });
  // Ready once the broadcast is in the journal as pending.
  for (int i = 0; i < 2000; ++i) {
    auto latest = journal_latest(hex_0x(signer.address()), kChain);
    if (latest && *latest) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(journal_latest(hex_0x(signer.address()), kChain).value());
  auto during = begin_send();
  ASSERT_FALSE(during);
  EXPECT_EQ(wallet_error_text(during.error()), "Another wallet transaction is in progress. Wait for its result.");
  mine();
  auto out = first.get();
  ASSERT_TRUE(out) << wallet_error_text(out.error());
  EXPECT_EQ(out->status, "confirmed");

  // A send whose receipt does not come in time stays pending and holds the next one.
  SendSettings quick;
  quick.receipt_attempts = 2;
  quick.receipt_interval_ms = 10;
  auto pending = send(signer, {kChain, recipient, 2, {}}, quick);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->status, "pending");
  auto refused = send(signer, {kChain, recipient, 3, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(wallet_error_text(refused.error()),
            "Transaction " + pending->hash + " is still pending. Check its receipt before sending again.");

  mine();
  automine(true);
  auto third = send(signer, {kChain, recipient, 3, {}});
  ASSERT_TRUE(third) << wallet_error_text(third.error());
  EXPECT_EQ(third->status, "confirmed");
  EXPECT_EQ(eth_getBalance(client, hex_0x(recipient)).value(), 6u);

  auto all = journal_load().value();
  ASSERT_EQ(all.size(), 3u);
  for (auto& t : all) EXPECT_EQ(t.status, "confirmed") << t.hash;
}
