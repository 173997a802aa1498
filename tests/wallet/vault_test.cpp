#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/random.h"
#include "wallet/seed.h"
#include "wallet/vault.h"
#include "wallet_fixture.h"

using namespace ombrix;
using wallet::VaultRecord;

namespace {

VaultRecord record(uint8_t fill, const char* seed = nullptr) {
  VaultRecord r;
  for (size_t i = 0; i < 32; ++i) r.key.b[i] = static_cast<uint8_t>(fill + i);
  if (seed) r.set_seed(seed);
  return r;
}
std::string raw_key(const VaultRecord& r) { return std::string(reinterpret_cast<const char*>(r.key.data()), 32); }

const std::string kMsg(wallet::kStorageMessage);

class Vault : public testkit::WalletDir {};

}  // namespace

TEST(VaultRecordJson, WritesCompactAndReadsLeniently) {
  auto r = record(1, "a \"quoted\"\\ phrase\n\t\x01 ü");
  std::string want = "{\"key\":[";
  for (int i = 0; i < 32; ++i) want += (i ? "," : "") + std::to_string((250 + i) % 256);
  EXPECT_EQ(wallet::record_json(record(250)), want + "],\"seed\":null}");
  auto back = wallet::parse_record(wallet::record_json(r));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->has_seed);
  EXPECT_EQ(back->seed, r.seed);
  EXPECT_EQ(raw_key(*back), raw_key(r));

  std::string key = "[";
  for (int i = 0; i < 32; ++i) key += (i ? ", " : "") + std::to_string(200 + i % 50);
  key += "]";
  struct Case {
    std::string text;
    bool ok;
    bool seeded;
  };
  const Case cases[] = {
      {"{\"key\":" + key + "}", true, false},
      {" {\n \"seed\" : \"w\\u00fcrd \\ud83d\\ude00\", \"key\" : " + key + " } \n", true, true},
      {"{\"key\":" + key + ",\"seed\":null,\"extra\":{\"a\":[1,-2.5e3,true,null,\"x\"]}}", true, false},
      {"{\"key\":" + key + ",\"key\":" + key + "}", false, false},
      {"{\"key\":" + key + ",\"seed\":null,\"seed\":null}", false, false},
      {"{\"key\":" + key + ",\"x\":1,\"x\":2}", false, false},
      {"{\"key\":" + key + "} x", false, false},
      {"{\"seed\":null}", false, false},
      {"{\"key\":[1,2,3]}", false, false},
      {"{\"key\":" + key.substr(0, key.rfind(',')) + "]}", false, false},          // 31 elements
      {"{\"key\":" + key.substr(0, key.size() - 1) + ",1]}", false, false},        // 33 elements
      {"{\"key\":[256" + key.substr(4) + "}", false, false},
      {"{\"key\":[-1" + key.substr(4) + "}", false, false},
      {"{\"key\":[1.0" + key.substr(4) + "}", false, false},
      {"{\"key\":[01" + key.substr(4) + "}", false, false},
      {"{\"key\":" + key + ",\"seed\":5}", false, false},
      {"{\"key\":" + key + ",\"seed\":\"\\ud800\"}", false, false},
      {"{\"key\":" + key + ",\"seed\":\"tab\there\"}", false, false},
      {"[]", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    auto p = wallet::parse_record(c.text);
    EXPECT_EQ(p.has_value(), c.ok) << c.text;
    if (p && c.ok) {
      EXPECT_EQ(p->has_seed, c.seeded) << c.text;
    }
  }
}

TEST(VaultRecordJson, StorageMessageIsTheFixedText) {
  EXPECT_EQ(wallet::kStorageMessage,
            "Wallet storage could not be opened or saved. Keep your recovery backup; no replacement key was created.");
}

TEST_F(Vault, NoWalletThenSaveThenLoad) {
  auto none = wallet::load_vault_record();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(wallet::save_vault_record(record(7, "zoo zoo")));
  auto got = wallet::load_vault_record();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(raw_key(**got), raw_key(record(7)));
  EXPECT_EQ((*got)->seed, "zoo zoo");
  auto file = get("wallet.vault");
  EXPECT_EQ(file.substr(0, 15), std::string("OMBRIX-DPAPI-1\0", 15));
  EXPECT_EQ(file.find("zoo"), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"wallet.vault"});
  // A readable wallet is replaced by a save.
  ASSERT_TRUE(wallet::save_vault_record(record(9)));
  auto again = wallet::load_vault_record();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(raw_key(**again), raw_key(record(9)));
  EXPECT_FALSE((*again)->has_seed);
}

TEST_F(Vault, AReplacedVaultIsKeptSealedBesideTheNewOneAndNeverOverwritten) {
  core::set_test_clock_ms(1'700'000'000'000);
  struct ClockBack {
    ~ClockBack() { core::clear_test_clock(); }
  } clock_back;
  const std::string first = "wallet.vault.replaced-1700000000";
  auto vaults = [&] {  // the vault files of the data folder (the log says what was kept)
    std::vector<std::string> out;
    for (const auto& n : names())
      if (n.starts_with("wallet.vault")) out.push_back(n);
    return out;
  };
  ASSERT_TRUE(wallet::save_vault_record(record(7, "zoo zoo")));
  const std::string sealed = get("wallet.vault");
  ASSERT_TRUE(wallet::save_vault_record(record(9)));
  EXPECT_EQ(vaults(), (std::vector<std::string>{"wallet.vault", first}));
  EXPECT_EQ(get(first), sealed) << "kept as it was sealed";
  auto kept = wallet::read_vault_file(file(first));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(raw_key(*kept), raw_key(record(7)));
  EXPECT_EQ(kept->seed, "zoo zoo");

  // The same content again replaces nothing worth keeping.
  ASSERT_TRUE(wallet::save_vault_record(record(9)));
  EXPECT_EQ(vaults().size(), 2u);
  // A second replacement within the same second takes the next free name.
  ASSERT_TRUE(wallet::save_vault_record(record(11)));
  EXPECT_EQ(get(first), sealed);
  auto second = wallet::read_vault_file(file(first + ".1"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(raw_key(*second), raw_key(record(9)));
  core::advance_test_clock_ms(5000);
  ASSERT_TRUE(wallet::save_vault_record(record(13)));
  EXPECT_EQ(vaults(), (std::vector<std::string>{"wallet.vault", first, first + ".1", "wallet.vault.replaced-1700000005"}));
  EXPECT_NE(get("ombrix.log").find("wallet: the replaced vault is kept as " + first + ".1"), std::string::npos);
  auto now = wallet::load_vault_record();
  ASSERT_TRUE(now && *now);
  EXPECT_EQ(raw_key(**now), raw_key(record(13)));
}

TEST_F(Vault, UnreadableVaultIsReportedAndNeverOverwritten) {
  ASSERT_TRUE(wallet::save_vault_record(record(7)));
  const std::string good = get("wallet.vault");
  std::string wrong_zero = good;
  wrong_zero[14] = 1;
  std::string flipped = good;
  flipped[good.size() - 3] ^= 0x40;
  const std::string images[] = {"", "OMBRIX-DPAPI-1", std::string("OMBRIX-DPAPI-1\0", 15), wrong_zero, flipped,
                                good.substr(0, good.size() - 1)};
  for (const auto& img : images) {
    put("wallet.vault", img);
    auto r = wallet::load_vault_record();
    ASSERT_FALSE(r) << img.size();
    EXPECT_EQ(r.error(), kMsg);
    auto s = wallet::save_vault_record(record(9));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kMsg);
    auto c = wallet::load_or_save_vault_record(record(9));
    ASSERT_FALSE(c);
    EXPECT_EQ(get("wallet.vault"), img);
    EXPECT_EQ(names(), std::vector<std::string>{"wallet.vault"});
  }
  // A vault sealed under another user's key (here: the key file replaced) is the same case.
  put("wallet.vault", good);
  std::filesystem::remove(seal::key_file_path());
  ASSERT_TRUE(seal::seal("other", std::vector<uint8_t>{1}));  // a new, different master key
  auto r = wallet::load_vault_record();
  ASSERT_FALSE(r);
  EXPECT_FALSE(wallet::save_vault_record(record(9)));
  EXPECT_EQ(get("wallet.vault"), good);
  // So is a folder of that name.
  std::filesystem::remove(file("wallet.vault"));
  std::filesystem::create_directory(file("wallet.vault"));
  EXPECT_FALSE(wallet::load_vault_record());
  EXPECT_FALSE(wallet::save_vault_record(record(9)));
}

TEST_F(Vault, LegacyFilesMigrateOnlyWhenTheVaultHoldsTheSameContent) {
  const std::string key = raw_key(record(5));
  // seed.phrase alone: no wallet, the file stays.
  put("seed.phrase", "abandon about\n");
  auto none = wallet::load_vault_record();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(has("seed.phrase"));

  // device.sk that is no valid key: storage message, nothing written, the file stays.
  for (const std::string& bad : {key.substr(0, 31), key + "x", std::string(32, '\0')}) {
    put("device.sk", bad);
    auto r = wallet::load_vault_record();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kMsg);
    EXPECT_FALSE(has("wallet.vault"));
    EXPECT_EQ(get("device.sk"), bad);
  }

  // Both files: the vault takes the phrase byte for byte, then both go (the phrase first).
  put("device.sk", key);
  auto r = wallet::load_vault_record();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(raw_key(**r), key);
  EXPECT_EQ((*r)->seed, "abandon about\n");
  EXPECT_EQ(names(), std::vector<std::string>{"wallet.vault"});

  // A vault and a device.sk with other bytes: storage message, both stay.
  put("device.sk", raw_key(record(6)));
  EXPECT_FALSE(wallet::load_vault_record());
  EXPECT_TRUE(has("device.sk") && has("wallet.vault"));
  // With the same bytes, device.sk goes.
  put("device.sk", key);
  ASSERT_TRUE(wallet::load_vault_record());
  EXPECT_FALSE(has("device.sk"));

  // A phrase file that differs from the vault's phrase stays and blocks every load.
  put("seed.phrase", "abandon about");
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(wallet::load_vault_record());
  EXPECT_TRUE(has("seed.phrase"));
  std::filesystem::remove(file("seed.phrase"));
  EXPECT_TRUE(wallet::load_vault_record());
}

TEST_F(Vault, VaultWithoutPhraseAndAPhraseFileIsRefused) {
  ASSERT_TRUE(wallet::save_vault_record(record(3)));
  put("seed.phrase", "x");
  EXPECT_FALSE(wallet::load_vault_record());
  EXPECT_FALSE(wallet::save_vault_record(record(4)));
  EXPECT_TRUE(has("seed.phrase"));
}

TEST_F(Vault, LegacyKeyWithoutPhraseAndInvalidUtf8Phrase) {
  put("device.sk", raw_key(record(5)));
  put("seed.phrase", "\xff\xfe");
  EXPECT_FALSE(wallet::load_vault_record());
  EXPECT_FALSE(has("wallet.vault"));
  std::filesystem::remove(file("seed.phrase"));
  auto r = wallet::load_vault_record();
  ASSERT_TRUE(r && *r);
  EXPECT_FALSE((*r)->has_seed);
  EXPECT_EQ(names(), std::vector<std::string>{"wallet.vault"});
}

TEST_F(Vault, WriteFailureLeavesNothingBehind) {
  // The data folder's place is taken by a file: no folder, no vault, no temporary file.
  std::filesystem::remove_all(data.data());
  std::ofstream(data.data()) << "not a folder";
  auto s = wallet::save_vault_record(record(1));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), kMsg);
  std::filesystem::remove(data.data());
}

TEST_F(Vault, ConcurrentCreateIfMissingKeepsTheFirstKey) {
  constexpr int kThreads = 8;
  std::vector<std::string> got(kThreads);
  std::vector<int> created(kThreads, 0);
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i) {
    ts.emplace_back([&, i] {
      auto r = wallet::load_or_save_vault_record(record(static_cast<uint8_t>(10 * i + 1)));
      if (r) {
        got[i] = raw_key(r->record);
        created[i] = r->created;
      }
    });
  }
  for (auto& t : ts) t.join();
  int n_created = 0;
  for (int i = 0; i < kThreads; ++i) {
    n_created += created[i];
    EXPECT_EQ(got[i], got[0]);
  }
  EXPECT_EQ(n_created, 1);
  auto stored = wallet::load_vault_record();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(raw_key(**stored), got[0]);
}
