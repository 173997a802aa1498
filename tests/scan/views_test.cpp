// The address, token, list, search and suggest kinds against a fake node and a fake block
// explorer, with seeded caches and liquidity snapshots; and the address check of the kinds that
// take an address, before any request leaves the process.
#include <gtest/gtest.h>

#include "kit/fresh.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/poller.h"
#include "rhc/scan/addr.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"
#include "rhc/scan/token.h"
#include "view_kit.h"

using namespace ombrix;
using namespace ombrix::scantest;
namespace idx = ombrix::rhc::index;
namespace scan = ombrix::rhc::scan;

namespace {

// Sends each view request through scan_api, parses the JSON text that comes back and compares its
// fields with what the fake node and explorer were told to answer. A ViewWorld in each test that
// needs one supplies the two servers, emptied list slots and a fixed clock; the test then seeds
// caches, slots or the liquidity snapshot before it asks. Those stores are reached through free
// functions and not through the world, so what is seeded first decides what a later request in the
// same test sees. Where a view starts its fetch in the background, the test polls with eventually
// before it goes on.
const std::string kA = addr_of(21);
const std::string kT = addr_of(22);

// The query goes in as raw text, so callers percent-encode values with spaces or reserved
// characters. An answer that is not JSON throws in the parse and fails the test.
json api(const std::string& path, const std::string& query = "") { return json::parse(scan::scan_api(path, query)); }

// Encodes a number as the 32-byte word a contract call returns: 250 becomes fa behind 62 zeros. A
// 64-bit value has at most 16 hex digits, so the padding length cannot go below zero.
std::string hex_word(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  std::string s = buf;
  return "0x" + std::string(64 - s.size(), '0') + s;
}

// Gives each test an account with 1 ETH, nonce 3 and no code; a test overrides just the method it
// is about. The world is a member, so it is built before SetUp scripts the node, and its
// destructor clears the test clock after each test.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is 10^18 wei, which the views print as "1 ETH".
    w.node.result("eth_getBalance", "0xde0b6b3a7640000");
    w.node.result("eth_getTransactionCount", "0x3");
    w.node.result("eth_getCode", "0x");
  }
  void usdg_balance(const std::string& who, uint64_t units) {
    // The call data is the balanceOf selector and one argument: the 20-byte address without its
    // 0x, padded with 24 zero digits to 32 bytes. Units are millionths, so 12'500'000 reads as
    // 12.5 USDG.
    w.node.call(kUsdg, "0x70a08231" + std::string(24, '0') + who.substr(2), hex_word(units));
  }
  ViewWorld w;
};

// With nothing in the address cache the view answers from the node alone and reports itself as
// loading. The address goes in with mixed case and outer spaces and must come back trimmed and in
// lower case.
TEST_F(Views, AddressFromTheNodeBeforeTheIndex) {
  const std::string mixed = "0xAbCdEf" + std::string(34, '0');
  const std::string lower = core::ascii_lower(mixed);
  usdg_balance(lower, 12'500'000);
  json v = api("addr", "a=" + scan::percent_encode("  " + mixed + " "));
  EXPECT_EQ(v["address"], lower);
  EXPECT_EQ(v["eth"], "1 ETH");
  EXPECT_EQ(v["nonce"], 3);
  EXPECT_EQ(v["usdg"], "12.5 USDG");
  EXPECT_EQ(v["code"], nullptr);
  EXPECT_EQ(v["contract"], false);
  // The node's block number 0x64 is 100.
  EXPECT_EQ(v["head"], 100);
  EXPECT_EQ(v["indexed"], false);
  EXPECT_EQ(v["loading"], true);
  EXPECT_EQ(v["source"], "rpc");
  EXPECT_EQ(v["error"], "index wait");
  ASSERT_EQ(v["tokens"].size(), 1u);
  // The balance is priced at 1.0 although this test publishes no liquidity snapshot: 12.5 units
  // give $12.50.
  EXPECT_EQ(v["tokens"][0]["usd"], "$12.50");
  EXPECT_EQ(v["tokens"][0]["price_usd"], 1.0);
  EXPECT_EQ(v["tokens"][0]["token"], kUsdg);
  // The batch was one request of four calls.
  size_t batched = 0;
  // Adding the flag counts the calls that arrived in a batch. The count is taken before the next
  // address request, so it covers the first one alone.
  for (const auto& e : w.node.journal()) batched += e.batched;
  EXPECT_EQ(batched, 4u);

  // The word usdg is accepted in place of the token's address.
  EXPECT_EQ(api("addr", "a=usdg")["address"], core::ascii_lower(kUsdg));
}

TEST_F(Views, AddressCodeAndFailures) {
  struct Case {
    json code;
    bool contract;
    uint64_t bytes;
  } cases[] = {{"0x", false, 0}, {"0x00", false, 0}, {"0x60016002", true, 4}, {nullptr, false, 0}};
  // Eight hex digits are four bytes, so 0x60016002 is a contract of size 4. A lone 0x00 counts as
  // no code with size 0, and so does a null answer.
  for (const auto& c : cases) {
    w.node.result("eth_getCode", c.code);
    json v = api("addr", "a=" + kA);
    EXPECT_EQ(v["contract"], c.contract) << c.code;
    EXPECT_EQ(v["code_bytes"], c.bytes) << c.code;
  }
  w.node.result("eth_blockNumber", "nope");
  // Here "code" names the kind of error and is not contract code: a block number that cannot be
  // parsed fails the whole view, not just one figure.
  EXPECT_EQ(api("addr", "a=" + kA)["code"], "decode");
  EXPECT_EQ(api("addr", "a=" + kA)["error"], "The chain node answered badly: its answer could not be read (decode).");
  w.node.error("eth_blockNumber", {{"code", -1}, {"message", "down"}});
  // An error sent by the node itself passes its message through unchanged.
  EXPECT_EQ(api("addr", "a=" + kA)["error"], "down");
}

// A figure whose read failed is null and named under "unread", never a zero it did not read; the
// figures that were read stand beside it.
TEST_F(Views, FiguresThatCouldNotBeReadAreNotZero) {
  struct Case {
    const char* method;
    const char* figure;
  } cases[] = {{"eth_getBalance", "eth"}, {"eth_getTransactionCount", "nonce"}, {"eth_call", "usdg"}, {"eth_getCode", "code"}};
  for (const auto& c : cases) {
    // The world outlives the loop, so each case starts fresh and then scripts its balance again.
    testkit::start_fresh({"liq"});
    usdg_balance(kA, 2'000'000);
    // One call of the method fails and a later one would succeed, so finding the figure under
    // "unread" also shows that the view does not repeat the read within the request.
    w.node.fail_first(c.method, 1, "header not found");
    json v = api("addr", "a=" + kA);
    EXPECT_EQ(v["ok"], true) << c.method;
    EXPECT_EQ(v["unread"], json::array({c.figure})) << c.method;
    // A null code would prove nothing, since an account without code also shows null when the read
    // succeeds.
    if (std::string(c.figure) != "code") {
      EXPECT_EQ(v[c.figure], nullptr) << c.method;
    }
    // The three other figures must keep their real values; 2'000'000 units are 2 USDG.
    for (auto [key, shown] : {std::pair{"eth", json("1 ETH")}, {"nonce", json(3)}, {"usdg", json("2 USDG")}}) {
      if (key != std::string(c.figure)) {
        EXPECT_EQ(v[key], shown) << c.method << " " << key;
      }
    }
  }
}

// An explorer that fails is an outage, not an empty history: the view stays in its warm-up state
// and says in words what is down; a single failed tab is named while the rest reads as indexed.
TEST_F(Views, AddressDuringAnExplorerOutage) {
  // The key of the first page, with no cursor. It must be the key the background fetch stores
  // under, because the loop below waits for that entry.
  const std::string key = idx::index_cache_key(kA, std::nullopt, std::nullopt);
  const json all_tabs = {"txs", "xfers", "tokens", "internal", "events"};
  struct Case {
    const char* name;
    testkit::FakeHandler explorer;
    bool indexed;
    json error;  // the answer's "error", null for none
    const char* words;
    json failed;
  } cases[] = {
      {"every read 503", [](const testkit::FakeRequest&) { return testkit::FakeResponse{.status = 503, .body = "busy"}; },
       false, "index offline", "answered with an error (index offline)", all_tabs},
      {"connection cut mid-body",
       [](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})", .stall_after = 3, .cut = true}; },
       false, "index wait", "could not be reached", all_tabs},
      {"one list 404",
       [](const testkit::FakeRequest& r) {
         // One list fails while the others answer, so the view still counts as indexed and has no
         // "error"; the failed tab is named in "index_failed" and explained in "index_error".
         if (r.path.ends_with("/transactions")) return testkit::FakeResponse{.status = 404, .body = "{}"};
         return testkit::FakeResponse{.body = R"({"items":[]})"};
       },
       true, nullptr, "(index offline)", json::array({"txs"})},
  };
  for (auto& c : cases) {
    testkit::start_fresh({"liq"});
    w.explorer.fallback(c.explorer);
    // The first request finds no stored entry, so it answers as not indexed and starts the fetch.
    // The fetch stores an entry even when every list failed, and the second request builds its
    // outage words from that.
    json first = api("addr", "a=" + kA);
    EXPECT_EQ(first["indexed"], false) << c.name;
    ASSERT_TRUE(eventually([&] { return idx::index_cache_get(idx::address_cache(), key).has_value(); })) << c.name;
    json v = api("addr", "a=" + kA);
    EXPECT_EQ(v["indexed"], c.indexed) << c.name;
    EXPECT_EQ(v["loading"], !c.indexed) << c.name;
    EXPECT_EQ(v["source"], c.indexed ? "index" : "rpc") << c.name;
    EXPECT_EQ(v.contains("error") ? v["error"] : json(nullptr), c.error) << c.name;
    EXPECT_NE(v.value("index_error", "").find(c.words), std::string::npos) << c.name << ": " << v.value("index_error", "");
    EXPECT_EQ(v["index_failed"], c.failed) << c.name;
    EXPECT_EQ(v["eth"], "1 ETH") << c.name;  // the node's facts stand
    // The window passes and one good answer clears the latch for the next case.
    w.explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = "{}"}; });
    // The clock is a set value that sleeping would not move, so the test advances it by hand.
    core::advance_test_clock_ms(3000);
    ASSERT_TRUE(idx::index_get("/ok")) << c.name;
  }
}

// A JSON cursor with nothing but "to" is dropped, while one that also has items_count is kept
// unchanged. Bare digits are dropped too, but text that is not JSON, even blanks, passes through.
TEST(AddrCursor, Filter) {
  struct Case {
    std::optional<std::string> cursor;
    bool kept;
  } cases[] = {
      {R"({"to":5})", false}, {R"({"to":5,"items_count":50})", true}, {"12345", false}, {"abc", true},
      {"   ", true},          {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The view points into the case's own string, which lives through the call; it stays empty for
    // the case without a cursor.
    std::optional<std::string_view> in;
    if (c.cursor) in = *c.cursor;
    auto out = scan::filter_addr_cursor(in);
    EXPECT_EQ(out.has_value(), c.kept) << c.cursor.value_or("(none)");
    if (out) {
      EXPECT_EQ(*out, *c.cursor);
    }
  }
  // Thousands commas are skipped and the text after the number is ignored. Text that does not
  // start with a number gives 0 and not an error.
  EXPECT_EQ(scan::parse_amount_text("1,234.5 USDG"), 1234.5);
  EXPECT_EQ(scan::parse_amount_text("USDG 5"), 0);
}

TEST_F(Views, AddressFromTheCachedIndexAndContract) {
  w.node.result("eth_getCode", "0x6001600200");
  const std::string key = idx::index_cache_key(kA, std::nullopt, std::nullopt);
  // The plain token is stored ahead of USDG so that the reversed order in the answer shows the
  // sorting.
  json tok_row = {{"token", kT}, {"address", kT}, {"amount", "0.5 T"}, {"symbol", "T"}};
  json usdg_row = {{"token", kUsdg}, {"address", kUsdg}, {"amount", "2 USDG"}, {"usdg", true}};
  // A null tab and an empty one must stay apart: xfers is null and yields no "token_transfers" at
  // all, while events has zero items and yields an empty list.
  idx::index_cache_put(idx::address_cache(), key,
                       {{"ok", true},
                        {"info", {{"name", ""}, {"verified", false}, {"contract", true}, {"ens", "a.hood"}}},
                        {"txs", {{"items", {{{"hash", hash_of(5)}}}}, {"next", {{"p", 2}}}}},
                        {"xfers", nullptr},
                        {"tokens", {{"items", {tok_row, usdg_row}}, {"next", nullptr}}},
                        {"internal", nullptr},
                        {"events", {{"items", json::array()}, {"next", nullptr}}}});
  // The quotes and angle brackets must come back exactly as stored, with no HTML escaping.
  const std::string source = "// SPDX\ncontract A { string s = \"<b>\"; }\n";
  idx::index_cache_put(idx::contract_cache(), kA,
                       {{"verified", true}, {"name", "Alpha"}, {"source", source}, {"abi", "[]"}, {"compiler", "v0.8"}});
  rhc::liq::publish_liq_snapshot(liq_fixture({{{"address", kT}, {"symbol", "T"}, {"price_usd", 0.01}}}));
  json v = api("addr", "a=" + kA);
  EXPECT_EQ(v["indexed"], true);
  EXPECT_EQ(v["source"], "index");
  EXPECT_FALSE(v.contains("error"));
  // The index entry has an empty name and says unverified; the contract record supplies "Alpha"
  // and turns verified to true.
  EXPECT_EQ(v["name"], "Alpha");
  EXPECT_EQ(v["ens"], "a.hood");
  EXPECT_EQ(v["creator"], "");
  EXPECT_EQ(v["verified"], true);
  EXPECT_EQ(v["source_code"], source);
  EXPECT_EQ(v["abi"], "[]");
  EXPECT_EQ(v["txs_next"], (json{{"p", 2}}));
  EXPECT_FALSE(v.contains("token_transfers"));
  EXPECT_EQ(v["xfers_next"], nullptr);
  EXPECT_EQ(v["events"], json::array());
  ASSERT_EQ(v["tokens"].size(), 2u);
  EXPECT_EQ(v["tokens"][0]["usd"], "$2.00");
  // 0.5 T at the snapshot's 0.01 is 0.005, printed with six decimals because it is so small; the
  // USDG row above is 2 at 1.0.
  EXPECT_EQ(v["tokens"][1]["usd"], "$0.005000");
  EXPECT_EQ(v["tokens"][1]["price_usd"], 0.01);
}

// A token page that is not cached is filled in from whatever else is known: fixed facts for USDG,
// then the token list and the liquidity snapshot.
TEST_F(Views, TokenPlaceholderCompletions) {
  std::string upper = core::ascii_lower(kUsdg);
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Upper-casing also turned the prefix into 0X, so the x is put back and only the digits differ
  // in case.
  upper[1] = 'x';
  json u = api("token", "a=" + upper);
  EXPECT_EQ(u["address"], core::ascii_lower(kUsdg));
  EXPECT_EQ(u["symbol"], "USDG");
  EXPECT_EQ(u["decimals"], 6);
  EXPECT_EQ(u["usdg"], true);

  json t = api("token", "a=" + kT);
  // The whole object is compared, so an added or missing key fails here. It is asked for before
  // the list and snapshot are seeded, when nothing is known about the token.
  EXPECT_EQ(t, (json{{"ok", true}, {"address", kT}, {"name", ""}, {"symbol", ""}, {"type", "ERC-20"}, {"decimals", 0},
                     {"supply", ""}, {"usdg", false}, {"source", "rpc"}, {"index", false}, {"loading", true},
                     {"degraded", true}, {"transfers", json::array()}, {"holder_list", json::array()}}));

  // The explorer sends decimals and holder counts as text; the view must return numbers. The
  // list's symbol TK also wins over the snapshot's LQ, while the price comes from the snapshot.
  idx::tokens_slot().put({{"items", {{{"address_hash", kT}, {"name", ""}, {"symbol", "TK"}, {"decimals", "9"}, {"holders_count", "4"}}}}});
  rhc::liq::publish_liq_snapshot(liq_fixture(
      {{{"address", kT}, {"symbol", "LQ"}, {"price_usd", 2.0}, {"tvl_usd", 10.0}}},
      {{{"name", "TK/WETH"}, {"base", {{"address", kT}}}, {"quote", {{"address", kWeth}}}}}));
  json c = api("token", "a=" + kT);
  EXPECT_EQ(c["name"], "");
  EXPECT_EQ(c["symbol"], "TK");
  EXPECT_EQ(c["decimals"], 9);
  EXPECT_EQ(c["holders"], 4);
  EXPECT_EQ(c["source"], "index");
  EXPECT_EQ(c["index"], true);
  EXPECT_EQ(c["degraded"], false);
  // A list row ends the degraded state but not the loading state, which lasts until the token's
  // own page is cached.
  EXPECT_EQ(c["loading"], true);
  EXPECT_EQ(c["price_usd"], 2.0);
  EXPECT_EQ(c["liq"], true);
  EXPECT_EQ(c["pools"].size(), 1u);
}

TEST_F(Views, TokenPageAndHolders) {
  json h = api("holders", "a=" + kT);
  EXPECT_EQ(h["loading"], true);
  EXPECT_EQ(h["error"], "index wait");
  EXPECT_EQ(h["holders"], json::array());
  // The fetch was started; the record read fails (unscripted) and nothing is stored.
  ASSERT_TRUE(eventually([&] { return w.explorer.count("GET", "/api/v2/tokens/" + kT) == 1; }));

  w.serve("/tokens/" + kT, {{"address_hash", kT}, {"symbol", "TK"}, {"decimals", "2"}, {"holders_count", "1"}});
  w.serve("/tokens/" + kT + "/holders", {{"items", {{{"address", kA}, {"value", "250"}}}}});
  // This fetch runs in the calling thread, so the page is stored by the time the next request asks
  // for it.
  ASSERT_TRUE(idx::fetch_token_page(kT, std::nullopt, std::nullopt));
  json page = api("token", "a=" + kT);
  EXPECT_EQ(page["loading"], false);
  EXPECT_EQ(page["index"], true);
  // The raw value 250 with 2 decimals is 2.5.
  EXPECT_EQ(page["holder_list"][0]["amount"], "2.5 TK");
  json held = api("holders", "a=" + kT + "&cursor=" + scan::percent_encode(R"({"p":2})"));
  EXPECT_EQ(held["count"], 1);  // the first page stands in for an uncached cursor
  EXPECT_EQ(held["holders"].size(), 1u);
  EXPECT_EQ(held["next"], nullptr);
}

TEST(TokenRows, UsdgFirstPinAndEnrich) {
  ViewWorld w;
  auto row = [](std::string a) { return json{{"address", a}}; };
  std::string upper_usdg = kUsdg;
  for (auto& c : upper_usdg) c = char(std::toupper(static_cast<unsigned char>(c)));
  upper_usdg[1] = 'x';
  // Letter case does not matter but the 0x does. The "token" field is checked as well as
  // "address", and a row that is not an object is simply no match.
  EXPECT_TRUE(scan::is_usdg_row(row(upper_usdg)));
  EXPECT_FALSE(scan::is_usdg_row(row(std::string(kUsdg).substr(2))));
  EXPECT_TRUE(scan::is_usdg_row({{"address", "x"}, {"token", kUsdg}}));
  EXPECT_FALSE(scan::is_usdg_row(json::array()));

  std::vector<json> rows = {row(kA), row(kT)};
  // With no USDG row in the list, one is made and put in front, so two rows become three.
  scan::pin_usdg_token(rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["symbol"], "USDG");
  EXPECT_EQ(rows[1], row(kA));
  rows = {row(kA), row(kT), row(kUsdg)};
  // A row already in the list is moved to the front unchanged, and the others keep their order.
  scan::pin_usdg_token(rows);
  EXPECT_EQ(rows, (std::vector<json>{row(kUsdg), row(kA), row(kT)}));

  rhc::liq::publish_liq_snapshot(liq_fixture({{{"address", kT}, {"symbol", "T"}, {"price_usd", 4.0}},
                                              {{"address", kA}, {"symbol", "A"}, {"price_usd", 4.0}}}));
  idx::tokens_slot().put({{"items", {{{"address_hash", kT}, {"holders_count", "8"}}}}});
  // A price of 0 counts as missing and takes the snapshot's 4.0, while 2.5 is kept although the
  // snapshot also has 4.0 for that token. The last row is not an object and must be left alone.
  rows = {{{"address", kT}, {"price_usd", 0}}, {{"address", kA}, {"price_usd", 2.5}}, json("x")};
  scan::enrich_token_rows(rows);
  EXPECT_EQ(rows[0]["price_usd"], 4.0);
  EXPECT_EQ(rows[0]["holders"], 8);
  EXPECT_EQ(rows[1]["price_usd"], 2.5);
  EXPECT_EQ(rows[2], "x");
}

TEST(ListKinds, FallbacksAndTheTokenList) {
  ViewWorld w;
  json before = api("txs");
  // The time field is removed so that the rest can be compared as one object.
  before.erase("now");
  EXPECT_EQ(before, (json{{"ok", true}, {"index", false}, {"source", "rpc"}, {"transactions", json::array()},
                          {"next", nullptr}, {"error", "index wait"}}));
  rhc::scan::store_scan_head({{"block", 1}, {"transactions", {{{"hash", hash_of(9)}}}}, {"blocks", json::array()}});
  EXPECT_EQ(api("txs", "cursor=%20%20")["transactions"].size(), 1u);  // a blank cursor is no cursor
  EXPECT_EQ(api("blocks")["blocks"], json::array());
  // Once the slot holds a list, even an empty one, it is used instead of the head, which still has
  // one transaction.
  idx::transactions_slot().put({{"items", json::array()}});
  json empty = api("txs");
  EXPECT_EQ(empty["index"], true);
  EXPECT_EQ(empty["transactions"], json::array());

  // A later page that fails says "index wait", whatever the failure.
  json later = api("tokens", "cursor=" + scan::percent_encode(R"({"p":2})"));
  EXPECT_EQ(later["error"], "index wait");

  // No index list: the liquidity rows, USDG first.
  rhc::liq::publish_liq_snapshot(liq_fixture());
  json liq = api("tokens");
  EXPECT_EQ(liq["source"], "rhc-liq");
  EXPECT_EQ(liq["index"], false);
  EXPECT_FALSE(liq.contains("error"));
  // The fixture alone holds just WETH, so the USDG row was added by the view.
  ASSERT_EQ(liq["tokens"].size(), 2u);
  EXPECT_EQ(liq["tokens"][0]["symbol"], "USDG");
  EXPECT_EQ(liq["tokens"][1]["symbol"], "WETH");

  json items = json::array();
  for (int i = 0; i < 59; ++i) items.push_back({{"address_hash", addr_of(100 + i)}, {"symbol", "T" + std::to_string(i)}});
  // USDG is the last of 60 rows and the view returns 48. It must be moved to the front before the
  // list is cut, or it would be lost.
  items.push_back({{"address_hash", kUsdg}, {"symbol", "USDG"}});
  idx::tokens_slot().put({{"items", items}, {"next_page_params", {{"p", 2}}}});
  json list = api("tokens");
  ASSERT_EQ(list["tokens"].size(), 48u);
  EXPECT_EQ(list["tokens"][0]["usdg"], true);
  EXPECT_EQ(list["tokens"][1]["symbol"], "T0");
  EXPECT_EQ(list["next"], (json{{"p", 2}}));
  EXPECT_EQ(list["source"], "index");
}

TEST(SearchKinds, SearchAndSuggest) {
  ViewWorld w;
  const std::string block_hash = hash_of(40);
  // A 64-digit hash may name a transaction or a block. The cases below hit one, then the other
  // (0x28 is 40), then neither, which gives an empty result and not an error.
  w.node.handle("eth_getBlockByHash", [&](const json& p) {
    return p.at(0) == block_hash ? json{{"number", "0x28"}} : json(nullptr);
  });
  w.txs[hash_of(41)] = {{"hash", hash_of(41)}};
  EXPECT_EQ(api("search", "q=" + hash_of(41)), (json{{"ok", true}, {"kind", "tx"}, {"id", hash_of(41)}, {"chain_id", 4663}}));
  EXPECT_EQ(api("search", "q=" + block_hash), (json{{"ok", true}, {"kind", "block"}, {"id", 40}, {"chain_id", 4663}}));
  EXPECT_EQ(api("search", "q=" + hash_of(42)), (json{{"ok", true}, {"kind", "search"}, {"items", json::array()}, {"chain_id", 4663}}));
  std::string upper = kUsdg;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  upper[1] = 'x';
  EXPECT_EQ(api("search", "q=" + upper), (json{{"ok", true}, {"kind", "token"}, {"id", core::ascii_lower(kUsdg)}, {"chain_id", 4663}}));
  EXPECT_EQ(api("search", "q=" + kA)["kind"], "addr");
  // Searching an address also reads its token record in the background. Waiting here lets that
  // read reach this explorer before the next step points the endpoints elsewhere.
  ASSERT_TRUE(eventually([&] { return w.explorer.count("GET", "/api/v2/tokens/" + kA) == 1; }));
  {
    // No server of this test listens on that port, so a text search meets an explorer that is down
    // and must still answer ok with no items.
    testkit::ScanEndpoints down(w.data.base(), w.node.url(), "http://127.0.0.1:1");
    EXPECT_EQ(api("search", "q=hello"), (json{{"ok", true}, {"kind", "search"}, {"items", json::array()}, {"chain_id", 4663}}));
  }
  w.node.result("eth_getBlockByNumber", json{{"number", "0x7b"}, {"transactions", json::array()}});
  json b = api("search", "q=block:123");
  EXPECT_EQ(b["kind"], "block");
  EXPECT_EQ(b["id"], 123);
  EXPECT_EQ(b["block"]["number"], 123);

  EXPECT_EQ(api("suggest", "q=%20%20"), (json{{"ok", true}, {"items", json::array()}}));
  // The query decodes to #42. The suggestion's id is text, unlike the numeric id a block search
  // returns.
  EXPECT_EQ(api("suggest", "q=%2342")["items"], (json::array({{{"kind", "block"}, {"label", "Block 42"}, {"id", "42"}}})));
  json usdg = api("suggest", "q=usdg")["items"];
  ASSERT_EQ(usdg.size(), 1u);
  EXPECT_EQ(usdg[0]["label"], "USDG");
  EXPECT_EQ(usdg[0]["address"], core::ascii_lower(kUsdg));
  json tokens = json::array();
  // Eight of the nine symbols, WETH from the fixture included, contain "eth" in some letter case;
  // QQQ does not. The answer stops at six in snapshot order, so the exact match ETH stays behind
  // WETH.
  for (const char* s : {"ETH", "sETH2", "QQQ", "eth3", "ETHX", "xeth", "teth", "aETH"})
    tokens.push_back({{"address", addr_of(int(tokens.size()) + 300)}, {"symbol", s}});
  rhc::liq::publish_liq_snapshot(liq_fixture(tokens));
  json eth = api("suggest", "q=eth")["items"];
  ASSERT_EQ(eth.size(), 6u);
  std::vector<std::string> labels;
  for (const auto& r : eth) labels.push_back(r["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"WETH", "ETH", "sETH2", "eth3", "ETHX", "xeth"}));
  EXPECT_EQ(api("suggest", "q=" + kT)["items"][0]["kind"], "addr");
}

TEST(AddressKinds, BadAddressesNeverLeaveTheProcess) {
  ViewWorld w;
  // Pads each value to exactly 40 characters after the 0x, so a length check alone would let it
  // through.
  auto forty = [](const std::string& inside) { return "0x" + inside + std::string(40 - inside.size(), 'a'); };
  // The last two cover the alias with something after it and an address that is too short.
  const std::string values[] = {forty("/"), forty("?"), forty("%2F"), forty(".."), forty("ab/../../stats?x="),
                                "usdg/..", "0x12"};
  for (const char* kind : {"addr", "token", "holders"})
    for (const auto& v : values) {
      EXPECT_EQ(api(kind, "a=" + scan::percent_encode(v)), (json{{"error", "bad address"}, {"ok", false}}))
          << kind << " " << v;
      // The address can also arrive as a path segment, which must meet the same check as the
      // query.
      EXPECT_EQ(api(std::string(kind) + "/" + scan::percent_encode(v)), (json{{"error", "bad address"}, {"ok", false}}))
          << kind << " " << v;
    }
  // The poller's own list requests are left out of this count; the node must have received nothing
  // at all.
  EXPECT_EQ(w.explorer_requests(), 0u);
  EXPECT_EQ(w.node.journal().size(), 0u);
  // A rejected address must not leave a cache entry either.
  EXPECT_EQ(idx::index_cache_size(idx::address_cache()) + idx::index_cache_size(idx::token_cache()), 0u);
  EXPECT_EQ(api("holders"), (json{{"error", "missing address"}, {"ok", false}}));
}

}  // namespace
