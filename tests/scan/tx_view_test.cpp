// The transaction view against a fake node and a fake block explorer: its three stages, the hash
// forms, the type names, the L1 members' order, fees, burnt and savings, confirmations, the index
// data on a later request; and the merge with a tx detail object, the transfers, action and
// headline.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "core/data_dir.h"
#include "core/digest.h"
#include "core/endpoints.h"
#include "core/keccak.h"
#include "core/fresh_state.h"
#include "kit/fresh.h"
#include "rhc/index/client.h"
#include "rhc/journal.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/tx.h"
#include "view_kit.h"

using namespace ombrix;
using namespace ombrix::scantest;
using rhc::scan::merge_tx_view;
using rhc::scan::tx_view;

namespace {

// Other cases use other numbers with hash_of and addr_of, such as 2, 3 and 4 for hashes the fake
// node does not hold, so an id must keep its own number.
const std::string kH = hash_of(1);
const std::string kTxFrom = addr_of(11);
const std::string kTo = addr_of(12);

// The expected values below are worked out from these: a gas limit of 21000, a price of 1 gwei, a
// fee cap of 2 gwei, nonce 7 and block 98. Changing one of them moves the fee, savings and
// confirmation checks.
json eip1559_tx() {
  return {{"hash", kH}, {"from", kTxFrom}, {"to", kTo}, {"value", "0x0"}, {"input", "0x"}, {"nonce", "0x7"},
          {"gas", "0x5208"}, {"gasPrice", "0x3b9aca00"}, {"maxFeePerGas", "0x77359400"},
          {"maxPriorityFeePerGas", "0x3b9aca00"}, {"type", "0x2"}, {"blockNumber", "0x62"},
          {"blockHash", hash_of(98)}, {"transactionIndex", "0x0"}};
}
// The whole gas limit is used: 21000 gas at 1 gwei is 21000000000000 wei, shown as 0.000021 ETH.
json receipt() {
  return {{"status", "0x1"}, {"gasUsed", "0x5208"}, {"effectiveGasPrice", "0x3b9aca00"}, {"logs", json::array()},
          {"contractAddress", nullptr}};
}

// Each case starts with one mined transaction, its receipt and its block on the fake node, and a
// stored head of 100. The transaction sits in block 98, so it has 100 - 98 + 1 = 3 confirmations.
// The block's base fee is 0.5 gwei and its time is 16. Cases change these maps before asking for
// the view.
class TxView : public ::testing::Test {
 protected:
  void SetUp() override {
    w.txs[kH] = eip1559_tx();
    w.receipts[kH] = receipt();
    w.blocks["0x62"] = {{"number", "0x62"}, {"timestamp", "0x10"}, {"baseFeePerGas", "0x1dcd6500"}};
    rhc::scan::store_scan_head({{"block", 100}, {"transactions", json::array()}});
  }
  // A failed view is recorded here and comes back as a null value. Reading a member of that also
  // gives null, so in checks that expect null it is this expectation that catches the error.
  json view(const std::string& id = kH) {
    auto v = tx_view(id);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json();
  }
  ViewWorld w;
};

TEST_F(TxView, ThreeStages) {
  // The explorer holds its answer for the transaction until the last stage has been read, so the
  // index data is still on its way there however slowly this machine runs.
  std::promise<void> release;
  // A shared future can be copied into the handler, and every request that reaches the handler may
  // wait on it.
  std::shared_future<void> released = release.get_future().share();
  w.explorer.on("GET", "/api/v2/transactions/" + kH, [released](const testkit::FakeRequest&) {
    released.wait();
    return testkit::FakeResponse{.status = 404, .body = R"({"message":"Not found"})"};
  });
  // Fulfils the promise on every way out of the case, including an early return from an assertion.
  // Without it the explorer's handler would wait for ever. It is declared after the promise, so it
  // runs before the promise is destroyed.
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  } on_exit{release};

  // In the head snapshot only.
  const std::string fresh = hash_of(2);
  // The node has no transaction under this hash, so the view can be built from the snapshot row
  // alone. Missing parts stay as the row has them: a null sender stays null and an empty value
  // stays empty text.
  rhc::scan::store_scan_head({{"block", 100},
                              {"transactions", {{{"hash", fresh}, {"from", nullptr}, {"to", nullptr}, {"value", ""},
                                                 {"method", "tx"}, {"block", 100}, {"ts", 77}}}}});
  json p = view(fresh);
  EXPECT_EQ(p["partial"], true);
  EXPECT_EQ(p["status"], 2);
  EXPECT_EQ(p["type_name"], "legacy");
  EXPECT_EQ(p["action"], "tx");
  EXPECT_EQ(p["from"], nullptr);
  EXPECT_EQ(p["value"], "");
  EXPECT_EQ(p["block"], 100);
  EXPECT_EQ(p["ts"], 77);
  EXPECT_EQ(p["logs"], json::array());
  // A row from the snapshot starts no index fetch and asks for no receipt.
  EXPECT_FALSE(rhc::index::tx_fetch_running(fresh));
  EXPECT_EQ(w.node.calls("eth_getTransactionReceipt"), 0u);

  // Known to the node, no receipt yet.
  w.receipts.erase(kH);
  // Both marks of a mined transaction go, the receipt and the block number. What depends on either
  // must then read null and not zero, while the gas price and fee cap come from the transaction
  // itself and are already known.
  w.txs[kH]["blockNumber"] = nullptr;
  json q = view();
  EXPECT_EQ(q["status"], 2);
  EXPECT_EQ(q["success"], false);
  for (const char* k : {"block", "confirmations", "gas_pct", "fee", "fee_wei", "gas_used", "ts"})
    EXPECT_EQ(q[k], nullptr) << k;
  EXPECT_EQ(q["log_count"], 0);
  EXPECT_EQ(q["gas_price"], "1 GWEI");
  EXPECT_EQ(q["max_fee"], "2 GWEI");

  // With its receipt.
  w.receipts[kH] = receipt();
  w.txs[kH] = eip1559_tx();
  json r = view();
  EXPECT_EQ(r["status"], 1);
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["block"], 98);
  // The figures follow from the fixture. Burnt is 21000 gas at the 0.5 gwei base fee, or 0.0000105
  // ETH. Savings are 21000 times the gap between the 2 gwei cap and the 1 gwei paid, or 0.000021
  // ETH. The gas share is 21000 of 21000.
  EXPECT_EQ(r["confirmations"], 3);
  EXPECT_EQ(r["head"], 100);
  EXPECT_EQ(r["ts"], 16);
  EXPECT_EQ(r["fee"], "0.000021 ETH");
  EXPECT_EQ(r["fee_wei"], "21000000000000");
  EXPECT_EQ(r["burnt"], "0.0000105 ETH");  // every digit that makes it non-zero
  EXPECT_EQ(r["savings"], "0.000021 ETH");
  EXPECT_EQ(r["gas_pct"], 100.0);
  EXPECT_EQ(r["nonce"], 7);
  EXPECT_EQ(r["type_name"], "EIP-1559");
  EXPECT_EQ(r["chain_id"], 4663);
  EXPECT_EQ(r["index_loading"], true);
  EXPECT_EQ(r["loading"], true);
}

// Capitals, a missing or capital 0x prefix and blanks around the hash all lead to the same
// transaction, which the view gives back under its lower-case hash. An address has 40 digits where
// a hash has 64, so it is a bad hash and the node's answer is not what decides it.
TEST_F(TxView, HashForms) {
  std::string bare = kH.substr(2);
  // The cast matters because toupper is undefined for a negative char.
  for (auto& c : bare) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string id;
    std::string error;  // empty: found
  } cases[] = {
      {bare, ""}, {"  0X" + bare + " ", ""}, {kH, ""}, {kTxFrom, "bad hash"}, {"", "bad hash"},
      {hash_of(3), "tx not found (" + hash_of(3) + ")"},
  };
  for (const auto& c : cases) {
    auto v = tx_view(c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(v) << c.id << " " << v.error();
      EXPECT_EQ((*v)["hash"], kH) << c.id;
    } else {
      ASSERT_FALSE(v) << c.id;
      EXPECT_EQ(v.error(), c.error) << c.id;
    }
  }
  // An empty hash is caught by scan_api with its own wording, whereas tx_view called directly with
  // empty text says "bad hash".
  EXPECT_EQ(rhc::scan::scan_api("tx", "h="), R"({"error":"missing hash","ok":false})");
  // A node that answers badly has said nothing about the transaction.
  w.node.raw(testkit::FakeResponse{.status = 502, .body = "bad gateway"});
  EXPECT_EQ(tx_view(hash_of(4)).error(), "decode");
}

// With the node down, the transaction, block and address views say the node could not be reached;
// none of them reads as "not found", and the page gets a sentence with the code beside it.
TEST_F(TxView, UnreachableNodeIsNotNotFound) {
  // From here no call can succeed, so even kH, which the fake holds, must give the transport
  // error. tx_view returns the bare code, and scan_api wraps it in a sentence and keeps the code
  // as a member. The block is asked for both by number and by hash.
  w.node.http().stop();
  EXPECT_EQ(tx_view(hash_of(4)).error(), "transport");
  const json want = {{"ok", false}, {"code", "transport"}, {"error", "The chain node could not be reached (transport)."}};
  for (auto [kind, query] : {std::pair{"tx", "h=" + hash_of(4)}, {"tx", "h=" + kH}, {"block", "id=98"},
                             {"block", "id=" + hash_of(98)}, {"addr", "a=" + kTxFrom}})
    EXPECT_EQ(json::parse(rhc::scan::scan_api(kind, query)), want) << kind << " " << query;
}

// Some rows turn on small differences. An l1Fee of "0x" holds no number, so the second name is
// read, but "0x0" is a number and decides, and a zero fee is shown as null. Gas used above the
// limit is capped at 100 percent, and a limit of 0 gives null. A transaction in block 101 with the
// head at 100 still has 1 confirmation. The input a9059cbb with 128 more digits is 4 + 64 = 68
// bytes.
TEST_F(TxView, FieldsFromTheNode) {
  // A row edits a copy of the transaction, the receipt or the fake node's blocks, then names one
  // member of the view and the value it must have.
  struct Case {
    const char* name;
    std::function<void(json& tx, json& rc, ViewWorld& w)> arrange;
    const char* key;
    json expect;
  } cases[] = {
      {"type 0", [](json& tx, json&, ViewWorld&) { tx["type"] = "0x0"; }, "type_name", "legacy"},
      {"type 1", [](json& tx, json&, ViewWorld&) { tx["type"] = "0x1"; }, "type_name", "EIP-2930"},
      {"type 3", [](json& tx, json&, ViewWorld&) { tx["type"] = "0x3"; }, "type_name", "EIP-4844"},
      {"type 4", [](json& tx, json&, ViewWorld&) { tx["type"] = "0x4"; }, "type_name", "tx"},
      {"no status", [](json&, json& rc, ViewWorld&) { rc.erase("status"); }, "status", 0},
      {"l1Fee 0x gives way", [](json&, json& rc, ViewWorld&) { rc["l1Fee"] = "0x"; rc["l1_fee"] = "0xde0b6b3a7640000"; }, "l1_fee", "1 ETH"},
      {"l1Fee 0x0 decides", [](json&, json& rc, ViewWorld&) { rc["l1Fee"] = "0x0"; rc["l1_fee"] = "0xde0b6b3a7640000"; }, "l1_fee", nullptr},
      {"l1GasPrice number", [](json&, json& rc, ViewWorld&) { rc["l1GasPrice"] = 5; }, "l1_gas_price", nullptr},
      {"l1GasPrice text", [](json&, json& rc, ViewWorld&) { rc["l1GasPrice"] = "0x3b9aca00"; }, "l1_gas_price", "1 GWEI"},
      {"l1 gas second name", [](json&, json& rc, ViewWorld&) { rc["l1GasUsed"] = "0x10"; }, "l1_gas", 16},
      {"l1 block from the block", [](json&, json&, ViewWorld& w) { w.blocks["0x62"]["l1BlockNumber"] = "0x1a"; }, "l1", 26},
      {"legacy savings", [](json& tx, json&, ViewWorld&) { tx.erase("maxFeePerGas"); tx.erase("maxPriorityFeePerGas"); }, "savings", nullptr},
      {"legacy max fee", [](json& tx, json&, ViewWorld&) { tx.erase("maxFeePerGas"); }, "max_fee", "\u2014"},
      {"used over limit", [](json& tx, json&, ViewWorld&) { tx["gas"] = "0x100"; }, "gas_pct", 100.0},
      {"gas limit 0", [](json& tx, json&, ViewWorld&) { tx["gas"] = "0x0"; }, "gas_pct", nullptr},
      {"half the gas", [](json& tx, json&, ViewWorld&) { tx["gas"] = "0xa410"; }, "gas_pct", 50.0},
      {"node ahead of the snapshot", [](json& tx, json&, ViewWorld& w) { tx["blockNumber"] = "0x65"; w.blocks["0x65"] = json::object(); }, "confirmations", 1},
      {"failed block call", [](json&, json&, ViewWorld& w) { w.blocks.clear(); }, "burnt", nullptr},
      {"input bytes", [](json& tx, json&, ViewWorld&) { tx["input"] = "0xa9059cbb" + std::string(128, '0'); }, "input_bytes", 68},
      {"input without 0x", [](json& tx, json&, ViewWorld&) { tx["input"] = "abcdef"; }, "input_bytes", 3},
      {"contract creation", [](json& tx, json& rc, ViewWorld&) { tx.erase("to"); rc["contractAddress"] = addr_of(99); }, "action", "Contract creation"},
      {"created address", [](json& tx, json& rc, ViewWorld&) { tx.erase("to"); rc["contractAddress"] = addr_of(99); }, "contract", addr_of(99)},
      {"value", [](json& tx, json&, ViewWorld&) { tx["value"] = "0x14d1120d7b160000"; }, "action", "Transfer 1.5 ETH"},
  };
  for (const auto& c : cases) {
    json tx = eip1559_tx(), rc = receipt();
    // The block is put back for every row because a row may add a member to it or clear the whole
    // map, and the next row would inherit that.
    w.blocks["0x62"] = {{"number", "0x62"}, {"timestamp", "0x10"}, {"baseFeePerGas", "0x1dcd6500"}};
    c.arrange(tx, rc, w);
    w.txs[kH] = tx;
    w.receipts[kH] = rc;
    EXPECT_EQ(view()[c.key], c.expect) << c.name;
  }
}

TEST_F(TxView, HeadNumberWithoutASnapshot) {
  // Starting fresh drops the head stored by SetUp, so the view has to ask the node for the block
  // number. 0x70 is 112, which gives 112 - 98 + 1 = 15 confirmations.
  testkit::start_fresh({"liq"});  // no head snapshot
  w.node.result("eth_blockNumber", "0x70");
  EXPECT_EQ(view()["confirmations"], 0x70 - 98 + 1);
  w.node.result("eth_blockNumber", "zz");  // not a quantity: a failed call
  // The good number read for the view before is not used again. The head is named in "unread", and
  // the confirmations stay null with it.
  json v = view();
  EXPECT_EQ(v["head"], nullptr);
  EXPECT_EQ(v["confirmations"], nullptr) << "never counted from the transaction's own block";
  EXPECT_EQ(v["unread"], json::array({"head"}));
}

// A receipt or block the node could not give leaves a mined transaction mined: its status, fee and
// time are said to be unread, never "pending" or zero.
TEST_F(TxView, AReceiptThatCouldNotBeReadIsNotPending) {
  // The transaction itself was read, so its block is known, and the stored head still gives 3
  // confirmations. Status is null here, which differs from 2 for pending and 0 for a receipt
  // without a status.
  w.node.fail_first("eth_getTransactionReceipt", 1, "header not found");
  json v = view();
  EXPECT_EQ(v["status"], nullptr);
  EXPECT_EQ(v["unread"], json::array({"receipt"}));
  EXPECT_EQ(v["block"], 98);
  EXPECT_EQ(v["confirmations"], 3);
  for (const char* k : {"fee", "fee_wei", "gas_used"}) EXPECT_EQ(v[k], nullptr) << k;
  // The receipt is asked for again and read this time, so the list names the block alone: what was
  // unread belongs to one view and is not carried over.
  w.node.fail_first("eth_getBlockByNumber", 1, "header not found");
  json b = view();
  EXPECT_EQ(b["status"], 1);
  EXPECT_EQ(b["ts"], nullptr);
  EXPECT_EQ(b["unread"], json::array({"block"}));
  // A node that answers null has no receipt yet: pending, with nothing unread.
  w.receipts.erase(kH);
  w.txs[kH]["blockNumber"] = nullptr;
  json p = view();
  EXPECT_EQ(p["status"], 2);
  EXPECT_EQ(p["unread"], json::array());
}

// The first view does not wait for the explorer. It shows the bare selector, no revert text and no
// internal calls, and the fetch goes on behind it. Once the cache holds the answer, the next view
// merges it in. The explorer's text names its parameter, "uint256 id", and still has to match the
// selector of settle(uint256).
TEST_F(TxView, IndexDataOnALaterRequest) {
  const std::string settle = selector_of("settle(uint256)");
  w.txs[kH]["input"] = settle;
  w.receipts[kH]["status"] = "0x0";
  w.serve("/transactions/" + kH, {{"hash", kH}, {"revert_reason", "too late"},
                                  {"decoded_input", {{"method_call", "settle(uint256 id)"}, {"method_id", settle.substr(2)}}}});
  w.serve("/transactions/" + kH + "/internal-transactions",
          {{"items", {{{"transaction_hash", kH}, {"from", kTo}, {"to", kUsdg}, {"value", "0"}}}}});
  json first = view();
  EXPECT_EQ(first["index_loading"], true);
  EXPECT_EQ(first["method"], settle);
  EXPECT_EQ(first["revert"], nullptr);
  EXPECT_EQ(first["internal"], json::array());
  // Waits on the cache itself and not by asking for the view repeatedly, so just two views lie
  // behind the request count below.
  ASSERT_TRUE(eventually([] { return rhc::index::read_tx_cache(kH).has_value(); }));
  json second = view();
  EXPECT_EQ(second["index_loading"], false);
  EXPECT_EQ(second["method"], "settle");
  EXPECT_EQ(second["revert"], "too late");
  ASSERT_EQ(second["internal"].size(), 1u);
  EXPECT_EQ(second["internal"][0]["to_label"], "USDG");
  // The second view was served from the cache: the explorer saw one request for this transaction.
  EXPECT_EQ(w.explorer.count("GET", "/api/v2/transactions/" + kH), 1u);
}

TEST_F(TxView, ANodeThatStallsAfterTheFirstCallHoldsTheAnswerOneBudgetLong) {
  // The node answers the transaction, then holds every later call past the client's own 12 s
  // timeout; one after another those calls held the page's worker for half a minute.
  auto values = core::all_endpoints();
  // The shorter budget keeps the case quick and sets the bounds below. The overrides are written
  // to a directory of their own and last as long as the object does.
  values["limit.scan_ms"] = "1500";
  const auto dir = w.data.base() / "budget";
  std::filesystem::create_directories(dir);
  testkit::EndpointOverrides budget(dir, values);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The flag is read in the fake node's handlers and changed by the test, hence atomic. It is
  // shared because the handlers hold copies that may outlive this scope.
  auto stalled = std::make_shared<std::atomic<bool>>(true);
  // Lets the held calls go when the case ends, before the fixture and its fake node are torn down.
  // They then answer null and read nothing from the fixture's maps.
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  } on_exit{release};
  // Wraps a normal answer in a handler that looks at the flag on each call. The outer lambda
  // refers to locals, but the handler it returns copies what it needs, so it stays valid after
  // this function has returned.
  auto stall_then = [&](auto answer) {
    return [released, stalled, answer](const json& p) {
      if (!*stalled) return answer(p);
      // Held until the case ends, when the world it would read from is going.
      released.wait_for(std::chrono::seconds(30));
      return json(nullptr);
    };
  };
  w.node.handle("eth_getTransactionReceipt", stall_then([this](const json& p) { return w.find(w.receipts, p.at(0)); }));
  w.node.handle("eth_getBlockByNumber", stall_then([this](const json& p) { return w.find(w.blocks, p.at(0)); }));

  auto t0 = std::chrono::steady_clock::now();
  json v = json::parse(rhc::scan::scan_api("tx", "h=" + kH));
  auto took = std::chrono::steady_clock::now() - t0;
  // Two calls that each spent a full budget would take 3000 ms and break the upper bound, so the
  // budget must cover the whole view. The lower bound shows that the view really waited on the
  // stalled node, with 100 ms allowed for timing.
  EXPECT_LT(took, std::chrono::milliseconds(2700));
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["hash"], kH);
  EXPECT_EQ(v["loading"], true) << "the page must ask again for what was cut short";

  // Once the node answers again, the page's next request gets the whole view.
  *stalled = false;
  // Calls held from the first request may still be waiting, but new calls see the cleared flag and
  // are answered at once.
  json again = json::parse(rhc::scan::scan_api("tx", "h=" + kH));
  EXPECT_EQ(again["status"], 1);
  EXPECT_EQ(again["ts"], 16);
}

// ---- merge ----

json base_view(json logs = json::array()) {
  // The count is taken first because the logs are moved inside the list below, and reading their
  // size after that could give 0.
  size_t n = logs.size();
  return {{"to", kTo}, {"value_wei", "0x0"}, {"method", "0x12345678"}, {"decoded", nullptr}, {"logs", std::move(logs)},
          {"log_count", n}, {"l1", nullptr}, {"l1_fee", nullptr}, {"l1_gas", nullptr}, {"l1_gas_price", nullptr},
          {"revert", nullptr}};
}
// Builds the index's side of a merge. Logs or internal calls that are left out are null, which is
// different from an empty list.
json detail(json itx, json logs = nullptr, json internal = nullptr) {
  return {{"ok", true}, {"tx", std::move(itx)}, {"logs", std::move(logs)}, {"internal", std::move(internal)}};
}
// The selector is fixed and equals the method in base_view, whatever the name. A merge that
// trusted this member would accept every name, so the cases below show that the name and parameter
// types are hashed instead.
json idecoded(const std::string& name, json params = json::array()) {
  return {{"name", name}, {"method", name}, {"selector", "0x12345678"}, {"params", std::move(params)}};
}

// Here the method is the real selector of setOwner(address), so a decoding with that name and one
// address parameter does match it.
json owner_view() {
  json v = base_view();
  v["method"] = selector_of("setOwner(address)");
  return v;
}

// Receipt values win and the index fills gaps: an l1 of 5 stays 5 against the index's 9, while a
// null l1_fee takes "0.01 ETH". A method that is already a word, such as "transfer", is not
// replaced. A revert reason made of blanks counts as none, but one with blanks around it is kept
// as it is.
TEST(TxMerge, MethodRevertAndL1) {
  struct Case {
    const char* name;
    json view;
    json itx;
    const char* key;
    json expect;
  } cases[] = {
      // The explorer's name counts only where its signature hashes to the call's selector.
      {"a signature of the selector names it", owner_view(), {{"decoded", idecoded("setOwner", {{{"type", "address"}}})}}, "method", "setOwner"},
      {"another signature goes beside", base_view(), {{"decoded", idecoded("swapExactTokensForTokens")}}, "method", "0x12345678"},
      {"decoded name a selector keeps the method", base_view(), {{"decoded", idecoded("0xabcdef01")}, {"method", "swap"}}, "method", "0x12345678"},
      {"no decoding: the index method is not ours", base_view(), {{"method", "swap"}}, "method", "0x12345678"},
      {"table names stay", [] { json v = base_view(); v["method"] = "transfer"; return v; }(), {{"decoded", idecoded("other")}}, "method", "transfer"},
      {"index l1 fee", base_view(), {{"l1_fee", "0.01 ETH"}}, "l1_fee", "0.01 ETH"},
      {"index l1 fee null", base_view(), {{"l1_fee", nullptr}}, "l1_fee", nullptr},
      {"receipt l1 wins", [] { json v = base_view(); v["l1"] = 5; return v; }(), {{"l1", 9}}, "l1", 5},
      {"revert of blanks", base_view(), {{"revert", "   "}}, "revert", nullptr},
      {"revert padded", base_view(), {{"revert", " no "}}, "revert", " no "},
      {"null tx", base_view(), nullptr, "method", "0x12345678"},
  };
  for (const auto& c : cases) {
    json d = detail(c.itx);
    EXPECT_EQ(merge_tx_view(c.view, d, d)[c.key], c.expect) << c.name;
  }
  // A name that does not match the selector is not lost: it goes into the decoded part as
  // explorer_name, and the method stays the selector.
  json beside = merge_tx_view(base_view(), detail({{"decoded", idecoded("revoke")}}), std::nullopt);
  EXPECT_EQ(beside["decoded"]["explorer_name"], "revoke");
  // With nothing from the index the view is marked as still loading. The action falls back to the
  // method, and the headline to the transaction's value of 0.
  json none = merge_tx_view(base_view(), std::nullopt, std::nullopt);
  EXPECT_EQ(none["index_loading"], true);
  EXPECT_EQ(none["internal"], json::array());
  EXPECT_EQ(none["action"], "0x12345678");
  EXPECT_EQ(none["headline"], "0 ETH");
}

// The index lists its rows in another order, so position cannot pair them. Row 4 has a bare "5"
// and empty data, and takes the amount, data and topics from the index row numbered 4. Row 5
// already has an amount with a symbol and full data, and keeps both. The text "4" must not pair
// with the number 4, or the amount would become "7 X".
TEST(TxMerge, LogsPairByNumber) {
  json logs = {{{"index", 4}, {"address", kTo}, {"event", "log"}, {"amount", "5"}, {"data", "0x"}, {"topics", json::array()}},
               {{"index", 5}, {"address", kTo}, {"event", "log"}, {"amount", "1 TOK"}, {"data", "0x" + std::string(64, '1')},
                {"topics", {topic_of("Sync(uint112,uint112)")}}}};
  // The parameter names play no part in the hash. Sync with these two types gives
  // Sync(uint112,uint112), which matches the topic of row 5, so that row gets the event's name.
  const json reserves = {{{"name", "reserve0"}, {"type", "uint112"}}, {{"name", "reserve1"}, {"type", "uint112"}}};
  json index_logs = {{{"index", 5}, {"amount", "9 TOK"}, {"data", "0x22"}, {"decoded", idecoded("Sync", reserves)}},
                     {{"index", "4"}, {"amount", "7 X"}},  // a text index: only for rows without a number
                     {{"index", 4}, {"amount", "5 TOK"}, {"data", "0x" + std::string(64, '2')}, {"topics", {"0xt"}},
                      {"decoded", idecoded("0x11111111")}}};
  json d = detail(json::object(), index_logs);
  json m = merge_tx_view(base_view(logs), d, d);
  EXPECT_EQ(m["logs"][0]["amount"], "5 TOK");
  EXPECT_EQ(m["logs"][0]["data"], "0x" + std::string(64, '2'));
  EXPECT_EQ(m["logs"][0]["topics"], json::array({"0xt"}));
  EXPECT_EQ(m["logs"][0]["event"], "log");  // a selector is no name
  EXPECT_EQ(m["logs"][1]["amount"], "1 TOK");
  EXPECT_EQ(m["logs"][1]["data"], "0x" + std::string(64, '1'));
  EXPECT_EQ(m["logs"][1]["event"], "Sync");
  // Without receipt logs the index logs add nothing.
  json empty = merge_tx_view(base_view(), d, d);
  EXPECT_EQ(empty["logs"], json::array());
}

TEST(TxMerge, TransfersActionAndHeadline) {
  // Lays the row's own members over a minimal Transfer log. A member of the same name would
  // replace the default.
  auto transfer = [](json extra) {
    json row = {{"event", "Transfer"}, {"index", 0}};
    row.update(extra);
    return row;
  };
  std::string upper_usdg = kUsdg;
  for (auto& c : upper_usdg) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The loop above also turned the x of the prefix into a capital, so it is put back. The token
  // must be recognised whatever the case of its digits.
  upper_usdg[1] = 'x';
  // The amount and the kind decide what a row is. "#7" is a token id and makes the row an ERC-721,
  // and a kind of erc-1155 makes it an NFT even where the row says it is not. Without a symbol the
  // action names the token's address. Without an amount the headline falls back to the
  // transaction's value, "0 ETH".
  struct Case {
    const char* name;
    json row;
    json expect;  // members of the first transfer row
    std::string action, headline;
  } cases[] = {
      {"usdg in capitals", transfer({{"address", upper_usdg}, {"amount", "1.5 USDG"}}),
       {{"symbol", "USDG"}, {"usdg", true}, {"nft", false}, {"kind", "ERC-20"}}, "Transfer 1.5 USDG", "1.5 USDG"},
      {"no symbol", transfer({{"address", kTo}, {"amount", "3"}}), {{"symbol", ""}, {"usdg", false}},
       "Transfer 3 " + kTo, "3"},
      {"1155 kind", transfer({{"address", kTo}, {"kind", "erc-1155"}, {"nft", false}, {"amount", "2"}, {"symbol", "N"}}),
       {{"nft", true}, {"kind", "erc-1155"}}, "Transfer 2 N", "2"},
      {"token id", transfer({{"token", kTo}, {"amount", "#7"}}), {{"nft", true}, {"kind", "ERC-721"}},
       "Transfer #7 " + kTo, "#7"},
      {"no amount", transfer({{"address", kTo}, {"symbol", "Q"}}), {{"symbol", "Q"}}, "Transfer Q", "0 ETH"},
  };
  for (const auto& c : cases) {
    // The Approval log beside the row must not be counted, so one transfer is expected from two
    // logs.
    json m = merge_tx_view(base_view({c.row, {{"event", "Approval"}}}), std::nullopt, std::nullopt);
    ASSERT_EQ(m["transfers"].size(), 1u) << c.name;
    for (const auto& [k, v] : c.expect.items()) EXPECT_EQ(m["transfers"][0][k], v) << c.name << " " << k;
    EXPECT_EQ(m["action"], c.action) << c.name;
    EXPECT_EQ(m["headline"], c.headline) << c.name;
    EXPECT_FALSE(m["logs"][0].contains("nft") && !c.row.contains("nft")) << c.name;  // rows stay as they were
  }
  json creation = base_view();
  creation["to"] = nullptr;
  EXPECT_EQ(merge_tx_view(creation, std::nullopt, std::nullopt)["action"], "Contract creation");
}

}  // namespace

// The testnet is a chain of Scan like the mainnet: every view asked with "chain=46630" reads the
// testnet's node with the testnet's head (never the mainnet's snapshot), a token payment there has
// its transfer row, action and headline, an address lists this device's own sends, a hash typed
// on the mainnet is found on the testnet, and the mainnet's node is not asked for any of it.
TEST(ScanChain, TheTestnetIsAChainOfScanLikeTheMainnet) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  for (auto* n : {&mainnet, &testnet}) n->http().keep_alive_timeout(std::chrono::seconds(1));
  const std::string token = addr_of(40);
  // The log is a standard Transfer event: the sender and the recipient are padded with 24 zeros to
  // 32 bytes and stand as topics, and the amount is the data. With the token's 6 decimals,
  // 1,500,000 units are 1.5 TST.
  json rc = receipt();
  rc["logs"] = {{{"address", token}, {"logIndex", "0x0"}, {"transactionHash", kH}, {"blockNumber", "0x62"},
                 {"topics", {"0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef",
                             "0x" + std::string(24, '0') + kTxFrom.substr(2), "0x" + std::string(24, '0') + kTo.substr(2)}},
                 {"data", "0x" + std::string(58, '0') + "16e360"}}};  // 1,500,000
  json tx = eip1559_tx();
  // The transaction goes to the token contract, and the real recipient is found in the call data
  // and the log. The checks on "to" and "peer" below depend on this difference.
  tx["to"] = token;
  tx["input"] = "0xa9059cbb" + std::string(24, '0') + kTo.substr(2) + std::string(58, '0') + "16e360";  // transfer(to, 1.5 TST)
  testnet.handle("eth_getTransactionByHash", [tx](const json& p) { return p.at(0) == kH ? tx : json(nullptr); });
  testnet.handle("eth_getTransactionReceipt", [rc](const json& p) { return p.at(0) == kH ? rc : json(nullptr); });
  // Every block number gets the same transaction, so the list of recent transactions further down
  // must show it once.
  testnet.handle("eth_getBlockByNumber", [tx](const json& p) {
    return json{{"number", p.at(0)}, {"hash", hash_of(98)}, {"timestamp", "0x10"}, {"gasUsed", "0x5208"},
                {"gasLimit", "0x1c9c380"}, {"transactions", json::array({tx})}};
  });
  testnet.result("eth_blockNumber", "0xda");  // 218
  testnet.result("eth_gasPrice", "0x7");
  testnet.result("eth_getBalance", "0x41eb63d55b1b0000");  // 4.75 ETH
  testnet.result("eth_getTransactionCount", "0x1");
  testnet.result("eth_getCode", "0x");
  // These answer the token's decimals, symbol and total supply. The symbol comes as 32 bytes of
  // plain text filled up with zeros, not as a length and a string, and must still read "TST". The
  // supply is 10^12 units, which with 6 decimals is 1,000,000.
  testnet.call(token, "0x313ce567", "0x" + std::string(62, '0') + "06");
  testnet.call(token, "0x95d89b41", "0x545354" + std::string(58, '0'));  // "TST"
  testnet.call(token, "0x18160ddd", "0x" + std::string(54, '0') + "e8d4a51000");  // 1,000,000 TST
  // The mainnet answers null and not an error, so a search there learns that the hash is unknown
  // and can go on to the testnet.
  mainnet.result("eth_getTransactionByHash", nullptr);
  mainnet.result("eth_getBlockByHash", nullptr);
  testkit::ClosedEndpoints ends(data.base(), {{"rpc.4663", mainnet.url()}, {"rpc.46630", testnet.url()}});
  core::hold_service("liq");
  // This head is far from the testnet's 218, so a testnet answer that took it by mistake would
  // fail the checks on head and confirmations.
  rhc::scan::store_scan_head({{"ok", true}, {"block", 1206}, {"transactions", json::array()}});  // the mainnet's
  // The testnet has no index to list an address's transactions. This journal entry is where the
  // address view and the sends get theirs.
  ASSERT_TRUE(rhc::journal_record(kH, 46630, kTxFrom, "confirmed"));
  auto answer = [](const std::string& path, const std::string& query = "") {
    return json::parse(rhc::scan::scan_api(path, query));
  };

  // The chain may be named at the end of the path, as here, or in the query, as in the calls
  // further down.
  json t = answer("tx/" + kH + "/chain/46630");
  EXPECT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["chain_id"], 46630);
  EXPECT_EQ(t["chain"], "Robinhood Chain Testnet");
  EXPECT_EQ(t["head"], 218);
  EXPECT_EQ(t["confirmations"], 218 - 98 + 1);
  ASSERT_EQ(t["transfers"].size(), 1u) << t.dump();
  EXPECT_EQ(t["transfers"][0]["amount"], "1.5 TST");
  EXPECT_EQ(t["action"], "Transfer 1.5 TST");
  EXPECT_EQ(t["headline"], "1.5 TST");
  EXPECT_EQ(t["internal"], json::array());
  // Nothing is on its way from an index, so both loading flags must be false, or the page would go
  // on asking. The no_index member tells an empty list of internal calls from one that is not
  // known.
  EXPECT_EQ(t["index_loading"], false);
  EXPECT_EQ(t["loading"], false);
  EXPECT_EQ(t["value_usd"], nullptr);
  EXPECT_EQ(t["no_index"], true) << "its internal calls are not known here, not none";

  json head = answer("head", "chain=46630");
  EXPECT_EQ(head["ok"], true) << head.dump();
  EXPECT_EQ(head["chain_id"], 46630);
  EXPECT_EQ(head["block"], 218);
  EXPECT_EQ(head["no_index"], true);
  EXPECT_EQ(answer("gas", "chain=46630")["block"], 218);
  json txs = answer("txs", "chain=46630");
  ASSERT_EQ(txs["transactions"].size(), 1u) << txs.dump();
  EXPECT_EQ(txs["transactions"][0]["hash"], kH);
  EXPECT_EQ(txs["no_index"], true);
  EXPECT_FALSE(txs.contains("error"));
  EXPECT_EQ(answer("blocks", "chain=46630")["blocks"][0]["number"], 218);
  EXPECT_EQ(answer("tokens", "chain=46630")["no_index"], true);
  json tok = answer("token/" + token + "/chain/46630");
  EXPECT_EQ(tok["symbol"], "TST") << tok.dump();
  EXPECT_EQ(tok["decimals"], 6);
  EXPECT_EQ(tok["supply"], "1,000,000 TST");
  EXPECT_EQ(tok["loading"], false);
  EXPECT_EQ(answer("holders/" + token + "/chain/46630")["no_index"], true);
  EXPECT_EQ(answer("block/98", "chain=46630")["head"], 218);

  json addr = answer("addr/" + kTxFrom + "/chain/46630");
  EXPECT_EQ(addr["eth"], "4.75 ETH") << addr.dump();
  EXPECT_EQ(addr["nonce"], 1);
  EXPECT_EQ(addr["head"], 218);
  EXPECT_EQ(addr["usdg"], nullptr);  // no testnet USDG in this wallet's file, and none read elsewhere
  EXPECT_EQ(answer("net")["chain_id"], 46630) << "a wallet without a network file is on the testnet";
  // The wallet's testnet USDG, from its own file: read there, never at the mainnet's address.
  std::ofstream(core::data_dir() / "market.json") << json{{"net", "testnet"}, {"usdg", token}}.dump();
  // The balance call carries the address padded to 32 bytes. The answer, 0x2625a0, is 2,500,000
  // units, or 2.5 with 6 decimals.
  testnet.call(token, "0x70a08231" + std::string(24, '0') + kTxFrom.substr(2), "0x" + std::string(58, '0') + "2625a0");
  EXPECT_EQ(answer("addr/" + kTxFrom + "/chain/46630")["usdg"], "2.5 USDG");
  EXPECT_EQ(answer("search/usdg/chain/46630")["id"], token) << "the word names the testnet's USDG there";
  // The file is replaced by one for the mainnet with no USDG address, which the later search for
  // the word on the testnet relies on. The temporary stream closes at the end of the statement, so
  // the file is complete before the next answer reads it.
  std::ofstream(core::data_dir() / "market.json") << json{{"net", "mainnet"}}.dump();
  EXPECT_EQ(answer("net")["chain_id"], 4663);
  // This looks again at the address answer taken before the wallet file was written. Its one row
  // joins the journal's status with the block and the target of the transaction on the node.
  EXPECT_EQ(addr["no_index"], true);
  EXPECT_EQ(addr["loading"], false);
  ASSERT_EQ(addr["txs"].size(), 1u);
  EXPECT_EQ(addr["txs"][0]["hash"], kH);
  EXPECT_EQ(addr["txs"][0]["status"], "confirmed");
  EXPECT_EQ(addr["txs"][0]["block"], 98);
  EXPECT_EQ(addr["txs"][0]["to"], token);
  // What the send did, for the wallet's Activity.
  json sends = answer("sends/" + kTxFrom + "/chain/46630");
  ASSERT_EQ(sends["sends"].size(), 1u) << sends.dump();
  // The peer is the recipient of the tokens, not the contract the transaction was sent to, which
  // is given as the token. The amount and the symbol are separate members here, and the time is
  // that of block 98.
  const json& send = sends["sends"][0];
  EXPECT_EQ(send["kind"], "send");
  EXPECT_EQ(send["amount"], "1.5");
  EXPECT_EQ(send["symbol"], "TST");
  EXPECT_EQ(send["peer"], kTo);
  EXPECT_EQ(send["token"], token);
  EXPECT_EQ(send["ts"], 16);
  EXPECT_EQ(answer("sends/" + kTxFrom)["sends"], json::array()) << "the mainnet journal holds no send";

  // Typed on the mainnet, found on the testnet, which the answer names.
  EXPECT_EQ(answer("search/usdg/chain/46630")["items"], json::array()) << "no testnet USDG in this wallet's file";
  json found = answer("search/" + kH);
  EXPECT_EQ(found["kind"], "tx") << found.dump();
  EXPECT_EQ(found["chain_id"], 46630);
  json here = answer("search/" + kTxFrom);
  EXPECT_EQ(here["kind"], "addr");
  EXPECT_EQ(here["chain_id"], 46630) << "nothing on the mainnet, 4.75 ETH on the testnet";
  // Even the searches that began on the mainnet asked its node for no receipt.
  EXPECT_EQ(mainnet.calls("eth_getTransactionReceipt"), 0u);

  EXPECT_EQ(answer("liq", "chain=46630")["error"], "mainnet only");
  // A chain outside the two is refused by name and does not fall back to the mainnet.
  EXPECT_EQ(answer("tx/" + kH + "/chain/1")["error"], "unknown chain");
}
