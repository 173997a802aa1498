// The worker's request dispatch, key creation and import, against a fake chain node and a fake
// explorer on loopback.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "rhc/address.h"
#include "rhc/amount_text.h"
#include "rhc/rlp.h"
#include "rhc/send.h"
#include "wallet/dispatch.h"
#include "wallet/keys.h"
#include "wallet/net.h"
#include "wallet/send.h"
#include "wallet/session.h"
#include "wallet/vault.h"
#include "wallet_fixture.h"

using namespace ombrix;
using core::json;
using namespace wallet::req;

namespace {

constexpr const char* kRegistry = "0x00000000000000000000000000000000000e6157";
constexpr const char* kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kAbandonAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";
constexpr const char* kAbandonKey = "1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727";

std::string word(const std::string& hex40) { return std::string(24, '0') + hex40; }

class Dispatch : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    wallet::set_session_unlocked(false);
    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    overrides.emplace(data.base(), std::map<std::string, std::string>{{"rpc.4663", node.url()},
                                                                      {"rpc.46630", node.url()},
                                                                      {"explorer.4663", explorer.url()},
                                                                      {"explorer.46630", explorer.url()},
                                                                      {"qns.registry.46630", kRegistry}});
    node.result("eth_getBalance", "0x0");
    node.result("eth_getTransactionCount", "0x0");
    // The registry knows "alice.hood"; every other call answers one zero word.
    node.handle("eth_call", [](const json& params) -> json {
      const json& call = params.at(0);
      if (call.value("to", "") == kRegistry) {
        std::string data = call.value("data", "");
        bool alice = data.find("616c6963652e686f6f64") != std::string::npos;  // "alice.hood"
        return "0x" + std::string(64, '0') + word(alice ? "00000000000000000000000000000000000a11ce" : std::string(40, '0'));
      }
      return "0x" + std::string(64, '0');
    });
    wallet::set_name_registry([] { return rhc::parse_address(kRegistry); });
    ctx.emplace(wallet::new_wallet_ctx());
  }
  void TearDown() override {
    wallet::set_name_registry(nullptr);
    ctx.reset();
    overrides.reset();
    core::clear_test_clock();
    wallet::set_session_unlocked(false);
    WalletDir::TearDown();
  }
  // A send without a chain stands for one reviewed on the network market.json names now.
  std::expected<json, wallet::WalletError> run(wallet::WalletRequest r) {
    if (auto* s = std::get_if<Send>(&r); s && s->chain_id == 0) s->chain_id = wallet::load_wallet_market().chain_id;
    return wallet::wallet_dispatch(*ctx, r);
  }
  std::string err(wallet::WalletRequest r) {
    auto x = run(std::move(r));
    return x ? "(ok)" : wallet::wallet_error_text(x.error());
  }
  // The replaced vaults kept in the data folder.
  std::vector<std::string> kept_vaults() const {
    std::vector<std::string> out;
    for (const auto& n : names())
      if (n.starts_with("wallet.vault.replaced-")) out.push_back(n);
    return out;
  }
  json ok(wallet::WalletRequest r) {
    auto x = run(std::move(r));
    EXPECT_TRUE(x) << (x ? "" : wallet::wallet_error_text(x.error()));
    return x ? *x : json();
  }

  testkit::FakeRpcNode node;
  testkit::FakeHttp explorer;
  std::optional<testkit::EndpointOverrides> overrides;
  std::optional<wallet::WalletCtx> ctx;
};

}  // namespace

TEST_F(Dispatch, GuardsComeBeforeEverything) {
  // Locked and no wallet: the session text, not the missing wallet.
  for (wallet::WalletRequest r : {wallet::WalletRequest{Send{"eth", "0x1", "1"}}, wallet::WalletRequest{RevealSeed{}},
                                  wallet::WalletRequest{ExportKey{}}, wallet::WalletRequest{Exec{}}})
    EXPECT_EQ(err(r), "Unlock the wallet first");
  wallet::set_session_unlocked(true);
  EXPECT_EQ(err(ExportKey{}), "No wallet on this PC");
  EXPECT_EQ(err(LoginContinue{}), "No wallet on this PC");
  put("wallet.vault", "garbage");
  EXPECT_EQ(err(ExportKey{}), std::string(wallet::kStorageMessage));
  EXPECT_EQ(err(LoginContinue{}), std::string(wallet::kStorageMessage));
  auto six = ok(Refresh{});
  EXPECT_EQ(six.size(), 6u);
  EXPECT_EQ(six["ok"], false);
  EXPECT_EQ(six["error"], "Wallet storage could not be opened. Restore access to the encrypted wallet; no new key was created.");
  // Creating or importing over it fails and writes nothing.
  EXPECT_EQ(err(LoginCreate{}), std::string(wallet::kStorageMessage));
  EXPECT_EQ(err(Import{kAbandon}), std::string(wallet::kStorageMessage));
  EXPECT_EQ(get("wallet.vault"), "garbage");
  EXPECT_FALSE(wallet::session_unlocked());
}

TEST_F(Dispatch, ImportTable) {
  struct Case {
    std::string secret;
    std::string want;  // an error text, or "address:<checksum>"
  };
  std::string spaced = std::string(kAbandon);
  for (size_t p = spaced.find(' '); p != std::string::npos; p = spaced.find(' ', p + 3)) spaced.replace(p, 1, " \t\n");
  const std::string fifteen = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                              "abandon abandon abandon address";
  const Case cases[] = {
      {kAbandon, std::string("address:") + kAbandonAddress},
      {"  " + spaced + "\n", std::string("address:") + kAbandonAddress},
      {kAbandonKey, std::string("address:") + kAbandonAddress},
      {std::string("0x") + kAbandonKey, std::string("address:") + kAbandonAddress},
      {std::string("0x0x0X") + kAbandonKey, std::string("address:") + kAbandonAddress},
      {std::string("0X") + "1AB42CC412B618BDEA3A599E3C9BAE199EBF030895B039E9DB1E30DAFB12B727", std::string("address:") + kAbandonAddress},
      {"", "paste a key or seed"},
      {" \t\n", "paste a key or seed"},
      {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "bad seed phrase"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", "bad seed phrase"},
      {fifteen, "bad key"},
      {std::string(kAbandonKey).substr(0, 62), "key must be 32 bytes"},
      {std::string(kAbandonKey) + "00", "key must be 32 bytes"},
      {std::string(kAbandonKey).substr(0, 63), "bad key"},
      {std::string(64, '0'), "bad key"},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "bad key"},
      {std::string(kAbandonKey).substr(0, 32) + " " + std::string(kAbandonKey).substr(32), "bad key"},
      {"0xzz" + std::string(kAbandonKey).substr(2), "bad key"},
  };
  for (const auto& c : cases) {
    auto r = wallet::parse_import_secret(c.secret);
    std::string got;
    if (r) {
      auto s = wallet::signer_from_secret(std::span<const uint8_t>(r->key.data(), 32));
      got = "address:" + rhc::checksum_address(s->address());
    } else {
      got = r.error();
    }
    EXPECT_EQ(got, c.want) << "'" << c.secret << "'";
  }
}

TEST_F(Dispatch, ImportStoresNormalisedPhraseAndRevealsIt) {
  json snap = ok(Import{"  " + std::string(kAbandon) + "  "});
  EXPECT_EQ(snap["address"], kAbandonAddress);
  EXPECT_EQ(snap["logged_in"], true);
  EXPECT_EQ(snap["needs_pin"], true);
  EXPECT_EQ(snap["has_seed"], true);
  EXPECT_EQ(ok(RevealSeed{})["seed"], kAbandon);
  json exported = ok(ExportKey{});
  EXPECT_EQ(exported["hex_key"], std::string("0x") + kAbandonKey);
  EXPECT_EQ(exported["address"], kAbandonAddress);
  // A hex import keeps no phrase.
  ok(Import{exported["hex_key"].get<std::string>()});
  EXPECT_EQ(err(RevealSeed{}), "No seed on this PC; export the key instead");
  EXPECT_EQ(ok(ExportKey{})["hex_key"], std::string("0x") + kAbandonKey);
  EXPECT_EQ(ok(Refresh{})["has_seed"], false);
}

TEST_F(Dispatch, FailedImportLeavesTheSessionLockedAndTheWalletAndPasscode) {
  ok(Import{kAbandon});
  ok(PasscodeSet{"1234", "1234"});
  EXPECT_TRUE(wallet::session_unlocked());
  EXPECT_EQ(err(Import{"bad"}), "bad key");
  EXPECT_FALSE(wallet::session_unlocked());
  EXPECT_TRUE(wallet::passcode_exists());
  EXPECT_EQ(ok(PasscodeSubmit{"1234"})["address"], kAbandonAddress);
  // A successful import clears the passcode and opens the session.
  ok(Import{std::string("0x") + std::string(63, '0') + "1"});
  EXPECT_FALSE(wallet::passcode_exists());
  EXPECT_TRUE(wallet::session_unlocked());
}

TEST_F(Dispatch, CreatedWalletPhraseIsValidAndReimports) {
  ok(Import{kAbandon});
  ok(PasscodeSet{"1234", "1234"});
  json created = ok(LoginCreate{});
  EXPECT_EQ(created["created"], true);
  const std::string phrase = created["seed"];
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);
  EXPECT_NE(created["address"], kAbandonAddress);
  EXPECT_FALSE(wallet::passcode_exists());
  EXPECT_EQ(created["needs_pin"], true);
  EXPECT_EQ(created["logged_in"], true);
  const std::string address = created["address"];
  EXPECT_EQ(ok(Import{phrase})["address"], address);
  EXPECT_EQ(ok(RevealSeed{})["seed"], phrase);
}

TEST_F(Dispatch, ALockedWalletIsReplacedOnlyWithItsPasscode) {
  ok(Import{kAbandon});
  ok(PasscodeSet{"1234", "1234"});
  ok(Lock{});
  const std::string sealed = get("wallet.vault");
  const std::string other = std::string("0x") + std::string(63, '0') + "1";
  const std::string needs(wallet::kReplaceNeedsPasscode);
  struct Case {
    wallet::WalletRequest request;
    std::string text;
  };
  const Case refused[] = {
      {LoginCreate{}, needs},
      {LoginCreate{"9999"}, "Wrong passcode"},
      {Import{other}, needs},
      {Import{other, "0000"}, "Wrong passcode"},
      {LoginRestore{other}, needs},
      {LoginRestore{other, "12a4"}, "Wrong passcode"},
      {LoginRestore{"legal winner thank year wave sausage worth useful legal winner thank yellow"}, needs},
      {LoginRestore{"not a key", "1234"}, "bad key"},  // the text is read before the passcode
  };
  for (const auto& c : refused) {
    EXPECT_EQ(err(c.request), c.text) << c.request.index();
    EXPECT_EQ(get("wallet.vault"), sealed);
    EXPECT_TRUE(wallet::passcode_exists());
    EXPECT_FALSE(wallet::session_unlocked());
  }
  EXPECT_EQ(kept_vaults(), std::vector<std::string>{});

  // With the passcode the new wallet goes in, and the old vault stays beside it and opens.
  json created = ok(LoginCreate{"1234"});
  EXPECT_NE(created["address"], kAbandonAddress);
  EXPECT_EQ(created["logged_in"], true);
  EXPECT_FALSE(wallet::passcode_exists());
  auto kept = kept_vaults();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(get(kept[0]), sealed);
  auto old = wallet::read_vault_file(file(kept[0]));
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->seed, kAbandon);
}

TEST_F(Dispatch, WrongPasscodesOfAReplaceCountLikeFailedUnlocks) {
  ok(Import{kAbandon});
  ok(PasscodeSet{"1234", "1234"});
  ok(Lock{});
  const std::string other = std::string("0x") + std::string(63, '0') + "1";
  for (wallet::WalletRequest r : {wallet::WalletRequest{LoginCreate{"1111"}}, wallet::WalletRequest{Import{other, "2222"}},
                                  wallet::WalletRequest{LoginRestore{other, "3333"}}, wallet::WalletRequest{PasscodeSubmit{"4444"}}})
    EXPECT_EQ(err(r), "Wrong passcode");
  // The fifth wrong one starts the lockout, which holds for the right passcode too, in both ways in.
  EXPECT_EQ(err(LoginCreate{"5555"}), "Wrong passcode");
  EXPECT_TRUE(err(LoginCreate{"1234"}).starts_with("Too many attempts. Try again in "));
  EXPECT_TRUE(err(PasscodeSubmit{"1234"}).starts_with("Too many attempts. Try again in "));
  EXPECT_EQ(wallet::device_address(), kAbandonAddress);
  // The lockout ends after its time. A right passcode clears the count: four wrong ones before it
  // and four after start no lockout.
  core::set_test_clock_ms(core::unix_millis() + wallet::kLockoutSecs * 1000);
  for (const char* code : {"1111", "2222", "3333", "4444"}) EXPECT_EQ(err(LoginCreate{code}), "Wrong passcode");
  ok(PasscodeSubmit{"1234"});
  ok(Lock{});
  for (const char* code : {"1111", "2222", "3333", "4444"}) EXPECT_EQ(err(Import{other, code}), "Wrong passcode");
  EXPECT_EQ(ok(PasscodeSubmit{"1234"})["address"], kAbandonAddress);
}

TEST_F(Dispatch, RestoringTheWalletAlreadyHereNeedsNoPasscode) {
  // A forgotten passcode: the device's own phrase or key goes in while locked, and the passcode goes.
  ok(Import{kAbandon});
  ok(PasscodeSet{"1234", "1234"});
  ok(Lock{});
  json restored = ok(LoginRestore{kAbandonKey});
  EXPECT_EQ(restored["address"], kAbandonAddress);
  EXPECT_EQ(restored["logged_in"], true);
  EXPECT_FALSE(wallet::passcode_exists());
  // The key alone carries no phrase: the vault with the phrase is kept.
  auto kept = kept_vaults();
  ASSERT_EQ(kept.size(), 1u);
  auto old = wallet::read_vault_file(file(kept[0]));
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->seed, kAbandon);
  // Unlocked, or without a passcode, nothing is asked.
  EXPECT_EQ(ok(Import{std::string("0x") + std::string(63, '0') + "1"})["logged_in"], true);
  ok(Lock{});
  EXPECT_EQ(ok(Import{kAbandon})["address"], kAbandonAddress);
}

TEST_F(Dispatch, LoginContinueAndLocks) {
  ok(Import{kAbandon});
  ok(Lock{});
  EXPECT_FALSE(wallet::session_unlocked());
  EXPECT_EQ(ok(LoginContinue{})["logged_in"], true);
  ok(PasscodeSet{"1234", "1234"});
  ok(Logout{});
  EXPECT_EQ(err(LoginContinue{}), "Enter your passcode to unlock");
  EXPECT_FALSE(wallet::session_unlocked());
  json st = ok(LoginStatus{});
  EXPECT_EQ(st["logged_in"], false);
  EXPECT_EQ(st["has_pin"], true);
  EXPECT_FALSE(st.contains("assets"));
  EXPECT_TRUE(ok(Refresh{}).contains("assets"));  // the refresh is not guarded
}

TEST_F(Dispatch, SetNetWritesOnlyNet) {
  struct Case {
    const char* text;
    const char* net;
  };
  const Case cases[] = {{" MainNet ", "mainnet"}, {"main", "testnet"}, {"mainnets", "testnet"}, {"", "testnet"},
                        {"MAINNET", "mainnet"}};
  for (const auto& c : cases) {
    std::filesystem::remove(file("market.json"));
    json snap = ok(SetNet{c.text});
    EXPECT_EQ(get("market.json"), std::string("{\n  \"net\": \"") + c.net + "\"\n}") << c.text;
    EXPECT_EQ(snap["net"], c.net);
    EXPECT_EQ(snap["chain_id"], std::string(c.net) == "mainnet" ? 4663 : 46630);
  }
  put("market.json", R"({"qusd":"0xQ","net":"testnet","loop":"","deep":{"z":1,"a":2}})");
  ok(SetNet{"mainnet"});
  EXPECT_EQ(json::parse(get("market.json")), json::parse(R"({"deep":{"a":2,"z":1},"loop":"","net":"mainnet","qusd":"0xQ"})"));
  EXPECT_EQ(ctx->chain_id, 4663u);
}

// A name is sent to the address the review showed for it, and only while the registry still
// gives that address; the registry is the one this device knows, on the wallet's own network.
TEST_F(Dispatch, NameSendsGoToTheReviewedAddressOnly) {
  ok(Import{kAbandon});
  node.result("eth_getBalance", "0xde0b6b3a7640000");
  node.result("eth_gasPrice", "0x1");
  node.result("eth_estimateGas", "0x5208");
  const std::string hash = "0x" + std::string(63, '0') + "7";
  node.result("eth_sendRawTransaction", hash);
  node.result("eth_getTransactionReceipt", json{{"status", "0x1"}});
  const std::string alice = "0x00000000000000000000000000000000000A11cE";
  const std::string mallory = "0x000000000000000000000000000000000BADBAD0";

  // The review's lookup, with the amount as the wallet reads it.
  json review = ok(Resolve{"alice", "eth", "0.5"});
  EXPECT_EQ(review["resolved"], alice);
  EXPECT_EQ(review["amount"], "0.5 ETH");
  EXPECT_EQ(review["recipient"], alice + " (alice.hood)");
  EXPECT_EQ(err(Resolve{"alice", "eth", "0,5"}), rhc::kDecimalComma);

  struct Case {
    Send send;
    const char* text;
  } refused[] = {
      {{"eth", "alice.hood", "0.1", mallory}, "The name now points elsewhere. Review again."},
      {{"eth", "alice.hood", "0.1", ""}, "Look the name up and review the send again."},
      {{"eth", "alice.hood", "0.1", "0x12"}, "Look the name up and review the send again."},
      {{"eth", "bob.hood", "0.1", alice}, "bob.hood is not on QNS"},
      {{"eth", "alice.hood", "0,5", alice}, rhc::kDecimalComma.data()},
  };
  for (const auto& c : refused) EXPECT_EQ(err(c.send), c.text) << c.send.to << " " << c.send.resolved;
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);

  // The reviewed address, still the registry's answer: signed to it, with the amount reviewed.
  ok(Send{"eth", "@Alice", "0.25", alice});
  auto raws = node.params("eth_sendRawTransaction");
  ASSERT_EQ(raws.size(), 1u);
  auto bytes = rhc::parse_hex_bytes(raws[0].at(0).get<std::string>());
  ASSERT_TRUE(bytes && bytes->size() > 1);
  auto tx = rhc::rlp_decode(std::span(*bytes).subspan(1));
  ASSERT_TRUE(tx && tx->items.size() == 12u);
  EXPECT_EQ(rhc::hex_0x(tx->items[5].bytes), core::ascii_lower(alice));
  EXPECT_EQ(rhc::hex_0x(tx->items[6].bytes), "0x03782dace9d90000");  // 0.25 ETH

  // Without a registry known for the network nothing resolves, and a name send is refused.
  wallet::set_name_registry([] { return std::optional<rhc::Address>(); });
  EXPECT_EQ(err(Resolve{"alice"}), wallet::kNoRegistry);
  EXPECT_EQ(err(Send{"eth", "alice.hood", "0.1", alice}), wallet::kNoRegistry);
  // The registry serves the testnet: on the mainnet no name resolves.
  wallet::set_name_registry([] { return rhc::parse_address(kRegistry); });
  ok(SetNet{"mainnet"});
  EXPECT_EQ(err(Resolve{"alice"}), wallet::kNoRegistry);
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);
}

TEST_F(Dispatch, ResolveNames) {
  json r = ok(Resolve{"  @@Alice "});
  EXPECT_EQ(r["resolved"], "0x00000000000000000000000000000000000A11cE");
  EXPECT_EQ(r["name"], "alice.hood");
  EXPECT_EQ(r["address"], "");
  EXPECT_EQ(ok(Resolve{"ALICE.Hood"})["name"], "alice.hood");
  EXPECT_EQ(err(Resolve{"bob"}), "bob.hood is not on QNS");
  EXPECT_EQ(err(Resolve{"   "}), "paste a 0x address or a .hood name");
  EXPECT_EQ(err(Resolve{"a"}), "paste a 0x address or a .hood name");
  EXPECT_EQ(err(Resolve{"al ice"}), "paste a 0x address or a .hood name");
  // One case, or the EIP-55 case; any other mixed case is a mistyped address, never a name.
  for (const char* good : {"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"})
    EXPECT_EQ(ok(Resolve{good})["resolved"], "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed") << good;
  for (const char* bad : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", "0x5AAEB6053f3e94c9b9a09f33669435e7ef1beaed"})
    EXPECT_EQ(err(Resolve{bad}), "paste a 0x address or a .hood name") << bad;
  json addr = ok(Resolve{" 0x000000000000000000000000000000000000dead "});
  EXPECT_EQ(addr["name"], "");
  EXPECT_EQ(addr["resolved"], "0x000000000000000000000000000000000000dEaD");
  // The display names, including texts the lookup refuses.
  EXPECT_EQ(wallet::qns_name("@@Bob-1"), "bob-1.hood");
  EXPECT_EQ(wallet::qns_name("x"), std::nullopt);
  EXPECT_EQ(wallet::qns_name("0xabc"), std::nullopt);
  EXPECT_EQ(ok(Resolve{"000000000000000000000000000000000000dEaD"})["resolved"], "0x000000000000000000000000000000000000dEaD");
  EXPECT_EQ(wallet::qns_name("bo b"), std::nullopt);
  // Only an ASCII label is a name: a blank, a line separator, a direction override, an invisible
  // character or a label past 63 characters never reaches a question or the registry.
  for (std::string bad : {std::string("Bo b.HOOD"), std::string("ali\u2028ce.hood"), std::string("\u202Eecila.hood"),
                          std::string("al\u200Bice.hood"), std::string(64, 'a') + ".hood", std::string(4000, 'a') + ".hood",
                          std::string(".hood"), std::string("0xab.hood"), std::string("a.hood")}) {
    EXPECT_EQ(wallet::qns_name(bad), std::nullopt) << bad;
    EXPECT_EQ(err(Resolve{bad}), "paste a 0x address or a .hood name") << bad;
  }
  EXPECT_EQ(wallet::qns_name(std::string(63, 'a') + ".HOOD"), std::string(63, 'a') + ".hood");
}

TEST_F(Dispatch, SendChecksBeforeAnythingIsSent) {
  ok(Import{kAbandon});
  node.result("eth_getBalance", "0x16345785d8a0000");  // 0.1 ETH
  struct Case {
    Send send;
    const char* text;
  };
  const std::string bob = "0x00000000000000000000000000000000000b0b0b";
  const Case cases[] = {
      {{"eth", "", "1"}, "paste a 0x address or a .hood name"},
      {{"eth", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", "0.01"}, "paste a 0x address or a .hood name"},  // checksum
      {{"eth", kAbandonAddress, "0.01"}, "that is this device"},
      {{"e th", bob, "1"}, "pick OMBRIX, QUSD, USDG, or ETH"},
      {{"btc", bob, "1"}, "pick OMBRIX, QUSD, USDG, or ETH"},
      {{"ETH", bob, "0.1"}, "not enough ETH for gas"},
      {{"eth", bob, "0.099975"}, "not enough ETH for gas"},  // balance - reserve exactly
      {{"usdg", bob, "1.0000001"}, "too many decimals"},
      {{"eth", bob, "1,2.5e1"}, rhc::kDecimalComma.data()},
      {{"eth", bob, "0.0"}, "enter an amount"},
      {{"qusd", bob, "1"}, "no $QUSD on this net"},
      {{"O", bob, "1"}, "no $OMBRIX on this net \u2014 deploy the market"},
      {{"usdg", bob, "1"}, "rpc"},  // the built-in testnet USDG is not set here
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.send), c.text) << c.send.asset << " " << c.send.to << " " << c.send.amt;
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
  // On the mainnet the testnet-only tokens are refused before the amount is read.
  ok(SetNet{"mainnet"});
  EXPECT_EQ(err(Send{"qusd", bob, "not a number"}), "$QUSD spend is testnet 46630 only");
  EXPECT_EQ(err(Send{"ombrix", bob, "-"}), "$OMBRIX spend is testnet 46630 only");
  EXPECT_EQ(err(Send{"eth", bob, "0.0995"}), "not enough ETH for gas");  // the mainnet reserve is 0.0005
}

TEST_F(Dispatch, SendLockAndPendingJournal) {
  ok(Import{kAbandon});
  node.result("eth_getBalance", "0xde0b6b3a7640000");
  node.result("eth_gasPrice", "0x0");
  node.error("eth_estimateGas", {{"code", -32000}, {"message", "no"}});
  const std::string hash = "0x" + std::string(63, '0') + "1";
  node.result("eth_sendRawTransaction", hash);
  node.result("eth_getTransactionReceipt", nullptr);
  core::set_test_clock_ms(core::unix_millis());  // the receipt wait moves the clock instead of sleeping
  const std::string bob = "0x00000000000000000000000000000000000b0b0b";
  // No receipt in time: a success with the hash, the journal keeps it pending.
  json snap = ok(Send{"eth", bob, "0.5"});
  EXPECT_EQ(snap["tx"], hash);
  EXPECT_EQ(snap["tx_status"], "pending");
  EXPECT_EQ(ctx->tx, hash);
  // The next send on this chain waits for that receipt.
  EXPECT_EQ(err(Send{"eth", bob, "0.1"}), "Transaction " + hash + " is still pending. Check its receipt before sending again.");
  // A reverted receipt ends the wait with "tx reverted" and the journal says so.
  node.result("eth_getTransactionReceipt", json{{"status", "0x1"}});
  const std::string hash2 = "0x" + std::string(63, '0') + "2";
  node.result("eth_sendRawTransaction", hash2);
  node.handle("eth_getTransactionReceipt", [&](const json& p) -> json {
    return json{{"status", p.at(0) == hash ? "0x1" : "0x0"}};
  });
  EXPECT_EQ(err(Send{"eth", bob, "0.1"}), "tx reverted");
  EXPECT_EQ(ctx->tx, hash);  // a failed send changes nothing
  EXPECT_EQ(ok(Refresh{})["tx_status"], "reverted");
  // The gas policy: a failed estimate gives 130000 for a plain send; a zero price the 1 Mwei cap.
  auto raws = node.params("eth_sendRawTransaction");
  ASSERT_EQ(raws.size(), 2u);
  for (auto& p : raws) {
    auto bytes = rhc::parse_hex_bytes(p.at(0).get<std::string>());
    ASSERT_TRUE(bytes && bytes->size() > 1 && (*bytes)[0] == 0x02);
    auto tx = rhc::rlp_decode(std::span(*bytes).subspan(1));
    ASSERT_TRUE(tx && tx->items.size() == 12u);
    auto num = [&](size_t i) {
      uint64_t v = 0;
      for (uint8_t b : tx->items[i].bytes) v = v << 8 | b;
      return v;
    };
    EXPECT_EQ(num(0), 46630u);
    EXPECT_EQ(num(2), 1000000u);  // tip
    EXPECT_EQ(num(3), 1000000u);  // cap: 3 x 0, raised to the floor
    EXPECT_EQ(num(4), 130000u);   // gas: the plain fallback 100000 x 1.3
  }
}

TEST_F(Dispatch, BroadcastButUnrecordedIsReportedWithItsHash) {
  ok(Import{kAbandon});
  node.result("eth_getBalance", "0xde0b6b3a7640000");
  node.result("eth_gasPrice", "0x3b9aca00");
  node.result("eth_estimateGas", "0x5208");
  const std::string hash = "0x" + std::string(62, '0') + "ab";
  // The journal becomes unwritable between the broadcast and its record.
  node.handle("eth_sendRawTransaction", [&](const json&) -> json {
    std::filesystem::remove(file("transactions.json"));
    std::filesystem::create_directories(file("transactions.json") / "blocked");
    return hash;
  });
  node.result("eth_getTransactionReceipt", nullptr);
  core::set_test_clock_ms(core::unix_millis());  // the receipt wait moves the clock instead of sleeping
  std::string e = err(Send{"eth", "0x00000000000000000000000000000000000b0b0b", "0.1"});
  EXPECT_NE(e.find(hash), std::string::npos) << e;
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);
}

// A send is signed on the network its review named: a network switch that reached the worker
// between the question and the send (queued behind it, or ahead of it behind a slow refresh) has
// the send refused, never signed with the other chain id; a send no review bound is refused too.
TEST_F(Dispatch, ASendIsSignedOnTheNetworkItWasReviewedOnOrNotAtAll) {
  ok(Import{kAbandon});
  node.result("eth_getBalance", "0xde0b6b3a7640000");
  node.result("eth_gasPrice", "0x1");
  node.result("eth_estimateGas", "0x5208");
  node.result("eth_sendRawTransaction", "0x" + std::string(63, '0') + "9");
  node.result("eth_getTransactionReceipt", json{{"status", "0x1"}});
  const std::string bob = "0x00000000000000000000000000000000000b0b0b";
  struct Case {
    const char* net;   // the network market.json names when the send reaches the worker
    uint64_t reviewed;  // the chain the question named
    const char* text;  // the refusal, or "(ok)"
  } cases[] = {
      {"mainnet", wallet::kTestnetChainId, wallet::kNetworkChanged.data()},
      {"testnet", wallet::kMainnetChainId, wallet::kNetworkChanged.data()},
      {"testnet", 1, wallet::kNetworkChanged.data()},
      {"testnet", 0, wallet::kNetworkChanged.data()},
      {"testnet", wallet::kTestnetChainId, "(ok)"},
  };
  for (const auto& c : cases) {
    ok(SetNet{c.net});
    wallet::WalletRequest r = Send{"eth", bob, "0.01", "", c.reviewed};
    auto x = wallet::wallet_dispatch(*ctx, r);  // not run(): the chain is the case's
    EXPECT_EQ(x ? "(ok)" : wallet::wallet_error_text(x.error()), c.text) << c.net << " " << c.reviewed;
  }
  // Only the send reviewed on the chain it went out on was signed, with that chain id.
  auto raws = node.params("eth_sendRawTransaction");
  ASSERT_EQ(raws.size(), 1u);
  auto bytes = rhc::parse_hex_bytes(raws[0].at(0).get<std::string>());
  ASSERT_TRUE(bytes && bytes->size() > 1);
  auto tx = rhc::rlp_decode(std::span(*bytes).subspan(1));
  ASSERT_TRUE(tx && !tx->items.empty());
  uint64_t chain = 0;
  for (uint8_t b : tx->items[0].bytes) chain = chain << 8 | b;
  EXPECT_EQ(chain, wallet::kTestnetChainId);
}
