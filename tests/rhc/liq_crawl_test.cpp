// Pool discovery against a fake node: log fetching with halving and retries, the factory crawl's
// windows and decoders, the hub lookups, the v2 enumeration, the pool index file and its
// frontier.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/text.h"
#include "core/atomic_file.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/liq/crawl.h"
#include "rhc/liq/snapshot.h"

using namespace ombrix;
using namespace ombrix::rhc;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;
using testkit::FakeRpcNode;
using Range = std::pair<uint64_t, uint64_t>;

namespace {

// Values for both the filter and the logs that the LiqLogs tests add. The matching only has to
// agree with itself, so nothing depends on a real pool living at this address.
constexpr const char* kPool = "0x00000000000000000000000000000000000000aa";
constexpr const char* kTopic = "0x0000000000000000000000000000000000000000000000000000000000000001";

// Reads a "0x" quantity, as base 16 lets stoull accept the prefix. A block number sent as a JSON
// number instead of a string throws here and fails the test.
uint64_t q(const json& v) { return std::stoull(v.get<std::string>(), nullptr, 16); }

// Lists the block ranges the node was asked for, in the order they arrived. Refused requests are
// in the journal too, which is what makes halving and retries visible: a failed 0 to 20000 still
// appears before its two halves.
std::vector<Range> log_requests(const FakeRpcNode& node) {
  std::vector<Range> out;
  for (auto& e : node.journal())
    if (e.method == "eth_getLogs") out.emplace_back(q(e.params[0]["fromBlock"]), q(e.params[0]["toBlock"]));
  return out;
}

}  // namespace

// The request journal is the main check, as it shows each split and repeat. With a limit of 10001
// blocks, 0 to 20000 holds 20001 and is refused; the middle is 10000, so the left half holds 10001
// blocks and just fits, and the right half holds 10000. Under a lasting failure the search goes 0
// to 3, 0 to 1, 0 to 0, and a single block cannot be split, so its error ends the whole call
// before any right half is asked for.
TEST(LiqLogs, HalvingAndRetryJournals) {
  struct Case {
    const char* name;
    uint64_t from, to;
    std::function<void(FakeRpcNode&)> script;
    std::vector<Range> want_requests;
    std::string want_error;  // "" for success
    bool paused;
  } cases[] = {
      {"oversized range halves once", 0, 20000, [](FakeRpcNode& n) { n.log_range_limit(10001); },
       {{0, 20000}, {0, 10000}, {10001, 20000}}, "", false},
      {"429 is retried once after a pause", 5, 5,
       [](FakeRpcNode& n) { n.log_range_limit(0); n.fail_first("eth_getLogs", 1, "429 Too Many Requests"); },
       {{5, 5}, {5, 5}}, "", true},
      {"RATE in capitals is a trigger too", 5, 5,
       [](FakeRpcNode& n) { n.log_range_limit(0); n.fail_first("eth_getLogs", 1, "RATE LIMITED"); },
       {{5, 5}, {5, 5}}, "", true},
      {"a single block without trigger word fails at once", 5, 5,
       [](FakeRpcNode& n) { n.error("eth_getLogs", {{"code", -32000}, {"message", "boom"}}); }, {{5, 5}}, "boom",
       false},
      {"a persistent failure walks the left halves only", 0, 3,
       [](FakeRpcNode& n) { n.error("eth_getLogs", {{"code", -32000}, {"message", "boom"}}); },
       {{0, 3}, {0, 1}, {0, 0}}, "boom", false},
      {"a non-array result counts as decode", 9, 9, [](FakeRpcNode& n) { n.result("eth_getLogs", "0x1"); }, {{9, 9}},
       "decode", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each case keeps its journal and scripted failures from reaching the next one.
    FakeRpcNode node;
    c.script(node);
    auto client = rpc_client_new(node.url(), 5);
    // The steady clock cannot be moved by a change of the system time, so the 400 ms bound below
    // measures real waiting.
    auto t0 = std::chrono::steady_clock::now();
    auto r = get_logs_split(client, json(kPool), kTopic, c.from, c.to);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(log_requests(node), c.want_requests);
    if (c.want_error.empty()) {
      EXPECT_TRUE(r.has_value());
    }
    else EXPECT_EQ(r ? std::string("ok") : r.error(), c.want_error);
    // The retry waits 400 ms first. Only that lower bound is checked: a loaded machine makes any
    // call slow, and the request journal above already shows whether a retry happened.
    if (c.paused) { EXPECT_GE(ms, 400); }
  }
}

// The range splits into 0 to 10000 and 10001 to 20000. Block 3 falls in the left half, 15000 and
// 10001 in the right.
TEST(LiqLogs, HalvesConcatenateInOrder) {
  FakeRpcNode node;
  node.log_range_limit(10001);
  // Added out of block order, so sorting the result would give 3, 10001, 15000 and fail. A caller
  // of get_logs_split must not count on ascending blocks.
  for (uint64_t b : {15000, 3, 10001})
    node.add_log({{"address", kPool}, {"topics", {kTopic}}, {"blockNumber", fmt::format("0x{:x}", b)}});
  auto client = rpc_client_new(node.url(), 5);
  auto r = get_logs_split(client, json(kPool), kTopic, 0, 20000);
  ASSERT_TRUE(r);
  std::vector<uint64_t> blocks;
  for (auto& l : *r) blocks.push_back(q(l["blockNumber"]));
  // The left half's logs, then the right half's in the node's own order.
  EXPECT_EQ(blocks, (std::vector<uint64_t>{3, 15000, 10001}));
}

// A window covers 20001 blocks, both ends included: 100 to 20100, then 20101 to 40101, and the
// last is cut at 50000. Neighbours share no block and leave none out. A range of one block still
// makes one window.
TEST(LiqCrawl, WindowsOfARangeInFactoryOrder) {
  struct Case {
    uint64_t from, to;
    std::vector<Range> windows;
  } cases[] = {
      {100, 50000, {{100, 20100}, {20101, 40101}, {40102, 50000}}},
      {7, 7, {{7, 7}}},
  };
  for (auto& c : cases) {
    FakeRpcNode node;
    // With a limit of 0 the node accepts the full 20001-block windows, so no halving adds requests
    // to the journal.
    node.log_range_limit(0);
    auto client = rpc_client_new(node.url(), 5);
    std::vector<PoolRow> list;
    auto windows = crawl_factories(client, list, c.from, c.to);
    // Each expected window is written three times in a row, once per factory, because all
    // factories are asked about one window before the crawl moves to the next.
    std::vector<Range> want_requests, got_windows;
    for (auto& w : c.windows)
      for (int f = 0; f < 3; ++f) want_requests.push_back(w);
    for (auto& w : windows) {
      got_windows.emplace_back(w.from, w.to);
      // A window counts as read when its factory requests succeeded, as they all do here; the
      // frontier functions rely on this flag.
      EXPECT_TRUE(w.ok);
    }
    EXPECT_EQ(got_windows, c.windows);
    EXPECT_EQ(log_requests(node), want_requests);
    // Factory order inside each window.
    auto j = node.journal();
    // Stops the test on a wrong count, since the checks below index the first three entries.
    ASSERT_EQ(j.size(), 3 * c.windows.size());
    // The first two addresses are lower-cased before comparing, so their spelling in the request
    // is left open; the third is compared exactly as sent.
    EXPECT_EQ(core::ascii_lower(j[0].params[0]["address"].get<std::string>()), "0x1f7d7550b1b028f7571e69a784071f0205fd2efa");
    EXPECT_EQ(core::ascii_lower(j[1].params[0]["address"].get<std::string>()), "0xe51960f1b45f1c9fb6d166e6a884f866fc70433b");
    EXPECT_EQ(j[2].params[0]["address"], "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f");
  }
}

// Five logs go in and three rows come out. The two malformed ones are dropped without stopping the
// crawl or losing the rows before them.
TEST(LiqCrawl, CreationEventsBecomeRows) {
  FakeRpcNode node;
  node.log_range_limit(0);
  const std::string a = "0x00000000000000000000000000000000000000a1", b = "0x00000000000000000000000000000000000000b2";
  auto add = [&](const char* factory, json topics, std::string data) {
    // Block 0x10 is 16, inside the crawled range of 1 to 100.
    node.add_log({{"address", factory}, {"topics", topics}, {"data", data}, {"blockNumber", "0x10"}});
  };
  const std::string v3f = "0x1f7d7550B1b028f7571E69A784071F0205FD2EfA", v2f = "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f";
  const std::string created = "0x783cca1c0412dd0d695e784568c96da2e9c22ff989357a2e8b1d9b2b4e6b7118";
  const std::string paired = "0x0d3648bd0f6ba80134a33ba9275ac585d9d315f0ad8355cddefde31afa28d0e9";
  // token order is fixed by the row, whatever the event says; the fee comes from the fourth topic
  add(v3f.c_str(), {created, "0x" + FakeDex::address_word(b), "0x" + FakeDex::address_word(a), "0x" + FakeDex::word(3000)},
      "0x" + FakeDex::word(60) + FakeDex::address_word("0x00000000000000000000000000000000000000C1"));
  // An empty fee topic does not drop the pool: the row is kept with fee 0.
  add(v3f.c_str(), {created, "0x" + FakeDex::address_word(a), "0x" + FakeDex::address_word(b), "0x"},
      "0x" + FakeDex::word(60) + FakeDex::address_word("0x00000000000000000000000000000000000000c2"));
  // The pair address is the first data word here, while the v3 events above carry the pool in the
  // second word, after the 60. This event has no fee, and the row gets a fixed 3000.
  add(v2f.c_str(), {paired, "0x" + FakeDex::address_word(a), "0x" + FakeDex::address_word(b)},
      "0x" + FakeDex::address_word("0x00000000000000000000000000000000000000c3") + FakeDex::word(1));
  // malformed: one topic only; data too short
  add(v2f.c_str(), {paired, "0x" + FakeDex::address_word(a)}, "0x");
  // The topics are complete, but "0x12" is far too short to hold the address word.
  add(v2f.c_str(), {paired, "0x" + FakeDex::address_word(a), "0x" + FakeDex::address_word(b)}, "0x12");
  auto client = rpc_client_new(node.url(), 5);
  std::vector<PoolRow> list;
  crawl_factories(client, list, 1, 100);
  // Pool addresses come out in lower case, C1 as c1, and the tokens in ascending order, a before
  // b, even for the first event, which names b first.
  std::vector<PoolRow> want = {
      {"0x00000000000000000000000000000000000000c1", a, b, 3000, "uniswap v3"},
      {"0x00000000000000000000000000000000000000c2", a, b, 0, "uniswap v3"},
      {"0x00000000000000000000000000000000000000c3", a, b, 3000, "uniswap v2"},
  };
  EXPECT_EQ(list, want);
}

// The 27 lookups go out as one batch. One finds a pool and the other 26 answer zero, and each of
// those is asked once more on its own, which makes 53 journal entries. The second zero is taken as
// final.
TEST(LiqCrawl, HubLookupsAreTwentySevenWithOneRetryPerZeroAnswer) {
  FakeRpcNode node;
  // A zero word is the factory's way of saying that no such pool exists, so every lookup not
  // scripted below finds nothing.
  node.call_default("0x" + FakeDex::word(0));
  const std::string found = "0x00000000000000000000000000000000000000f1";
  // USDG/WETH on uniswap v3 at 500 exists.
  node.call("0x1f7d7550B1b028f7571E69A784071F0205FD2EfA",
            "0x1698ee82" + abi_address_word(kUsdg) + abi_address_word(kWeth) + number_word(500),
            "0x" + FakeDex::address_word(found));
  auto client = rpc_client_new(node.url(), 5);
  std::vector<PoolRow> list;
  find_hub_pools(client, list);
  auto j = node.journal();
  ASSERT_EQ(j.size(), 27u + 26u);
  // Ids in the batch count from 1, so entry i carries id i + 1.
  for (size_t i = 0; i < 27; ++i) {
    EXPECT_TRUE(j[i].batched);
    EXPECT_EQ(j[i].id, i + 1);
  }
  // The repeats are plain single requests, not a second batch.
  for (size_t i = 27; i < j.size(); ++i) EXPECT_FALSE(j[i].batched);
  // The request order: getPair first, then getPool per fee, uniswap before sushi.
  EXPECT_EQ(j[0].params[0]["data"].get<std::string>().substr(0, 10), "0xe6a43905");
  EXPECT_EQ(j[3].params[0]["data"].get<std::string>(),
            "0x1698ee82" + abi_address_word(kUsdg) + abi_address_word(kWeth) + number_word(500));
  ASSERT_EQ(list.size(), 1u);
  // The lookup named USDG first, yet the row holds WETH first: tokens are stored lower-cased and
  // in address order, whatever order they were asked in.
  EXPECT_EQ(list[0], (PoolRow{found, core::ascii_lower(kWeth), core::ascii_lower(kUsdg), 500, "uniswap v3"}));
}

// The newest pairs have the highest indexes. A length of 1000 gives 1000 - 32 = 968 as the first
// index and 999 as the last; a length of 10 is below the cap, so reading starts at 0 and the
// subtraction must not wrap below zero.
TEST(LiqCrawl, V2EnumerationReadsTheNewest32) {
  struct Case {
    uint64_t length;
    uint64_t first_index;
  } cases[] = {{10, 0}, {1000, 968}};
  for (auto& c : cases) {
    FakeRpcNode node;
    // Every pair lookup answers zero. Unlike the hub lookups these are not repeated, or the count
    // below would be above n.
    node.call_default("0x" + FakeDex::word(0));
    node.call("0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f", "0x574f2ba3", "0x" + FakeDex::word(c.length));
    auto client = rpc_client_new(node.url(), 5);
    std::vector<PoolRow> list;
    enumerate_v2_pairs(client, list);
    std::vector<std::pair<uint64_t, uint64_t>> got;  // (id, index)
    for (auto& e : node.journal()) {
      auto data = e.params[0]["data"].get<std::string>();
      // 0x1e3dd18b is allPairs(uint256). Skipping 10 characters, the "0x" and the 8 selector
      // digits, leaves the index word.
      if (data.starts_with("0x1e3dd18b")) got.emplace_back(e.id.get<uint64_t>(), std::stoull(data.substr(10), nullptr, 16));
    }
    uint64_t n = std::min<uint64_t>(c.length, 32);
    ASSERT_EQ(got.size(), n);
    for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(got[i], std::make_pair(i + 1, c.first_index + i));
  }
}

// The writer has one exact form: last_block before first_block, no white space, quotes escaped.
// The reader is looser about layout but strict about content, and it must give back an equal index
// from the writer's own text.
TEST(LiqIndex, CanonicalBytesAndStrictReader) {
  PoolIdx idx{12, 3, {{"0xa", "0xb", "0xc", 3000, "uniswap \"v2\""}}};
  const std::string text = pool_index_text(idx);
  EXPECT_EQ(text,
            R"({"last_block":12,"first_block":3,"pools":[{"address":"0xa","token0":"0xb","token1":"0xc","fee":3000,"dex":"uniswap \"v2\""}]})");
  EXPECT_EQ(parse_pool_index(text).value(), idx);
  // The array form is positional, with last_block, first_block and then the pools, and five fields
  // per row. A fee must fit 32 bits, so 4294967295 passes and 4294967296 fails; blocks must be
  // whole, not negative and within 64 bits. One bad field refuses the entire text instead of
  // dropping its row.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"keys in any order, other keys, white space", R"(  {"pools":[],"x":1,"first_block":0,"last_block":5} )", true},
      {"records as arrays", R"([1,1,[["0xa","0xb","0xc",0,"d"]]])", true},
      {"missing first_block", R"({"last_block":1,"pools":[]})", false},
      {"fee of 2^32", R"({"last_block":1,"first_block":1,"pools":[{"address":"a","token0":"b","token1":"c","fee":4294967296,"dex":"d"}]})", false},
      {"fee 2^32 - 1", R"({"last_block":1,"first_block":1,"pools":[{"address":"a","token0":"b","token1":"c","fee":4294967295,"dex":"d"}]})", true},
      {"duplicate key", R"({"last_block":1,"last_block":2,"first_block":1,"pools":[]})", false},
      {"negative block", R"({"last_block":-1,"first_block":1,"pools":[]})", false},
      {"fractional block", R"({"last_block":1.5,"first_block":1,"pools":[]})", false},
      {"block past 64 bits", R"({"last_block":18446744073709551616,"first_block":1,"pools":[]})", false},
      {"row with four fields", R"([1,1,[["0xa","0xb","0xc",0]]])", false},
      {"fee as text", R"({"last_block":1,"first_block":1,"pools":[{"address":"a","token0":"b","token1":"c","fee":"3000","dex":"d"}]})", false},
      {"trailing content", R"({"last_block":1,"first_block":1,"pools":[]} x)", false},
      {"empty", "", false},
  };
  for (auto& c : cases) EXPECT_EQ(parse_pool_index(c.text).has_value(), c.ok) << c.name;
}

// An upsert lower-cases the incoming address and compares it with the stored text as it is. A
// match is overwritten in place, so the row keeps its position; otherwise the new row goes to the
// end.
TEST(LiqIndex, UpsertAndClass) {
  std::vector<PoolRow> list = {{"0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", "0x1", "0x2", 1, "old"},
                               {"0xAAAA", "0x1", "0x2", 1, "hand"}};
  upsert_pool(list, {"0x52E65B17FB6E5BA00ED806F37AFCD2DAA50271CA", std::string(kWeth), std::string(kUsdg), 100, "uniswap v3"});
  // Becomes 0xaaaa, which differs from the stored 0xAAAA, so it is appended as a third row. Its
  // tokens are swapped into order on the way in.
  upsert_pool(list, {"0xAAAA", "0x2", "0x1", 5, "new"});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (PoolRow{"0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", core::ascii_lower(kWeth),
                              core::ascii_lower(kUsdg), 100, "uniswap v3"}));
  EXPECT_EQ(list[1].dex, "hand");  // an upper-case row in the file is not matched
  EXPECT_EQ(list[2], (PoolRow{"0xaaaa", "0x1", "0x2", 5, "new"}));
  // Class 1 is for a row with a hub token, here WETH and USDG; a row of two unknown tokens is
  // class 0.
  EXPECT_EQ(pool_class(list[0]), 1);
  EXPECT_EQ(pool_class(list[2]), 0);
  // The token is one character short of the 42 of a full address, so a prefix of a hub address
  // does not count as a hub.
  EXPECT_EQ(pool_class({"0x1", std::string(kUsde).substr(0, 41), "0x2", 0, ""}), 0);
}

// The last block is the end of the unbroken run of read windows from the front, and the first
// block is the start of the unbroken run up to the back. With the middle of three failed they are
// 10 and 21, so neither passes over the gap 11 to 20. When the run is empty the old value stays:
// with the last window failed, first remains 0.
TEST(LiqFrontier, RunsOfFullyReadWindows) {
  using W = std::vector<CrawlWindow>;
  struct Case {
    const char* name;
    W windows;
    uint64_t old_value, want_last, want_first;
  } cases[] = {
      {"all read", {{1, 10, true}, {11, 20, true}}, 0, 20, 1},
      {"failed middle", {{1, 10, true}, {11, 20, false}, {21, 30, true}}, 0, 10, 21},
      {"failed last", {{1, 10, true}, {11, 20, false}}, 0, 10, 0},
      {"failed first", {{1, 10, false}, {11, 20, true}}, 0, 0, 11},
      {"nothing read", {}, 7, 7, 7},
  };
  for (auto& c : cases) {
    EXPECT_EQ(advance_last_block(c.old_value, c.windows), c.want_last) << c.name;
    EXPECT_EQ(advance_first_block(c.old_value, c.windows), c.want_first) << c.name;
  }
}
