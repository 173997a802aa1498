// market.json: the loader's rules, the file's exact layout, the save that changes only its own
// keys, the unreadable file moved aside, and kills in the middle of a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "econ/market_cfg.h"
#include "wallet/net.h"
#include "wallet/wallet_fixture.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;
namespace fs = std::filesystem;

namespace {

// The settings hold no testnet deployment yet: the loader's rules run on these.
std::map<std::string, std::string> test_settings() {
  std::map<std::string, std::string> m{{"econ.retired.swap", "0x26b882f2141958858aa112443549d035De061D4D"},
                                       {"econ.retired.house", "0x5512840f080Dc2c8E03197e0EE3Ff8165d30f733"},
                                       {"econ.retired.swap_prefixes", "0x5a9e, 0x7c41,0xd00d"}};
  int i = 0;
  for (const char* k : {"market", "ombrix", "qusd", "usdg", "loop", "house", "swap", "pair_config", "pair_factory", "wgo",
                        "go", "bonds", "sink", "squsd", "squsd_cd", "savings", "o_eth_seed", "eeth", "exo_registry",
                        "envda", "eamd", "eamzn", "etsla", "enflx", "epltr", "o_nvda_seed", "o_amd_seed",
                        "o_amzn_seed", "o_tsla_seed", "o_nflx_seed", "o_pltr_seed"}) {
    std::string hex = std::to_string(++i);
    m[std::string("econ.default.") + k] = "0x" + std::string(40 - hex.size(), 'A') + hex;
  }
  return m;
}

class MarketFile : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    over.emplace(data.base(), test_settings());
  }
  void TearDown() override {
    over.reset();
    WalletDir::TearDown();
  }
  std::optional<testkit::EndpointOverrides> over;
  std::string def(const std::string& key) { return core::endpoint("econ.default." + key); }
  // A generation-5 testnet file with every defaulted key set.
  json full_file() {
    MarketLoad m = market_cfg_migrate(std::nullopt);
    return json::parse(market_cfg_text(m.cfg));
  }
  std::vector<std::string> aside() const {
    std::vector<std::string> out;
    for (auto& n : names())
      if (n.starts_with("market.json.bad-")) out.push_back(n);
    return out;
  }
};

}  // namespace

TEST_F(MarketFile, LoaderTable) {
  const std::string retired_swap = core::endpoint("econ.retired.swap");
  const std::string retired_house = core::endpoint("econ.retired.house");
  auto with = [&](json changes) {
    json f = full_file();
    for (auto& [k, v] : changes.items()) {
      if (v.is_null() && k.starts_with("-")) f.erase(k.substr(1));
      else f[k] = v;
    }
    return f.dump();
  };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    bool rewritten;
    std::function<void(const MarketCfg&)> check;
  } cases[] = {
      {"no file", std::nullopt, true,
       [&](const MarketCfg& c) {
         EXPECT_EQ(c.gen, 5u);
         EXPECT_EQ(c.net, "testnet");
         EXPECT_EQ(c.market, def("market"));
         EXPECT_EQ(c.outbid, "");
         EXPECT_EQ(c.cutover_factory, "");
       }},
      {"complete gen 5 file", full_file().dump(), false, [&](const MarketCfg& c) { EXPECT_EQ(c.gen, 5u); }},
      {"byte-order mark", "\xEF\xBB\xBF" + full_file().dump(), false, [](const MarketCfg& c) { EXPECT_EQ(c.gen, 5u); }},
      {"gen 4 testnet", with({{"gen", 4}, {"market", "0x1111111111111111111111111111111111111111"}, {"zz", 1}}), true,
       [&](const MarketCfg& c) {
         EXPECT_EQ(c.gen, 5u);
         EXPECT_EQ(c.market, def("market"));
         EXPECT_TRUE(c.extra.empty());
       }},
      {"gen 4 mainnet", R"({"gen":4,"net":"mainnet","market":"0x1111111111111111111111111111111111111111"})", false,
       [](const MarketCfg& c) {
         EXPECT_EQ(c.gen, 0u);
         EXPECT_EQ(c.market, "");
         EXPECT_EQ(c.net, "mainnet");
       }},
      {"MAINNET in capitals", R"({"gen":5,"net":"MAINNET"})", false,
       [](const MarketCfg& c) {
         EXPECT_EQ(c.market, "");
         EXPECT_EQ(c.net, "MAINNET");
       }},
      {"net empty", with({{"net", ""}}), true, [](const MarketCfg& c) { EXPECT_EQ(c.net, "testnet"); }},
      {"unknown key holding an array", with({{"aa_list", {1, 2}}}), false,
       [](const MarketCfg& c) { EXPECT_EQ(c.extra["aa_list"], json({1, 2})); }},
      {"key spelled Market", with({{"Market", "x"}, {"market", ""}}), true,
       [&](const MarketCfg& c) {
         EXPECT_EQ(c.extra["Market"], "x");
         EXPECT_EQ(c.market, def("market"));
       }},
      {"swap with a retired prefix in capitals", with({{"swap", "0X5A9E000000000000000000000000000000000000"}}), true,
       [&](const MarketCfg& c) { EXPECT_EQ(c.swap, def("swap")); }},
      {"swap with a retired prefix after blanks", with({{"swap", "  0x7c41"}}), true,
       [&](const MarketCfg& c) { EXPECT_EQ(c.swap, def("swap")); }},
      {"swap of blanks", with({{"swap", "   "}}), false, [](const MarketCfg& c) { EXPECT_EQ(c.swap, "   "); }},
      {"swap the retired address", with({{"swap", core::ascii_lower(retired_swap)}}), true,
       [](const MarketCfg& c) { EXPECT_EQ(c.swap, ""); }},
      {"house the retired address", with({{"house", retired_house}}), true,
       [](const MarketCfg& c) { EXPECT_EQ(c.house, ""); }},
      {"savings enabled on testnet", with({{"savings_enabled", true}}), true,
       [](const MarketCfg& c) { EXPECT_FALSE(c.savings_enabled); }},
      {"gen 7", with({{"gen", 7}}), false, [](const MarketCfg& c) { EXPECT_EQ(c.gen, 7u); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file("market.json"));
    if (c.file) put("market.json", *c.file);
    std::string before = c.file.value_or("");
    MarketCfg got = market_cfg_load();
    c.check(got);
    EXPECT_EQ(get("market.json") != before, c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(get("market.json"), market_cfg_text(got));
      EXPECT_TRUE(aside().empty());
    }
  }
}

TEST_F(MarketFile, UnreadableFilesAreMovedAsideThenReplaced) {
  const char* bad[] = {
      R"({"market":null,"gen":5})", R"({"gen":5.0})",   R"({"gen":-1})",
      R"({"gen":4294967296})",      R"({"savings_enabled":"true","gen":5})", R"({"market":"a","market":"b","gen":5})",
      R"({"gen":5} x)",             "",                 "[1]",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    for (auto& n : aside()) fs::remove(file(n));
    put("market.json", text);
    MarketCfg got = market_cfg_load();
    EXPECT_EQ(got.gen, 5u);
    EXPECT_EQ(got.market, def("market"));
    auto moved = aside();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(get(moved[0]), text);
    EXPECT_EQ(get("market.json"), market_cfg_text(got));
  }
  // An unknown key given twice is not a fault: the later value wins.
  json f = full_file();
  std::string text = f.dump();
  text.insert(1, R"("zz":1,"zz":2,)");
  put("market.json", text);
  EXPECT_EQ(market_cfg_load().extra["zz"], 2);
}

TEST_F(MarketFile, ExactLayout) {
  MarketCfg c = fresh_market_cfg();
  c.gen = 5;
  c.market = "0xAbC";
  c.net = "testnet";
  c.extra["b"] = json::array();
  c.extra["a"] = {{"x", {1, "q\"\n"}}, {"e", json::object()}};
  std::string want = "{\n"
                     "  \"a\": {\n"
                     "    \"e\": {},\n"
                     "    \"x\": [\n"
                     "      1,\n"
                     "      \"q\\\"\\n\"\n"
                     "    ]\n"
                     "  },\n"
                     "  \"b\": [],\n"
                     "  \"gen\": 5,\n"
                     "  \"market\": \"0xAbC\",\n";
  for (auto k : market_cfg_keys()) {
    if (k == "gen" || k == "market" || k == "net") continue;
    want += "  \"" + std::string(k) + "\": " + (k == "savings_enabled" ? "false" : "\"\"") + ",\n";
  }
  want += "  \"net\": \"testnet\"\n}";
  EXPECT_EQ(market_cfg_text(c), want);
  EXPECT_EQ(market_cfg_keys().size(), 43u);
  auto back = parse_market_cfg(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
}

TEST_F(MarketFile, SaveChangesOnlyItsKeysOnTheFileAsItIsNow) {
  MarketCfg base = market_cfg_load();
  MarketCfg now = base;
  now.market = "0x00000000000000000000000000000000000000aa";
  // Meanwhile the wallet switches the network and another key is edited by hand.
  ASSERT_TRUE(wallet::update_market_file([](json& m) {
    m["net"] = "mainnet";
    m["bonds"] = "0xbb";
  }));
  market_cfg_save(now, base);
  auto after = parse_market_cfg(get("market.json"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->market, now.market);
  EXPECT_EQ(after->net, "mainnet");
  EXPECT_EQ(after->bonds, "0xbb");
  // A file gone bad meanwhile is kept aside; the save writes over the configuration it started from.
  put("market.json", "{oops");
  market_cfg_save(now, base);
  ASSERT_EQ(aside().size(), 1u);
  EXPECT_EQ(parse_market_cfg(get("market.json"))->market, now.market);
}

TEST_F(MarketFile, KilledWritersNeverLeaveATornFile) {
  (void)market_cfg_load();
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MarketCfg base = market_cfg_load();
      for (int i = 0;; ++i) {
        MarketCfg now = base;
        now.extra["pad"] = std::string(static_cast<size_t>(1000 + (i % 7) * 4000), 'x');
        now.bonds = "0x" + std::to_string(i);
        market_cfg_save(now, base);
        base = now;
      }
    }
    ::usleep(static_cast<useconds_t>(2000 + round * 700));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto c = parse_market_cfg(get("market.json"));
    ASSERT_TRUE(c) << "round " << round;
    EXPECT_EQ(c->gen, 5u);
  }
  EXPECT_TRUE(aside().empty());
}

TEST(MarketFileBuiltIn, EmptySettingsFillNothing) {
  testkit::TempDataDir dir;
  MarketCfg c = market_cfg_load();
  EXPECT_EQ(c.gen, 5u);
  EXPECT_EQ(c.market, "");
  EXPECT_EQ(c.swap, "");
  // Written once for the generation; the next load finds nothing to change.
  auto before = testkit::slurp(market_cfg_path());
  EXPECT_EQ(market_cfg_load(), c);
  EXPECT_EQ(testkit::slurp(market_cfg_path()), before);
  EXPECT_FALSE(market_cfg_migrate(c).write);
}

TEST(EconText, TrimAndAddressCompare) {
  EXPECT_EQ(econ_str_trim("\u00a0 0xab \t"), "0xab");
  EXPECT_EQ(econ_str_trim("   "), "");
  const std::string a = "0xAbCdEf0000000000000000000000000000000000";
  EXPECT_TRUE(econ_addr_eq(a, "0xabcdef0000000000000000000000000000000000"));
  EXPECT_FALSE(econ_addr_eq(a, "0xabcdef0000000000000000000000000000000001"));
  EXPECT_FALSE(econ_addr_eq("0xab", "0xab"));
}
