// The House reader: the slot of the pool's slot0 word, the word's tick and price, the orientation
// and sanity verdict, and the House row it keeps in the priced list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/data_dir.h"
#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/calls.h"
#include "rhc/liq/house.h"

using namespace ombrix;
using namespace ombrix::rhc;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;

namespace {

// A slot0 word: 24 zero bits, lpFee, protocolFee, the tick's 6 digits, then sqrtPriceX96.
std::string slot0_word(const std::string& tick6, unsigned __int128 sqrt_price) {
  std::string w = FakeDex::word(sqrt_price);
  // The digits add up to one 64-digit word: 6 + 6 + 6 + 6 + 40. Cutting 24 digits from the price
  // word keeps its low 160 bits. tick6 must be exactly six digits, or every field before it moves.
  // 000bb8 is an lpFee of 3000.
  return std::string(6, '0') + "000bb8" + "000000" + tick6 + w.substr(24);
}

// Changes only a to f, so the x of the "0x" prefix stays as it is and the result is still a
// well-formed address.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  return s;
}

// sqrtPriceX96 is the square root of the price times 2^96, so this value stands for a price of
// exactly 1. It needs more than 64 bits, hence the 128-bit type.
constexpr unsigned __int128 kQ96 = static_cast<unsigned __int128>(1) << 96;

}  // namespace

// The id goes in as 64 hex digits without "0x", and the slot comes back in the same form, ready to
// be appended to a selector.
TEST(LiqHouse, SlotOfAPoolId) {
  std::string id;
  for (int i = 0; i < 32; ++i) id += "ab";
  std::string slot = house_pool_slot(id);
  EXPECT_EQ(slot.substr(0, 8), "b8c0e03d");
  // Taking everything from position 56 and expecting 8 digits also proves that the slot is 64
  // digits long.
  EXPECT_EQ(slot.substr(56), "7a91b2cb");
  // Digits that are not hex hash as a zero id.
  EXPECT_EQ(house_pool_slot(std::string(63, '0') + "z"), house_pool_slot(std::string(64, '0')));
}

// Outer spaces and a repeated "0x" are removed, and short input is padded on the left to 64
// digits. Input of 66 digits loses its first two, the F's here, and comes out in lower case. A
// prefix with no digits gives no word at all, not a zero one.
TEST(LiqHouse, WordNormalisation) {
  EXPECT_EQ(word_hex64(" 0x0xAB "), std::string(62, '0') + "AB");
  EXPECT_EQ(word_hex64("0x" + std::string(2, 'F') + std::string(64, 'A')), std::string(64, 'a'));
  EXPECT_EQ(word_hex64("0x"), std::nullopt);
}

// There are three outcomes: no reading for a zero price, a reading with ok false when the price or
// mid is out of bounds, and a good one. The tick is a signed 24-bit number: 7fffff is 8388607,
// 800000 is -8388608 and fffffe is -2. The mid is the squared ratio to 2^96, so sqrt(0.5) gives
// 0.5, and with QUSD as the first token it is inverted to 2.
TEST(LiqHouse, TicksPricesAndVerdicts) {
  const std::string id(64, '1');
  struct Case {
    const char* name;
    std::string tick6;
    unsigned __int128 sqrt_price;
    bool qusd_first;
    bool reading, ok;
    int32_t tick;
    double mid;
  } cases[] = {
      {"tick 800000", "800000", kQ96, false, true, true, -8388608, 1.0},
      {"tick 7fffff", "7fffff", kQ96, false, true, true, 8388607, 1.0},
      {"tick fffffe", "fffffe", kQ96, false, true, true, -2, 1.0},
      {"wgO first: price 0.5 is the mid", "000000", static_cast<unsigned __int128>(std::sqrt(0.5) * std::ldexp(1.0, 96)),
       false, true, true, 0, 0.5},
      {"QUSD first: price 0.5 gives mid 2", "000000",
       static_cast<unsigned __int128>(std::sqrt(0.5) * std::ldexp(1.0, 96)), true, true, true, 0, 2.0},
      {"lowest bound itself is not ok", "000000", 4295128756u, false, true, false, 0, 0},
      {"mid of 1e8 is not ok", "000000", static_cast<unsigned __int128>(1e4 * std::ldexp(1.0, 96)), false, true, false,
       0, 0},
      {"zero price: no reading", "000000", 0, false, false, false, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_house_slot0(id, slot0_word(c.tick6, c.sqrt_price), c.qusd_first);
    ASSERT_EQ(r.has_value(), c.reading);
    // There is nothing to look into without a reading, and reading through an empty optional would
    // be undefined.
    if (!r) continue;
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->tick, c.tick);
    EXPECT_EQ(r->pool_id, "0x" + id);
    // The mid is compared only for good readings, so the zeros in the failing table rows are
    // placeholders. The tolerance is needed because the square root and its conversion to an
    // integer both round.
    if (c.ok) {
      EXPECT_NEAR(r->mid, c.mid, 1e-9);
    }
  }
}

// The reading is handed in directly, so this test needs no node, only the settings that name the
// House and its tokens.
TEST(LiqHouse, RowIsFoundOrInsertedAndRefreshed) {
  testkit::TempDir dir;
  const std::string house = "0x00000000000000000000000000000000000000Ab";
  testkit::LiqEndpoints ep(dir.path(), "http://127.0.0.1:1", "http://127.0.0.1:1",
                           {{"house_address", house},
                            {"house_wgo_token", "0x00000000000000000000000000000000000000B1"},
                            {"house_qusd_token", "0x00000000000000000000000000000000000000a2"}});
  HouseSlot0 ok{.ok = true, .mid = 2.5, .pool_id = "0x11", .tick = -5};
  HouseSlot0 bad{.ok = false, .mid = 0, .pool_id = "0x22", .tick = 7};
  // A good reading lifts the reserve to at least 1.0: 0.4 becomes 1.0 and 5 stays 5. A failed or
  // absent reading leaves it untouched.
  struct Case {
    const char* name;
    std::optional<HouseSlot0> reading;
    double reserve_in;
    double reserve_out;
  } cases[] = {
      {"ok reading raises a thin reserve", ok, 0.4, 1.0},
      {"ok reading keeps a deeper one", ok, 5, 5},
      {"failed verdict leaves the reserve", bad, 0.4, 0.4},
      {"no reading", std::nullopt, 0.4, 0.4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The House row is stored with its address in upper case, so finding it depends on a
    // comparison that ignores case. The tick of 99 shows later whether the old value was kept.
    std::vector<json> rows = {{{"address", "0x1"}}, {{"address", upper(house)}, {"reserve_usd", c.reserve_in}, {"pool_tick", 99}}};
    apply_house_reading(rows, c.reading);
    ASSERT_EQ(rows.size(), 2u) << "refreshed, not duplicated";
    const json& r = rows[1];
    EXPECT_EQ(r["reserve_usd"], c.reserve_out);
    EXPECT_EQ(r["mid_ok"], c.reading && c.reading->ok);
    // Without a good reading the mid is set to zero, so an old price cannot stay in the row.
    EXPECT_EQ(r["pool_mid"], c.reading && c.reading->ok ? 2.5 : 0.0);
    EXPECT_EQ(r["base"]["price_usd"], r["pool_mid"]);
    // The base is the wgO token although the QUSD address sorts lower; the row does not follow the
    // pool's token order.
    EXPECT_EQ(r["base"]["address"], "0x00000000000000000000000000000000000000b1");
    // The tick is written even when the verdict failed, giving 7 for the bad reading. Only a
    // missing reading keeps the old 99.
    EXPECT_EQ(r["pool_tick"], c.reading ? c.reading->tick : 99);
    EXPECT_EQ(r["name"], "wgO / QUSD 0.30%");
  }
  // An empty list gets the House row even without a reading. It is marked as having no valid mid,
  // and pool_id is left out instead of being filled with a blank.
  std::vector<json> empty;
  apply_house_reading(empty, std::nullopt);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0]["address"], core::ascii_lower(house));
  EXPECT_EQ(empty[0]["mid_ok"], false);
  EXPECT_FALSE(empty[0].contains("pool_id"));
}

// The price takes two calls: poolId() on the House, then a storage read on the pool manager at the
// slot derived from that id. Both must go to the testnet node.
TEST(LiqHouse, ReadsTheTestnetAndNeedsTheSetting) {
  testkit::TempDir dir;
  testkit::FakeRpcNode mainnet, testnet;
  const std::string house = "0x00000000000000000000000000000000000000ab";
  std::string id;
  for (int i = 0; i < 32; ++i) id += "ab";
  testnet.own(house, "House");
  testnet.call(house, "0x3e0dc34e", "0x" + id);
  // The square root is twice 2^96, so the raw price is 4. The QUSD address ends in a2 and sorts
  // before wgO at b1, so the mid is 1 / 4 = 0.25.
  testnet.call(std::string(kPoolManager), "0x1e2eaeaf" + house_pool_slot(id), "0x" + slot0_word("000000", kQ96 * 2));
  {
    // These settings last only for this block, so the House keys are gone when the second
    // endpoints object below is made without them.
    testkit::LiqEndpoints ep(dir.path(), mainnet.url(), testnet.url(),
                             {{"house_address", house},
                              {"house_wgo_token", "0x00000000000000000000000000000000000000b1"},
                              {"house_qusd_token", "0x00000000000000000000000000000000000000a2"}});
    auto p = read_house_price();
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, 0.25, 1e-12) << "QUSD sorts first: mid = 1 / price";
    auto calls = testnet.journal();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].params[0]["from"], "0x0000000000000000000000000000000000000001");
    EXPECT_EQ(mainnet.journal().size(), 0u);
  }
  testkit::LiqEndpoints ep(dir.path(), mainnet.url(), testnet.url());
  // Clears the two calls of the first part, so the zero count at the end speaks only for the part
  // without a House address.
  testnet.clear_journal();
  std::vector<json> rows;
  ensure_house_row(rows);
  EXPECT_TRUE(rows.empty()) << "no House row while its address is not set";
  EXPECT_EQ(read_house_price(), std::nullopt);
  EXPECT_EQ(testnet.journal().size(), 0u);
}

// A House this device deployed is recorded in market.json, which routing reads; the liquidity side
// reads the same file (the testnet deployment) and falls back to the settings only without it.
TEST(LiqHouse, TheDeploymentInTheMarketFileComesBeforeTheSettings) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  const std::string house = "0x00000000000000000000000000000000000000Cd";
  std::string id;
  for (int i = 0; i < 32; ++i) id += "cd";
  testnet.own(house, "House");
  testnet.call(core::ascii_lower(house), "0x3e0dc34e", "0x" + id);
  testnet.call(std::string(kPoolManager), "0x1e2eaeaf" + house_pool_slot(id), "0x" + slot0_word("000000", kQ96 * 2));
  // The settings name other addresses, ee and ef, than the market file, so each result below shows
  // which source it came from.
  testkit::LiqEndpoints ep(data.base(), mainnet.url(), testnet.url(),
                           {{"house_address", "0x00000000000000000000000000000000000000ee"},
                            {"house_swap_address", "0x00000000000000000000000000000000000000ef"}});
  // Replaces the whole file on each call. The stream is a temporary that closes at the end of the
  // statement, so the text is fully on disk before the next lookup.
  auto write_market = [&](const std::string& net) {
    std::ofstream(core::data_dir() / "market.json")
        << R"({"net": ")" << net << R"(", "gen": 5, "house": ")" << house
        << R"(", "wgo": "0x00000000000000000000000000000000000000B1", "qusd": "0x00000000000000000000000000000000000000a2",)"
        << R"( "swap": "0x00000000000000000000000000000000000000a3", "ombrix": "0x00000000000000000000000000000000000000a4"})";
  };
  // An ofstream does not create missing directories, so this has to come before the first
  // write_market call.
  std::filesystem::create_directories(core::data_dir());

  write_market("testnet");
  // The address keeps the spelling of the file, Cd in mixed case, whereas the row checked below
  // carries it in lower case.
  EXPECT_EQ(house_address(), house);
  EXPECT_EQ(house_swap_address(), "0x00000000000000000000000000000000000000a3");
  EXPECT_EQ(ombrix_token(), "0x00000000000000000000000000000000000000a4");
  std::vector<json> rows;
  ensure_house_row(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["address"], core::ascii_lower(house));
  EXPECT_EQ(rows[0]["base"]["address"], "0x00000000000000000000000000000000000000b1");
  auto p = read_house_price();
  ASSERT_TRUE(p) << "the House's price is read from the recorded pool";
  EXPECT_NEAR(*p, 0.25, 1e-12);

  // A deployment on the other chain, or none at all: the settings hold.
  write_market("mainnet");
  // The file is read again on each lookup, so the change of net takes effect at once, in the same
  // process.
  EXPECT_EQ(house_address(), "0x00000000000000000000000000000000000000ee");
  // No wgO token is in the settings, and the answer is empty although the file names one: a
  // deployment on the other chain is ignored as a whole, not mixed field by field with the
  // settings.
  EXPECT_EQ(house_wgo_token(), "");
  std::filesystem::remove(core::data_dir() / "market.json");
  EXPECT_EQ(house_swap_address(), "0x00000000000000000000000000000000000000ef");
}

// The fake node holds the system's own contracts to their compiled interface: a script for a
// function or event the contract lacks fails the case by name, and a call to one reverts.
TEST(LiqHouse, TheFakeNodeAnswersOnlyWhatTheCompiledContractsHave) {
  testkit::FakeRpcNode node;
  const std::string house = "0x00000000000000000000000000000000000000aB";
  const std::string swap = "0x00000000000000000000000000000000000000ac";
  node.own(house, "House");
  node.own(swap, "HouseSwap");
  node.call(house, "0x3e0dc34e", "0x" + std::string(64, '1'));  // poolId()
  // Caught by hand because the message is checked too: it has to name the selector and the
  // contract. ADD_FAILURE is reached only when nothing was thrown.
  try {
    node.call(house, "0x56512ee4", "0x");  // wgO() is the swap's, not the House's
    ADD_FAILURE() << "scripted a function the House lacks";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "scripted call 0x56512ee4 on House: the compiled House has no such function");
  }
  // This event belongs to HouseSwap and must be accepted; a throw here would fail the test. The
  // next one differs in its topic, which matches no event of the contract.
  node.add_log({{"address", swap},
                {"topics", {"0xbfd50a04f1e6e4aee344f5d0e7f15d74d0dbb58cd1f711daa6463094ca9508cd"}},
                {"blockNumber", "0x1"},
                {"data", "0x"}});
  EXPECT_THROW(node.add_log({{"address", swap}, {"topics", {"0x" + std::string(64, 'e')}}, {"data", "0x"}}),
               std::logic_error);
  EXPECT_THROW(node.own(swap, "NoSuchContract"), std::logic_error);

  // A handler cannot make the House answer what it has no function for.
  node.handle("eth_call", [](const json&) { return json("0x" + std::string(64, '0')); });
  RpcClient c = rpc_client_new(node.url(), 5);
  auto missing = eth_call(c, CallArgs{.from = "0x0000000000000000000000000000000000000001", .to = house, .data = "0xdeadbeef", .state_override = std::nullopt});
  // Ends the test if the call succeeded, because error() may be read only on a failure.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, RpcErrorKind::Rpc);
  auto kept = eth_call(c, CallArgs{.from = "0x0000000000000000000000000000000000000001", .to = house, .data = "0x3e0dc34e", .state_override = std::nullopt});
  EXPECT_TRUE(kept);
}
