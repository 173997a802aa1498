// The head poller against a fake node (the batch of earlier blocks, its fallback, failure forms
// with the stale copy of the last good figures), the gas view, the RPC transaction rows, the
// block view, and the "/scan/api/" entry read through the local web host.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/fresh_state.h"
#include "core/json.h"
#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "host_kit.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/tx.h"
#include "shell/startup.h"

using namespace ombrix;
using namespace ombrix::rhc::scan;
using core::json;
namespace hl = ombrix::platform::headless;

namespace {

constexpr const char* kToken = "scan-test-token";

// Writes a quantity as the node does, without leading zeros; the longest, "0x" with 16 digits and
// the terminator, takes 19 of the 24 bytes.
std::string hex(uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(n));
  return buf;
}
// Packs block and position into one number and pads it to 64 digits: block 5, entry 0 is 5000, so
// the hash ends in 1388. Positions must stay below 1000 to be unique, and 999 serves as the
// block's own hash.
std::string tx_hash(uint64_t block, uint64_t i) {
  std::string h = hex(block * 1000 + i).substr(2);
  return "0x" + std::string(64 - h.size(), '0') + h;
}

// A chain of blocks 0..head; block n carries n % 7 transactions, except those in `sizes`.
struct Chain {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  // Built after the directory and the node whose addresses it takes. The explorer is set to port
  // 1, so the head reports the index as not ok.
  testkit::ScanEndpoints ends{data.base(), node.url(), "http://127.0.0.1:1"};
  std::map<uint64_t, uint64_t> sizes;

  explicit Chain(uint64_t head) {
    core::hold_service("liq");  // the liquidity crawler stays off the node
    node.http().keep_alive_timeout(std::chrono::seconds(1));  // the process-wide client never closes
    core::set_test_clock_ms(1'000'000'000);
    set_head(head);
    node.result("eth_gasPrice", "0x3b9aca00");  // 1 gwei
    // The handler keeps a pointer to this Chain, so the object must stay where it was built for as
    // long as the node may call it.
    node.handle("eth_getBlockByNumber", [this](const json& params) { return block(params.at(0), params.at(1)); });
  }
  ~Chain() { core::clear_test_clock(); }
  void set_head(uint64_t head) { node.result("eth_blockNumber", hex(head)); }

  json block(const json& number, const json& full) {
    uint64_t n = std::stoull(number.get<std::string>().substr(2), nullptr, 16);
    // Looks before indexing, because operator[] on a map would add a zero entry for each block
    // asked about.
    uint64_t count = sizes.count(n) ? sizes[n] : n % 7;
    json txs = json::array();
    for (uint64_t i = 0; i < count; ++i) {
      // With the full flag the node returns transaction objects, otherwise only their hashes, as
      // the real call does.
      if (full.get<bool>())
        txs.push_back({{"hash", tx_hash(n, i)}, {"from", "0x" + std::string(40, '1')}, {"to", nullptr},
                       {"value", "0xde0b6b3a7640000"}, {"input", "0xa9059cbb"}, {"nonce", hex(i)},
                       {"transactionIndex", hex(i)}, {"gas", "0x5208"}, {"gasPrice", "0x3b9aca00"}});
      else
        txs.push_back(tx_hash(n, i));
    }
    // For block 0 the n - 1 wraps around, which unsigned arithmetic allows, so the parent hash is
    // still well formed. The gas limit is 10,000,000, so block n has a load of n / 10,000, and the
    // base fee of 100,000,000 wei is 0.1 gwei.
    return {{"number", number}, {"hash", tx_hash(n, 999)}, {"parentHash", tx_hash(n - 1, 999)}, {"miner", "0xm"},
            {"timestamp", hex(1'700'000'000 + n)}, {"gasUsed", hex(n * 1000)}, {"gasLimit", "0x989680"},
            {"baseFeePerGas", "0x5f5e100"}, {"l1BlockNumber", "0x1a"}, {"size", "0x100"},
            {"transactions", txs}};
  }
};

// The journal holds an entry for each call inside a batch, so this counts calls, not batches; the
// bool adds 0 or 1.
size_t batched(const testkit::FakeRpcNode& node, const std::string& method) {
  size_t n = 0;
  for (const auto& e : node.journal()) n += e.batched && e.method == method;
  return n;
}

TEST(HeadPoll, PlaceholdersBeforeTheFirstPoll) {
  Chain chain(5);
  json h = head_answer();
  EXPECT_EQ(h["ok"], false);
  // Before any poll the answers say "loading" as well as not ok, so a reader can tell waiting from
  // a failed poll.
  EXPECT_EQ(h["loading"], true);
  EXPECT_EQ(h["chain_id"], 4663);
  EXPECT_EQ(gas_answer(), (json{{"ok", false}, {"loading", true}, {"error", "rpc wait"}}));
}

TEST(HeadPoll, GoodPollOfAShortChain) {
  Chain chain(5);
  json s = poll_scan_head();
  ASSERT_EQ(s["ok"], true) << s.dump();
  // The head block is asked for by itself with its transactions; only the blocks below it go into
  // the batch. A head of 5 has just five of them, and the numbers must stop at 0 and not wrap
  // below it.
  EXPECT_EQ(batched(chain.node, "eth_getBlockByNumber"), 5u);
  std::vector<std::string> asked;
  for (const auto& e : chain.node.journal())
    if (e.batched) asked.push_back(e.params.at(0).get<std::string>());
  EXPECT_EQ(asked, (std::vector<std::string>{"0x4", "0x3", "0x2", "0x1", "0x0"}));
  ASSERT_EQ(s["blocks"].size(), 6u);
  EXPECT_EQ(s["blocks"][0]["number"], 5);
  EXPECT_EQ(s["blocks"][0]["full"], true);
  EXPECT_EQ(s["blocks"][1]["full"], false);
  EXPECT_EQ(s["block"], 5);
  // Block 5 carries 5 % 7 = 5 transactions, all of them from the head block.
  EXPECT_EQ(s["txs"], 5);
  EXPECT_EQ(s["transactions"].size(), 5u);
  EXPECT_EQ(s["transactions"][0]["method"], "tx");
  // 0x3b9aca00 is 1,000,000,000 wei, shown once as text and once as a plain number.
  EXPECT_EQ(s["gwei"], "1.00 GWEI");
  EXPECT_EQ(s["gwei_n"], 1.0);
  EXPECT_EQ(s["base_fee_n"], 0.1);
  EXPECT_EQ(s["l1"], 26);
  EXPECT_EQ(s["rpc"], chain.node.url().substr(0, chain.node.url().size() - 1));  // no path
  EXPECT_EQ(s["index"], (json{{"ok", false}}));
  EXPECT_EQ(s["liq"]["loading"], true);
  EXPECT_FALSE(s.contains("eth_usd"));
  // Block 5 used 5000 gas, the most of the six, so its relative value is 1.0 although its load is
  // only 0.0005.
  EXPECT_EQ(s["gas"]["heat"], "hot");  // loads under 1 %: the head block is the busiest
  EXPECT_EQ(s["gas"]["history"].size(), 6u);
  EXPECT_EQ(gas_answer(), s["gas"]);
  // A second poll within 1.6 s is the stored snapshot.
  core::advance_test_clock_ms(1500);
  // The whole answer must be equal, and the node must have been asked for its head only once.
  EXPECT_EQ(poll_scan_head(), s);
  EXPECT_EQ(chain.node.calls("eth_blockNumber"), 1u);
}

TEST(HeadPoll, FailedStepsKeepTheLastGoodFiguresAsStale) {
  Chain chain(40);
  json good = poll_scan_head();
  ASSERT_EQ(good["ok"], true);
  // The list is capped at twelve: the head and the eleven blocks before it.
  EXPECT_EQ(good["blocks"].size(), 12u);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"gas price error", [&] { chain.node.error("eth_gasPrice", {{"code", -32000}, {"message", "busy"}}); }, "busy"},
      {"null head", [&] { chain.node.result("eth_blockNumber", nullptr); }, "decode"},
      {"head not a text", [&] { chain.node.result("eth_blockNumber", 12); }, "decode"},
      {"head not hex", [&] { chain.node.result("eth_blockNumber", "0xzz"); }, "decode"},
      {"head without 0x", [&] { chain.node.result("eth_blockNumber", "12"); }, "decode"},
      {"head over 64 bits", [&] { chain.node.result("eth_blockNumber", "0x1" + std::string(16, '0')); }, "decode"},
      {"head missing", [&] { chain.node.handle("eth_blockNumber", [](const json&) { return json(nullptr); }); }, "decode"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // Two seconds is past both reuse times, 1.6 s for a good answer and 0.8 s for a failure, so
    // the node is really asked again.
    core::advance_test_clock_ms(2000);
    json f = poll_scan_head();
    EXPECT_EQ(f["ok"], false) << c.name;
    EXPECT_EQ(f["error"], c.error) << c.name;
    EXPECT_EQ(f["stale"], true) << c.name;
    // No good poll runs between the cases, so the kept copy has to survive seven failures in a row
    // without being replaced by a failed answer.
    for (const char* k : {"block", "hash", "ts", "gwei", "blocks", "transactions", "load", "gas_used", "gas_limit",
                          "miner", "l1", "spark", "index", "txs", "base_fee", "gas"})
      EXPECT_EQ(f[k], good[k]) << c.name << " " << k;
    // These figures are not carried over: the stale copy keeps the display text "gwei" but not the
    // number behind it.
    for (const char* k : {"gwei_n", "base_fee_n", "liq", "eth_usd", "source", "tx_source"})
      EXPECT_FALSE(f.contains(k)) << c.name << " " << k;
    EXPECT_EQ(head_answer(), f);
    // A failure is served for 0.8 s only.
    core::advance_test_clock_ms(700);
    EXPECT_EQ(poll_scan_head(), f);
    // Puts both answers back, so that each case fails only through its own change.
    chain.node.result("eth_gasPrice", "0x3b9aca00");
    chain.set_head(40);
  }
  // "0x0" is block 0: a good poll without earlier blocks.
  chain.set_head(0);
  core::advance_test_clock_ms(2000);
  json zero = poll_scan_head();
  EXPECT_EQ(zero["ok"], true) << zero.dump();
  EXPECT_EQ(zero["block"], 0);
  EXPECT_EQ(zero["blocks"].size(), 1u);
}

TEST(HeadPoll, FirstFailureHasNoStaleCopy) {
  Chain chain(5);
  chain.node.result("eth_blockNumber", "nope");
  json f = poll_scan_head();
  EXPECT_EQ(f["error"], "decode");
  // With no good poll behind it there is nothing to keep, so the failure carries neither the stale
  // mark nor old figures.
  EXPECT_FALSE(f.contains("stale"));
  EXPECT_FALSE(f.contains("block"));
}

TEST(HeadPoll, BatchFallsBackToSingleCallsAndDropsMissingBlocks) {
  Chain chain(20);
  // The node answers a batch with something that is not an array, which forces the poller to ask
  // for each block separately.
  chain.node.batch_mode(testkit::FakeRpcNode::Batch::NotArray);
  chain.node.handle("eth_getBlockByNumber", [&chain](const json& params) {
    // 0x10 is 16, inside the range 9 to 19 asked for below a head of 20. This handler replaces the
    // one Chain installed, so it passes the other numbers on to it.
    if (params.at(0) == "0x10") return json(nullptr);  // the node does not have block 16
    return chain.block(params.at(0), params.at(1));
  });
  json s = poll_scan_head();
  ASSERT_EQ(s["ok"], true);
  EXPECT_EQ(chain.node.calls("eth_getBlockByNumber"), 1u + 11u + 11u);  // head, the refused batch, 11 singles
  // Ten of the eleven earlier blocks plus the head; the missing one is left out and not kept as a
  // null entry.
  EXPECT_EQ(s["blocks"].size(), 11u);
  for (size_t i = 1; i < s["blocks"].size(); ++i) EXPECT_NE(s["blocks"][i]["number"], 16);
}

TEST(GasView, SparklineHeatAndSuggestedPrices) {
  core::hold_service("liq");  // gas_view starts the liquidity crawler: it stays off the network
  auto blocks = [](std::vector<std::pair<double, uint64_t>> rows) {
    json b = json::array();
    for (auto [load, used] : rows) b.push_back({{"number", 1}, {"load", load}, {"gas_used", used}, {"base_fee_n", 0.1}});
    return b;
  };
  json a = gas_view(json{{"blocks", blocks({{0.004, 400000}, {0.002, 200000}, {0.009, 800000}})}});
  // With all loads under 1 % the bars are scaled by gas used against the largest: 400000 / 800000
  // is 0.5. Dividing the loads would give 0.44 instead.
  EXPECT_EQ(a["spark"], (json{0.5, 0.25, 1.0}));
  EXPECT_EQ(a["gas"]["relative"], 0.5);
  EXPECT_EQ(a["gas"]["heat"], "cool");
  json b = gas_view(json{{"blocks", blocks({{0.9, 1}, {0.2, 1}, {0.1, 1}})}});
  // Once loads are large enough they are used as they are. The equal gas figures would otherwise
  // make all three bars 1.0.
  EXPECT_EQ(b["spark"], (json{0.9, 0.2, 0.1}));
  EXPECT_EQ(b["gas"]["heat"], "hot");
  EXPECT_EQ(gas_view(json{{"blocks", blocks({{0.55, 1}})}})["gas"]["heat"], "warm");
  EXPECT_EQ(gas_view(json{{"blocks", blocks({{0.85, 1}})}})["gas"]["heat"], "hot");
  struct Price {
    json base, price;
    double slow, avg, fast;
  } prices[] = {{1.0, 2.0, 1.0, 2.0, 2.5}, {0.0, 2.0, 1.8, 2.0, 2.5}, {2.0, 0.0, 2.0, 2.0, 2.5}, {2.0, nullptr, 2.0, 2.0, 2.5}};
  // The average is the gas price, or the base fee when the price is zero or missing, and fast is
  // 1.25 times that. Slow is the base fee; with no base fee it is nine tenths of the average, so a
  // price of 2 gives 1.8.
  for (const auto& p : prices) {
    json s = json::object();
    s["base_fee_n"] = p.base;
    if (!p.price.is_null()) s["gwei_n"] = p.price;
    json g = gas_view(s)["gas"];
    EXPECT_DOUBLE_EQ(g["slow"].get<double>(), p.slow) << s.dump();
    EXPECT_DOUBLE_EQ(g["avg"].get<double>(), p.avg) << s.dump();
    EXPECT_DOUBLE_EQ(g["fast"].get<double>(), p.fast) << s.dump();
  }
  // Without blocks the relative value falls back to the snapshot's own load, and the lists are
  // empty arrays, not null.
  json none = gas_view(json{{"load", 0.3}});
  EXPECT_EQ(none["spark"], json::array());
  EXPECT_EQ(none["gas"]["relative"], 0.3);
  EXPECT_EQ(none["gas"]["history"], json::array());
  EXPECT_EQ(none["source"], "rpc");
}

TEST(BlockRows, FullReducedAndDroppedEntries) {
  json block = {{"timestamp", "0x10"},
                {"transactions",
                 {{{"hash", "0xa"}, {"to", nullptr}, {"transactionIndex", "0x0"}, {"value", "0x0"}},
                  {{"hash", "0xb"}, {"to", "0x0bd7d308f8e1639fab988df18a8011f41eacad73"}, {"transactionIndex", "0x"},
                   {"value", "0x1"}, {"gasPrice", "0x77359400"}},
                  {{"to", "0x1"}},
                  "  0xc  ",
                  {{"hash", "0xd"}, {"transactionIndex", 3}},
                  5}}};
  json rows = block_tx_rows(block, 9, 0, 32);
  // Six entries give four rows: the object without a hash and the bare number 5 are dropped.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["to"], nullptr);
  EXPECT_EQ(rows[0]["to_label"], "");
  EXPECT_EQ(rows[0]["index"], 0);
  EXPECT_EQ(rows[0]["gas_price"], "\u2014");
  EXPECT_EQ(rows[0]["nonce"], 0);
  // No value and no input reads as "call"; the next row moves a value of 1 and reads as
  // "transfer".
  EXPECT_EQ(rows[0]["method"], "call");
  EXPECT_EQ(rows[0]["ts"], 16);
  // "0x" has no digits and gives null, while a JSON number in place of hex text, as in the last
  // row, gives 0.
  EXPECT_EQ(rows[1]["index"], nullptr);
  EXPECT_EQ(rows[1]["to_label"], "WETH");
  EXPECT_EQ(rows[1]["method"], "transfer");  // a plain value transfer
  EXPECT_EQ(rows[1]["gas_price"], "2 GWEI");
  // An entry that is only a hash is trimmed and becomes a short row; the exact comparison also
  // rules out extra keys such as nonce or index.
  EXPECT_EQ(rows[2], (json{{"hash", "0xc"}, {"from", nullptr}, {"to", nullptr}, {"value", ""}, {"method", "tx"},
                           {"block", 9}, {"ts", 16}}));
  EXPECT_EQ(rows[3]["index"], 0);
  // The window is cut from the raw entries before any are dropped, so a page can hold fewer rows
  // than asked for, here one and not two.
  EXPECT_EQ(block_tx_rows(block, 9, 1, 2).size(), 1u);  // entries 2 and 3; entry 3 has no hash
  EXPECT_TRUE(block_tx_rows(json{{"transactions", json::object()}}, 1, 0, 5).empty());
  EXPECT_TRUE(block_tx_rows(json("x"), 1, 0, 5).empty());
}

TEST(BlockView, PagesIdentifiersAndHead) {
  Chain chain(200);
  // At 50 rows a page, 120 transactions make three pages, the last starting at entry 100 with 20
  // rows. Page 0 is shown as page 1, but page 4 keeps its number and comes back empty.
  chain.sizes[150] = 120;
  struct Case {
    std::string id;
    uint64_t page;
    uint64_t shown, first, rows;
  } cases[] = {{"150", 1, 1, 0, 50}, {"150", 3, 3, 100, 20}, {"150", 0, 1, 0, 50}, {"150", 4, 4, 0, 0}, {"block:150", 2, 2, 50, 50}};
  for (const auto& c : cases) {
    auto v = block_view(c.id, c.page);
    ASSERT_TRUE(v) << c.id;
    EXPECT_EQ((*v)["pages"], 3);
    EXPECT_EQ((*v)["tx_count"], 120);
    EXPECT_EQ((*v)["page"], c.shown);
    ASSERT_EQ((*v)["txs"].size(), c.rows);
    if (c.rows) { EXPECT_EQ((*v)["txs"][0]["hash"], tx_hash(150, c.first)); }
    EXPECT_EQ((*v)["head"], 200);
    EXPECT_EQ((*v)["latest"], false);
  }
  auto p = chain.node.params("eth_getBlockByNumber");
  // The decimal id 150 goes to the node as 0x96, with the flag that asks for whole transactions.
  EXPECT_EQ(p.back(), (json{"0x96", true}));
  auto empty = *block_view("7", 1);  // 7 % 7 = 0 transactions
  EXPECT_EQ(empty["tx_count"], 0);
  // A block without transactions still has one page, so the page count does not drop to zero.
  EXPECT_EQ(empty["pages"], 1);
  EXPECT_TRUE(empty["txs"].empty());
  // A hundred digits do not fit a block number, so the id is refused as bad; a number that fits
  // but has no block gives "block not found".
  EXPECT_EQ(block_view(std::string(100, '9'), 1), std::unexpected(std::string("bad block")));
  chain.node.handle("eth_getBlockByNumber", [](const json&) { return json(nullptr); });
  EXPECT_EQ(block_view("300", 1), std::unexpected(std::string("block not found")));
  // Answers with block 5 whatever is asked, so the checks below look at the parameter the node
  // received.
  chain.node.handle("eth_getBlockByHash", [&chain](const json& params) {
    EXPECT_EQ(params.at(1), true);
    return chain.block("0x5", true);
  });
  // A hash-shaped id is asked in lower case; any other text goes to the node as typed.
  ASSERT_TRUE(block_view("0x" + std::string(64, 'A'), 1));
  EXPECT_EQ(chain.node.params("eth_getBlockByHash").back().at(0), "0x" + std::string(64, 'a'));
  ASSERT_TRUE(block_view("latest", 1));
  EXPECT_EQ(chain.node.params("eth_getBlockByHash").back().at(0), "latest");
  // A head that is not a hex quantity falls back like a failed call: here to the block itself.
  chain.node.result("eth_blockNumber", "soon");
  auto fallback = *block_view("latest", 1);
  // No poll has stored a snapshot here, so the block stands in as its own head and therefore
  // counts as the latest.
  EXPECT_EQ(fallback["head"], 5);
  EXPECT_EQ(fallback["latest"], true);
  EXPECT_EQ(fallback["l1"], 26);
  EXPECT_EQ(fallback["extra"], "");
}

TEST(BlockView, FailedHeadCallUsesTheHeadSnapshot) {
  Chain chain(30);
  // The poll has to come before the head call is broken: it stores the 30 that block_view falls
  // back to. Without it, block 12 would be its own head and be reported as the latest.
  ASSERT_EQ(poll_scan_head()["ok"], true);
  chain.node.error("eth_blockNumber", {{"code", -32000}, {"message", "down"}});
  auto v = *block_view("12", 1);
  EXPECT_EQ(v["head"], 30);
  EXPECT_EQ(v["latest"], false);
}

// GET a path through the scheme entry, the gate and the API workers.
std::pair<uint16_t, json> get(const std::string& path) { return scantest::host_get(path, kToken); }

class ScanHost : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    // Stands in for the shell's check: a request passes the gate only if it carries the token that
    // the get helper sends.
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kToken; }});
    host::set_api_handlers(shell::api_handlers());
    platform::set_scheme_handler(host::api_entry);
  }
  void TearDown() override {
    // Handlers and links are process-wide, so they are emptied again for the tests that follow.
    host::set_api_handlers({});
    host::set_shell_links({});
  }
};

TEST_F(ScanHost, HeadGasAndBlockThroughTheLocalWebHost) {
  Chain chain(5);
  // Three differs from the default of 4 % 7 = 4, so the row count below shows that the override
  // was used.
  chain.sizes[4] = 3;
  EXPECT_EQ(get("/scan/api/gas").second, (json{{"ok", false}, {"loading", true}, {"error", "rpc wait"}}));
  json good = poll_scan_head();
  auto [status, head] = get("/scan/api/head");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(head["block"], 5);
  EXPECT_EQ(head["ok"], true);
  // A trailing slash leads to the same answer.
  EXPECT_EQ(get("/scan/api/gas/").second, good["gas"]);
  auto [bs, block] = get("/scan/api/block/4");
  EXPECT_EQ(bs, 200);
  EXPECT_EQ(block["number"], 4);
  EXPECT_EQ(block["txs"].size(), 3u);
  // The id in the query wins over the "x" in the path, since an answer with a page number needs a
  // block that was found, and a page that is not a number counts as 1.
  EXPECT_EQ(get("/scan/api/block/x?id=4&page=abc").second["page"], 1);
  // Names are matched by case, so "Tx" is unknown. The HTTP status stays 200 and the error is in
  // the body, so callers have to look at "ok".
  auto [us, unknown] = get("/scan/api/Tx/0x1");
  EXPECT_EQ(us, 200);
  EXPECT_EQ(unknown, (json{{"error", "unknown"}, {"ok", false}}));
  EXPECT_EQ(get("/scan/api/tx").second["error"], "missing hash");
  EXPECT_EQ(get("/scan/api/block").second["error"], "missing id");
  EXPECT_EQ(get("/scan/api/holders").second["error"], "missing address");
  EXPECT_EQ(get("/scan/api/liq").second["loading"], true);
  // After a good poll, a head that is not hex keeps the old figures, stale and not ok.
  chain.node.result("eth_blockNumber", "0xnothex");
  // Moves past the 1.6 s for which the good poll would be reused; otherwise the broken head would
  // not be read at all.
  core::advance_test_clock_ms(2000);
  (void)poll_scan_head();
  json stale = get("/scan/api/head").second;
  EXPECT_EQ(stale["ok"], false);
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["error"], "decode");
  EXPECT_EQ(stale["block"], 5);
  EXPECT_EQ(stale["blocks"], good["blocks"]);
}

}  // namespace
