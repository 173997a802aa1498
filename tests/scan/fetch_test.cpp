// The one-shot detail fetches against a fake block explorer on port 0: what each stores, one
// thread per key, the 20 s freshness on the settable clock, a failed thread start, and request
// text that can only ever be one path segment.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/clock.h"
#include "core/json.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "kit/thread_faults.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"

using namespace ombrix;
using namespace ombrix::rhc::index;
using core::json;
using testkit::FakeResponse;

namespace {

// The hash has the usual 66 characters and contains letters, so the upper-case spelling tried
// below really differs from this one.
const std::string kTxHash = "0x" + std::string(62, 'a') + "01";
const std::string kAddr = "0x00000000000000000000000000000000000000a1";
const std::string kTokenAddress = "0x00000000000000000000000000000000000000b2";
constexpr const char* kUsdgToken = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";

// Polls in real time, about five seconds at the least before it gives up; moving the test clock
// does not shorten the wait. The condition runs again on each try, so one with side effects
// repeats them.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

FakeResponse body(const json& v) { return {.body = v.dump()}; }

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands still unless a test advances it, so the age of a stored entry is exactly
    // the sum of the advances since it was stored.
    core::set_test_clock_ms(2'000'000'000);
    explorer.keep_alive_timeout(std::chrono::seconds(1));
  }
  // Disarms a thread failure that a test set but did not use up; otherwise the next test's first
  // thread start could fail instead.
  void TearDown() override {
    (void)testkit::fail_thread_starts(0);
    core::clear_test_clock();
  }
  // Counts one exact path: requests for a transaction's "/logs" do not add to the count of the
  // transaction itself.
  size_t gets(const std::string& path) { return explorer.count("GET", "/api/v2" + path); }
  void serve(const std::string& path, const json& v) { explorer.on("GET", "/api/v2" + path, body(v)); }

  testkit::TempDataDir data;
  testkit::FakeHttp explorer;
  // Declared last because members are built in declaration order and this one needs the temp
  // directory's base and the explorer's URL. Port 1 stands in for the node, which these tests do
  // not need.
  testkit::ScanEndpoints ends{data.base(), "http://127.0.0.1:1", explorer.url()};
};

TEST_F(Fetch, TransactionDetailIsFetchedOncePerHashAndAgainWhenStale) {
  // The 150 ms delay keeps the first fetch in flight while the second start is made. Without it
  // the first could already be stored, and the second would be turned away for being fresh instead
  // of for being in flight.
  explorer.on("GET", "/api/v2/transactions/" + kTxHash,
              FakeResponse{.body = json{{"hash", kTxHash}, {"raw_input", "0xa9059cbb"}, {"gas_used", "21000"},
                                        {"revert_reason", "nope"}}.dump(),
                           .head_delay = std::chrono::milliseconds(150)});
  serve("/transactions/" + kTxHash + "/logs", {{"items", {{{"index", 3}, {"address", kUsdgToken}}}}});
  serve("/transactions/" + kTxHash + "/internal-transactions", {{"items", {{{"transaction_hash", kTxHash}}}}});

  std::string shouted = kTxHash;
  // The loop also turns the prefix into "0X", so the next line cuts it off and puts "0x" back. The
  // cast matters because toupper is undefined for negative char values.
  for (auto& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));
  start_scan_tx("  0x" + shouted.substr(2) + " ");
  start_scan_tx(kTxHash);  // in flight: no second thread
  // Waits for both the stored page and the key's release. If the key were still in flight, the
  // freshness check further down would be turned away for the wrong reason.
  ASSERT_TRUE(eventually([] { return read_tx_cache(kTxHash).has_value() && !tx_fetch_running(kTxHash); }));
  EXPECT_EQ(gets("/transactions/" + kTxHash), 1u);
  json d = *read_tx_cache(kTxHash);
  EXPECT_EQ(d["ok"], true);
  EXPECT_EQ(d["tx"]["input"], "0xa9059cbb");
  // The explorer sends gas as the text "21000" and the row holds a number. Likewise "raw_input"
  // arrives as "input" and "revert_reason" as "revert".
  EXPECT_EQ(d["tx"]["gas_used"], 21000);
  EXPECT_EQ(d["tx"]["revert"], "nope");
  EXPECT_EQ(d["tx"]["ok"], true);
  ASSERT_EQ(d["logs"].size(), 1u);
  EXPECT_EQ(d["logs"][0]["index"], 3);
  EXPECT_EQ(d["internal"].size(), 1u);

  // 19.9 s is still inside the 20 s window, so this start must neither leave a key in flight nor
  // add a request.
  core::advance_test_clock_ms(19'900);
  start_scan_tx(kTxHash);
  EXPECT_FALSE(tx_fetch_running(kTxHash));
  EXPECT_EQ(gets("/transactions/" + kTxHash), 1u);
  core::advance_test_clock_ms(5'100);  // 25 s after the store
  start_scan_tx(kTxHash);
  // The record's own count is checked right after this wait without another one, which relies on
  // the record being requested before its internal transactions.
  ASSERT_TRUE(eventually([&] { return gets("/transactions/" + kTxHash + "/internal-transactions") == 2; }));
  EXPECT_EQ(gets("/transactions/" + kTxHash), 2u);
}

TEST_F(Fetch, TransactionDetailRowAndFailedReads) {
  struct Case {
    const char* name;
    json record;
    std::function<void(const json& tx)> check;
  } cases[] = {
      {"gas used 0 keeps the mapper's, empty input adds nothing",
       {{"hash", kTxHash}, {"gas_used", "0"}, {"raw_input", ""}},
       [](const json& tx) {
         // Indexing a const json needs the key to exist, so the null checks also require the key
         // to be present, while an empty input must leave its key out entirely.
         EXPECT_EQ(tx["gas_used"], nullptr);
         EXPECT_FALSE(tx.contains("input"));
         EXPECT_EQ(tx["decoded"], nullptr);
       }},
      {"decoded input",
       {{"hash", kTxHash}, {"decoded_input", {{"method_call", "swap(uint256 a)"}, {"method_id", "12345678"}, {"parameters", json::array()}}}},
       [](const json& tx) { EXPECT_EQ(tx["decoded"]["name"], "swap"); }},
      {"record without a hash", {{"status", "ok"}}, [](const json& tx) { EXPECT_EQ(tx, nullptr); }},
  };
  for (const auto& c : cases) {
    serve("/transactions/" + kTxHash, c.record);
    // Fetches in the calling thread, so the cache can be read at once. The clock does not move
    // between cases, so each run has to replace a row that is still fresh; the freshness test
    // belongs to start_scan_tx.
    run_scan_tx(kTxHash);
    auto d = read_tx_cache(kTxHash);
    ASSERT_TRUE(d) << c.name;
    c.check((*d)["tx"]);
    // Neither list is scripted: both reads fail and are stored as null beside the record.
    EXPECT_EQ((*d)["logs"], nullptr) << c.name;
    EXPECT_EQ((*d)["internal"], nullptr) << c.name;
  }
  // This hash has no scripted record. A failed list only becomes null, but a failed record read
  // fails the whole detail.
  EXPECT_EQ(fetch_tx_detail(kTxHash + "ff").error(), "index offline");
}

TEST_F(Fetch, FailedThreadStartLeavesNoKeyInFlight) {
  serve("/transactions/" + kTxHash, {{"hash", kTxHash}});
  // Makes the next thread start fail. The key must be released on that path, or the second start
  // would take it for a running fetch and the hash could not be loaded again.
  testkit::fail_thread_starts(1);
  start_scan_tx(kTxHash);
  EXPECT_FALSE(tx_fetch_running(kTxHash));
  EXPECT_FALSE(read_tx_cache(kTxHash));
  start_scan_tx(kTxHash);  // tries again
  ASSERT_TRUE(eventually([] { return read_tx_cache(kTxHash).has_value(); }));
}

TEST_F(Fetch, AddressTabsWithTheCursorOnTheNamedTabOnly) {
  const std::string base = "/addresses/" + kAddr;
  serve(base, json::array());  // not an object: every info key at its default
  // The balances come as a bare array here and as an object further down; both forms are accepted.
  serve(base + "/token-balances", json::array({{{"token", {{"address_hash", kUsdgToken}, {"decimals", "6"}}}, {"value", "12500000"}}}));
  serve(base + "/token-transfers", {{"items", json::array()}, {"next_page_params", json::object()}});
  serve(base + "/transactions", {{"items", {{{"hash", kTxHash}}}}, {"next_page_params", {{"block_number", 9}}}});
  const std::string cursor = R"({"block_number":5,"index":2})";
  // The key is made from address, tab and cursor together, so a later page of one tab does not
  // overwrite the first page of the address.
  const std::string key = index_cache_key(kAddr, "xfers", cursor);
  run_scan_addr(kAddr, key, "xfers", cursor);

  // The JSON cursor becomes the query of the named tab's request, and the loop below checks that
  // the other four tabs are asked without one.
  EXPECT_EQ(explorer.last("GET", "/api/v2" + base + "/token-transfers")->query, "block_number=5&index=2");
  for (const char* tab : {"/transactions", "/token-balances", "/internal-transactions", "/logs"})
    EXPECT_EQ(explorer.last("GET", "/api/v2" + base + tab)->query, "") << tab;
  auto d = index_cache_get(address_cache(), key);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["info"], (json{{"ok", true}, {"name", ""}, {"verified", false}, {"contract", false}, {"ens", ""},
                                {"creator", ""}, {"creation_tx", ""}}));
  // An empty next_page_params object means there is no further page, so "next" is null and not an
  // empty object.
  EXPECT_EQ((*d)["xfers"], (json{{"items", json::array()}, {"next", nullptr}}));
  EXPECT_EQ((*d)["txs"]["next"], (json{{"block_number", 9}}));
  EXPECT_EQ((*d)["tokens"]["items"].size(), 1u);
  // Neither of these two tabs is scripted. A failed read is null, which a caller can tell from a
  // tab that was read and is empty.
  EXPECT_EQ((*d)["internal"], nullptr);
  EXPECT_EQ((*d)["events"], nullptr);
  // An object without "items" is an empty tab.
  serve(base + "/token-balances", {{"next_page_params", {{"p", 2}}}});
  auto page = fetch_token_balances(kAddr, std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(index_page_json(*page), (json{{"items", json::array()}, {"next", {{"p", 2}}}}));
}

TEST_F(Fetch, ContractRecords) {
  struct Case {
    const char* name;
    json record;
    json expect;  // the members checked
  } cases[] = {
      {"source without is_verified", {{"source_code", "contract A {}"}}, {{"verified", true}, {"source", "contract A {}"}}},
      {"is_verified false wins", {{"source_code", "x"}, {"is_verified", false}}, {{"verified", false}}},
      {"runs as text", {{"optimization_runs", "200"}, {"optimization_enabled", true}}, {{"optimization_runs", 200}, {"optimization", true}}},
      {"runs null", {{"optimization_runs", nullptr}}, {{"optimization_runs", 0}}},
      {"implementation from address", {{"implementations", {{{"address_hash", ""}, {"address", kTokenAddress}}}}}, {{"implementation", kTokenAddress}}},
      {"no implementations", {{"implementations", json::array()}}, {{"implementation", nullptr}}},
      {"abi as text stays text", {{"abi", "[{\"type\":\"function\"}]"}}, {{"abi", "[{\"type\":\"function\"}]"}}},
      {"not an object", json::array(), {{"verified", false}, {"name", ""}, {"abi", nullptr}}},
  };
  for (const auto& c : cases) {
    serve("/smart-contracts/" + kTokenAddress, c.record);
    json got = index_contract(kTokenAddress);
    // Checked before the members are, because indexing a non-const json adds a missing key as
    // null, which would then pass for an expected null. A body that is not an object still yields
    // all 11 keys, unlike the failed request below.
    EXPECT_EQ(got.size(), 11u) << c.name;
    for (const auto& [k, v] : c.expect.items()) EXPECT_EQ(got[k], v) << c.name << " " << k;
  }
  EXPECT_EQ(index_contract(kAddr), (json{{"verified", false}}));  // unscripted: the failure object
  serve("/smart-contracts/" + kTokenAddress, {{"name", "Tok"}});
  std::string upper = kTokenAddress;
  // Index 40 is the "b" of the final "b2", so only the case differs and the cache lookup must
  // ignore it.
  upper[40] = 'B';
  run_scan_contract(kTokenAddress);
  EXPECT_EQ((*read_contract_cache(upper))["name"], "Tok");
}

TEST_F(Fetch, TokenPageWithTransfersAndHolders) {
  const std::string base = "/tokens/" + kTokenAddress;
  serve(base, {{"address_hash", kTokenAddress}, {"symbol", "BIG"}, {"decimals", "24"}, {"holders_count", "3"}});
  // Three holders in three shapes: a nested address object, a flat address_hash, and none at all.
  // The last is dropped, which leaves two rows.
  serve(base + "/holders",
        {{"items",
          {{{"address", {{"hash", kAddr}}}, {"value", "1500000000000000000"}, {"percentage", "12.5"}},
           {{"address_hash", kAddr}, {"value", "5"}, {"percentage", true}},
           {{"value", "7"}}}},
         {"next_page_params", json::object()}});
  auto page = fetch_token_page(kTokenAddress, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error();
  EXPECT_FALSE(page->contains("transfers"));  // the transfers read failed
  EXPECT_FALSE(page->contains("transfers_next"));
  ASSERT_EQ((*page)["holder_list"].size(), 2u);
  // With the cap, 1.5e18 divided by 10^18 is 1.5; with the full 24 decimals it would be 0.0000015.
  EXPECT_EQ((*page)["holder_list"][0], (json{{"address", kAddr}, {"amount", "1.5 BIG"}, {"value", "1500000000000000000"},
                                              {"pct", 12.5}, {"usdg", false}}));  // 24 decimals capped at 18
  // The percentage was the boolean true, which is not taken for a number.
  EXPECT_EQ((*page)["holder_list"][1]["pct"], nullptr);
  EXPECT_EQ((*page)["holders_next"], nullptr);
  for (const char* k : {"ok", "index"}) EXPECT_EQ((*page)[k], true) << k;
  EXPECT_EQ((*page)["source"], "index");
  // The fetch also stores its page, under the token and both cursors, here two empty ones.
  EXPECT_EQ((*read_token_cache(kTokenAddress, std::nullopt, std::nullopt))["holders"], 3);

  serve(base + "/transfers", {{"items", json::array()}, {"next_page_params", {{"block_number", 4}}}});
  serve(base + "/holders", {{"next_page_params", {{"p", 1}}}});
  page = fetch_token_page(kTokenAddress, R"({"block_number":7})", std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(explorer.last("GET", "/api/v2" + base + "/transfers")->query, "block_number=7");
  // The transfers were read and are empty, so the key is there with an empty array; after the
  // failed read above it was absent.
  EXPECT_EQ((*page)["transfers"], json::array());
  EXPECT_EQ((*page)["transfers_next"], (json{{"block_number", 4}}));
  EXPECT_EQ((*page)["holder_list"], json::array());
  EXPECT_EQ((*page)["holders_next"], (json{{"p", 1}}));

  // Two different failures: an unscripted record is "index offline", while a record that arrives
  // without an address is "token not found". Neither may leave a page in the cache.
  EXPECT_EQ(fetch_token_page(kAddr, std::nullopt, std::nullopt).error(), "index offline");
  serve("/tokens/" + kAddr, {{"name", "no address"}});
  EXPECT_EQ(fetch_token_page(kAddr, std::nullopt, std::nullopt).error(), "token not found");
  EXPECT_FALSE(read_token_cache(kAddr, std::nullopt, std::nullopt));
}

TEST_F(Fetch, TokenPageRefetchedFromTwentySeconds) {
  serve("/tokens/" + kTokenAddress, {{"address_hash", kTokenAddress}});
  auto records = [&] { return gets("/tokens/" + kTokenAddress); };
  start_scan_token(kTokenAddress, std::nullopt, std::nullopt);
  ASSERT_TRUE(eventually([&] { return gets("/tokens/" + kTokenAddress + "/holders") == 1; }));
  // The page must be stored before the clock moves, or it would get a later time stamp and seem
  // younger than the test assumes.
  ASSERT_TRUE(eventually([] { return read_token_cache(kTokenAddress, std::nullopt, std::nullopt).has_value(); }));
  core::advance_test_clock_ms(19'900);
  testkit::fail_thread_starts(1);
  start_scan_token(kTokenAddress, std::nullopt, std::nullopt);
  EXPECT_EQ(testkit::fail_thread_starts(0), 1);  // fresh: no thread was even tried
  // 19,900 + 100 ms is exactly 20 s, which already counts as stale.
  core::advance_test_clock_ms(100);
  start_scan_token(kTokenAddress, std::nullopt, std::nullopt);
  ASSERT_TRUE(eventually([&] { return records() == 2; }));
  // A failed record read stores nothing and leaves the old page readable.
  explorer.on("GET", "/api/v2/tokens/" + kTokenAddress, FakeResponse{.status = 404});
  // The wait above saw only the second record request, so that fetch may still be running. Each
  // try moves the clock 25 s on, which makes whatever has been stored stale, and starts again in
  // case the last start was turned away.
  ASSERT_TRUE(eventually([&] {  // once the second fetch has stored its page and left the in-flight set
    core::advance_test_clock_ms(25'000);
    start_scan_token(kTokenAddress, std::nullopt, std::nullopt);
    return records() >= 3;
  }));
  EXPECT_TRUE(read_token_cache(kTokenAddress, std::nullopt, std::nullopt));
}

TEST(HolderRow, TokenMembersUsdgAndPercentages) {
  struct Case {
    const char* name;
    json item;
    std::string token;
    json expect;  // amount, usdg, pct; null: no row
  } cases[] = {
      {"usdg page without token member", {{"address", kAddr}, {"value", "2500000"}}, kUsdgToken,
       {{"amount", "2.5 USDG"}, {"usdg", true}, {"pct", nullptr}}},
      {"other page: its decimals and symbol", {{"address", kAddr}, {"value", "2500"}}, kTokenAddress,
       {{"amount", "2.5 TOK"}, {"usdg", false}, {"pct", nullptr}}},
      {"token member decimals and symbol", {{"address", kAddr}, {"value", "25"}, {"token", {{"address_hash", kTokenAddress}, {"decimals", "1"}, {"symbol", "T1"}}}},
       kTokenAddress, {{"amount", "2.5 T1"}, {"usdg", false}, {"pct", nullptr}}},
      {"usdg named by the token member", {{"address", kAddr}, {"value", "1000000"}, {"token", {{"address", kUsdgToken}}}, {"percentage", 3}},
       kTokenAddress, {{"amount", "1 USDG"}, {"usdg", true}, {"pct", 3.0}}},
      {"no holder address", {{"value", "1"}}, kTokenAddress, nullptr},
      {"not an object", json::array(), kTokenAddress, nullptr},
  };
  for (const auto& c : cases) {
    // The 3 and "TOK" are the page's decimals and symbol, used when the item brings none of its
    // own: 2500 / 10^3 is "2.5 TOK". A token member with one decimal makes 25 into 2.5, and USDG
    // counts with six, so 2500000 is also 2.5.
    auto row = holder_row(c.item, 3, "TOK", c.token);
    if (c.expect.is_null()) {
      EXPECT_FALSE(row) << c.name;
      continue;
    }
    ASSERT_TRUE(row) << c.name;
    for (const auto& [k, v] : c.expect.items()) EXPECT_EQ((*row)[k], v) << c.name << " " << k;
  }
}

TEST_F(Fetch, RequestTextStaysOneSegment) {
  const std::string hostile = "0x../../stats?q=%2F#";
  // Each "/" becomes %2F, "?" %3F, "=" %3D and "#" %23. The "%" already in the text becomes %25,
  // so its "%2F" turns into "%252F" and decodes back to the typed text, not to a slash.
  const std::string encoded = "0x..%2F..%2Fstats%3Fq%3D%252F%23";
  run_scan_addr(hostile, "k", std::nullopt, std::nullopt);
  (void)index_contract(hostile);
  (void)fetch_token_page(hostile, std::nullopt, std::nullopt);
  run_scan_tx(hostile);
  auto seen = explorer.journal();
  // Six for the address (its record and five tabs), one for the contract, one for the token, whose
  // page stops at the failed record, and three for the transaction, whose lists are read even when
  // the record fails.
  ASSERT_EQ(seen.size(), 6u + 1 + 1 + 3);
  for (const auto& r : seen) {
    EXPECT_EQ(r.query, "") << r.target;
    EXPECT_NE(r.target.find(encoded), std::string::npos) << r.target;
    EXPECT_TRUE(r.target.starts_with("/api/v2/")) << r.target;
  }
}

}  // namespace
