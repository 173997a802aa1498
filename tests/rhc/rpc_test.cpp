/*
 * Checks the JSON-RPC client from the bytes it sends up to the pulse built on it. Single calls and
 * batches run against a fake node that answers either by method or with a fixed HTTP response,
 * which lets the tests separate transport failures, undecodable bodies and errors reported by the
 * node. The typed calls and the hex readers are then checked for the parameters they send and the
 * values they fall back to. The pulse tests rely on the client remembering the last head between
 * calls, so their steps must stay in order.
 */
#include <gtest/gtest.h>

#include "kit/fake_rpc.h"
#include "rhc/calls.h"
#include "rhc/pulse.h"
#include "rhc/rpc.h"

using namespace ombrix;
using namespace ombrix::rhc;
using testkit::FakeResponse;
using namespace std::chrono_literals;

namespace {

class Rpc : public ::testing::Test {
 protected:
  testkit::FakeRpcNode node;
  // The second argument is the timeout in seconds; the transport test below builds a client with 1
  // to get under a delay of 1500 ms.
  RpcClient client = rpc_client_new(node.url(), 2);

  // Every request answers with this HTTP response.
  void answer(int status, std::string body) { node.raw(FakeResponse{.status = status, .body = std::move(body)}); }
  // Folds a result into one text, so a call that wrongly succeeds shows up as "ok" in a failed
  // comparison.
  std::string rpc_text(const std::expected<json, RpcError>& r) { return r ? "ok" : rpc_error_text(r.error()); }
};

}  // namespace

TEST_F(Rpc, RequestBodyIsTheSortedCompactObjectWithIdOne) {
  node.result("eth_chainId", "0xb626");
  auto r = rpc_call(client, "eth_chainId", json::array({"a", 1}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "0xb626");
  auto j = node.http().journal();
  ASSERT_EQ(j.size(), 1u);
  // Compared as text, not as parsed JSON, so key order, spacing and the fixed id all count.
  EXPECT_EQ(j[0].body, R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":["a",1]})");
  EXPECT_EQ(j[0].header("content-type"), "application/json");
  EXPECT_EQ(j[0].header("user-agent"), "ombrix/0.1");
}

TEST_F(Rpc, AnswersAndErrorsOfASingleCall) {
  // The body decides the outcome, not the status: a result under 500 is a success. An error member
  // wins as soon as it is present, even as null beside a result. Valid JSON with neither member is
  // a success holding null, so callers must handle null themselves.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;  // "ok:<result>" or the error text
  } cases[] = {
      {"result under status 500", 500, R"({"result":"0x10"})", "ok:\"0x10\""},
      {"message and data", 200, R"({"error":{"message":"execution reverted","data":"0x08c3"}})",
       "execution reverted 0x08c3"},
      {"message only", 200, R"({"error":{"code":3,"message":"nonce too low"}})", "nonce too low"},
      {"data not a text", 200, R"({"error":{"message":"m","data":{"x":1}}})", "m"},
      {"no message and no data", 200, R"({"error":{"code":-1}})", "rpc"},
      {"empty message", 200, R"({"error":{"message":""}})", ""},
      {"error is null", 200, R"({"error":null,"result":"0x1"})", "rpc"},
      {"error is a number", 200, R"({"error":5})", "rpc"},
      {"error is a text", 200, R"({"error":"bad"})", "rpc"},
      {"answer is an array", 200, R"([1,2])", "ok:null"},
      {"answer is a number", 200, "7", "ok:null"},
      {"answer is a text", 200, R"("x")", "ok:null"},
      {"no result member", 200, R"({"id":1})", "ok:null"},
      {"not JSON", 200, "<html>busy</html>", "decode"},
      {"not JSON with 429", 429, "Too Many Requests", "decode"},
      {"empty body", 200, "", "decode"},
      {"truncated JSON", 200, R"({"result":"0x1)", "decode"},
  };
  for (auto& c : cases) {
    answer(c.status, c.body);
    auto r = rpc_call(client, "m", json::array());
    // The result is dumped as JSON, which keeps the quotes and so tells the text "0x10" from a
    // number, and a missing result from an empty text.
    std::string got = r ? "ok:" + r->dump() : rpc_error_text(r.error());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(Rpc, TransportAndBodyFailures) {
  auto closed = rpc_client_new("http://127.0.0.1:1/", 2);
  EXPECT_EQ(rpc_text(rpc_call(closed, "m", json::array())), "transport");

  // The fixture's client would wait 2 seconds and accept a head that comes after 1.5, so this case
  // needs its own client with a timeout of 1.
  auto fast = rpc_client_new(node.url(), 1);
  node.raw(FakeResponse{.body = R"({"result":1})", .head_delay = 1500ms});
  EXPECT_EQ(rpc_text(rpc_call(fast, "m", json::array())), "transport") << "no head within the timeout";

  // Here the head arrives and the body stops early. That counts as an undecodable answer, unlike
  // the missing head above, which is a transport failure.
  node.raw(FakeResponse{.body = R"({"result":"0x123456"})", .stall_after = 5, .cut = true});
  EXPECT_EQ(rpc_text(rpc_call(client, "m", json::array())), "decode") << "body cut short";
}

TEST_F(Rpc, BatchMatchesAnswersById) {
  std::vector<json> reqs = {
      {{"id", 1}, {"jsonrpc", "2.0"}, {"method", "a"}, {"params", json::array()}},
      {{"id", 2}, {"jsonrpc", "2.0"}, {"method", "b"}, {"params", json::array()}},
      {{"id", 3}, {"jsonrpc", "2.0"}, {"method", "c"}, {"params", json::array()}},
  };
  // The answers come out of order and id 2 has none. Results follow the order of the requests, so
  // the second slot is null and the list keeps its length of three.
  answer(200, R"([{"id":3,"result":"three"},{"id":1,"result":"one"}])");
  auto r = rpc_batch(client, reqs);
  ASSERT_TRUE(r);
  EXPECT_EQ(json(*r), json::parse(R"(["one",null,"three"])"));
  EXPECT_EQ(node.http().journal().back().body, json(reqs).dump());

  // An error beside a result gives null, as does an answer with no result; entries that are not
  // objects are skipped without failing the batch.
  answer(200, R"([{"id":1,"error":{"message":"x"},"result":"no"},{"id":2},5,"junk",{"id":3,"result":"a"},)"
              R"({"id":3,"result":"b"}])");
  EXPECT_EQ(json(rpc_batch(client, reqs).value()), json::parse(R"([null,null,"b"])")) << "later duplicate wins";

  // Requests without an integer id are matched by position; answers without one count as id 0.
  std::vector<json> anon = {{{"method", "a"}}, {{"id", "x"}, {"method", "b"}}, {{"id", 1.5}, {"method", "c"}}};
  // The text id and the fractional id are not integers, so the three requests go by their
  // positions 0, 1 and 2. The answer without an id lands in slot 0 and the other two are placed by
  // their ids, whatever their order here.
  answer(200, R"([{"result":"zero"},{"id":2,"result":"two"},{"id":1,"result":"one"}])");
  EXPECT_EQ(json(rpc_batch(client, anon).value()), json::parse(R"(["zero","one","two"])"));

  // A body that is not an array fails the whole batch, while a bad single answer only leaves null
  // in its slot.
  for (std::string body : {R"({"result":[]})", "7", "not json"}) {
    answer(200, body);
    auto b = rpc_batch(client, reqs);
    ASSERT_FALSE(b) << body;
    EXPECT_EQ(rpc_error_text(b.error()), "decode");
  }

  size_t before = node.http().journal().size();
  EXPECT_TRUE(rpc_batch(client, {}).value().empty());
  EXPECT_EQ(node.http().journal().size(), before) << "an empty batch sends nothing";
}

TEST_F(Rpc, BatchAgainstTheNode) {
  node.result("eth_blockNumber", "0x10");
  node.error("eth_gasPrice", {{"message", "nope"}});
  // Ids 7 and 8 match no position in the list, so the results can only have been matched by id.
  // The failed call becomes null and its message is lost to the caller.
  auto r = rpc_batch(client, {{{"id", 7}, {"jsonrpc", "2.0"}, {"method", "eth_blockNumber"}, {"params", json::array()}},
                              {{"id", 8}, {"jsonrpc", "2.0"}, {"method", "eth_gasPrice"}, {"params", json::array()}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(json(*r), json::parse(R"(["0x10",null])"));
}

// These readers have no error channel: what they cannot read becomes 0, the same as a true zero. A
// lower-case 0x is optional and may repeat, one plus sign is allowed, and leading zeros do not
// count towards overflow, so "0x0" followed by sixteen f digits is still the largest 64-bit value.
TEST(HexQuantities, ReadersOfTheAnswers) {
  struct Case {
    json v;
    uint64_t u64;
  } cases[] = {
      {"0x10", 16},   {"0x", 0},   {"0x0", 0},  {"0X10", 0},  {"0x+10", 16},     {"0x-1", 0},     {"0x0x1f", 31},
      {"0x+", 0},     {"+", 0},    {"-", 0},    {"0x 1", 0},  {"0x0ffffffffffffffff", ~uint64_t{0}},
      {"0x10000000000000000", 0}, {16, 0},      {json(nullptr), 0}, {"ff", 255},
  };
  for (auto& c : cases) EXPECT_EQ(hex_u64(c.v), c.u64) << c.v.dump();

  // Thirty-two f digits fill 128 bits exactly. One digit more, as in the next check, overflows and
  // reads as 0 instead of being cut.
  EXPECT_EQ(hex_u128("0x" + std::string(32, 'f')), core::U128_MAX);
  EXPECT_EQ(hex_u128("0x1" + std::string(32, '0')), 0u) << "2^128 does not fit";
  // The tail reader looks at the last 32 digits only. This text has 64: the first 32 end in "e"
  // and are ignored, and the rest reads as 5.
  EXPECT_EQ(hex_u128_tail("0x" + std::string(31, 'f') + "e" + std::string(31, '0') + "5"), 5u);
  EXPECT_EQ(hex_u128_tail("0xzz" + std::string(31, '0') + "7"), 7u) << "junk before the last 32 digits";
  EXPECT_EQ(hex_u128_tail("0x" + std::string(31, '0') + "z" + std::string(32, '0')), 0u);
  EXPECT_EQ(hex_u128_tail("0x" + std::string(33, 'g')), 0u);
  // Fewer than 32 digits are read whole.
  EXPECT_EQ(hex_u128_tail("0x2a"), 42u);

  EXPECT_EQ(gwei_text("0x59682f00"), "1.50 GWEI");       // 1.5e9
  EXPECT_EQ(gwei_text("0x5d21dba00"), "25.0 GWEI");      // 2.5e10
  // The number of decimals is chosen before rounding: the value is just under 10, so it gets two
  // decimals and then rounds up to "10.00", while a true 25 gets one.
  EXPECT_EQ(gwei_text("0x2540be3ff"), "10.00 GWEI");     // 9,999,999,999
  EXPECT_EQ(gwei_text("garbage"), "0.00 GWEI");
  // A value that is not text shows as a dash, while text that cannot be read shows as zero.
  EXPECT_EQ(gwei_text(json(nullptr)), "\u2014");
}

TEST_F(Rpc, TypedCallsSendTheirFixedParams) {
  node.result("eth_getBalance", "0x" + std::string(33, 'f'));  // above 2^128: unreadable, 0
  node.result("eth_getTransactionReceipt", nullptr);
  node.result("eth_sendRawTransaction", 5);
  node.result("eth_gasPrice", "0x3b9aca00");
  node.result("eth_call", json::object());
  node.result("eth_estimateGas", "0x5208");
  node.result("eth_getCode", "0x6000");
  node.result("eth_getTransactionCount", "0x7");

  // The oversized balance comes back as a success holding 0, so a caller cannot tell it from an
  // empty account.
  EXPECT_EQ(eth_getBalance(client, "0xabc").value(), 0u);
  EXPECT_EQ(node.params("eth_getBalance").back(), json::parse(R"(["0xabc","latest"])"));
  EXPECT_FALSE(eth_getTransactionReceipt(client, "0xh").value()) << "null receipt is none, not an error";
  // The node answered with the number 5. A broadcast without a text hash is an error, whereas
  // eth_call below turns a result that is not text into "0x".
  auto raw = eth_sendRawTransaction(client, "0x02");
  ASSERT_FALSE(raw);
  EXPECT_EQ(rpc_error_text(raw.error()), "decode");
  EXPECT_EQ(eth_gasPrice(client).value(), 1'000'000'000u);
  EXPECT_EQ(node.params("eth_gasPrice").back(), json::array());

  CallArgs call{"0xf", std::nullopt, "0xdead", std::nullopt};
  // A zero value is left out of the request even when written as hex with spaces around it, and so
  // is the absent "to".
  EXPECT_EQ(eth_call(client, call, " 0x0 ").value(), "0x") << "non-text result";
  EXPECT_EQ(node.params("eth_call").back(), json::parse(R"([{"data":"0xdead","from":"0xf"},"latest"])"));
  call.to = "0x1";
  (void)eth_call(client, call, "1");  // only the request it sends counts here
  // A value that is not zero is sent just as the caller wrote it; eth_call does not turn it into
  // hex.
  EXPECT_EQ(node.params("eth_call").back()[0]["value"], "1");
  call.state_override = json{{"0x1", {{"code", "0x00"}}}};
  (void)eth_call(client, call);
  // The state override goes third, after the call object and "latest".
  EXPECT_EQ(node.params("eth_call").back().size(), 3u);

  call.state_override.reset();
  // 0x5208 is 21000. Unlike eth_call, the estimate takes the value as a number and writes the hex
  // itself, 255 as 0xff, and sends no block tag while there is no override.
  EXPECT_EQ(eth_estimateGas(client, call, 255).value(), 21000u);
  EXPECT_EQ(node.params("eth_estimateGas").back(),
            json::parse(R"([{"data":"0xdead","from":"0xf","to":"0x1","value":"0xff"}])"));
  eth_estimateGas(client, call, 0);
  EXPECT_FALSE(node.params("eth_estimateGas").back()[0].contains("value"));
  // An override that is set but empty still counts as present. The "latest" tag then has to be
  // sent as well, because parameters are positional and the override comes third.
  call.state_override = json::object();
  eth_estimateGas(client, call, 0);
  EXPECT_EQ(node.params("eth_estimateGas").back().size(), 3u);
  EXPECT_EQ(node.params("eth_estimateGas").back()[1], "latest");

  EXPECT_EQ(eth_getCode(client, "0x1").value(), "0x6000");
  EXPECT_EQ(eth_getTransactionCount(client, "0x1").value(), 7u);
  // The nonce is asked for against "pending", so that transactions still waiting are counted; the
  // balance above uses "latest".
  EXPECT_EQ(node.params("eth_getTransactionCount").back(), json::parse(R"(["0x1","pending"])"));

  node.error("eth_getCode", {{"message", "boom"}});
  EXPECT_EQ(rpc_error_text(eth_getCode(client, "0x1").error()), "boom");
}

TEST_F(Rpc, PulseReportsOnlyAMovingHead) {
  std::string head = "0x3e8";  // 1000
  // The handler holds head by reference, so assigning to it below changes the next answer.
  node.handle("eth_blockNumber", [&](const json&) { return json(head); });
  node.result("eth_gasPrice", "0x59682f00");

  auto first = chain_pulse(client);
  // Two layers: the outer one is false on an error, the inner one when there is nothing new. Both
  // must hold before the pulse is read.
  ASSERT_TRUE(first && *first);
  ChainPulse want = default_pulse();
  want.ok = true;
  want.block = 1000;
  want.gwei = "1.50 GWEI";
  EXPECT_EQ(pulse_json(**first), pulse_json(want));
  EXPECT_EQ(client.last_block, 1000u);

  EXPECT_FALSE(chain_pulse(client).value()) << "same head";
  head = "0x3e7";
  EXPECT_EQ(chain_pulse(client).value()->block, 999u) << "backwards is a change";
  // An unreadable head reads as 0 and is still reported as a pulse, but the client goes on
  // remembering 999, so the bad value does not become the head to compare with.
  head = "junk";
  auto zero = chain_pulse(client).value();
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->ok);
  EXPECT_EQ(zero->block, 0u);
  EXPECT_EQ(client.last_block, 999u);

  // The head did move to 1024, but the gas price call fails and the pulse with it. Storing 1024
  // here would make the next good call see no change and skip that block.
  head = "0x400";
  node.error("eth_gasPrice", {{"message", "limit"}});
  EXPECT_FALSE(chain_pulse(client));
  EXPECT_EQ(client.last_block, 999u) << "a lost pulse leaves the head alone";
  node.result("eth_gasPrice", "0x1");
  EXPECT_EQ(chain_pulse(client).value()->block, 1024u);
}

// The text is compared whole because parsing would hide the field order and the difference between
// 0 and 0.0.
TEST(PulseJson, FieldOrderAndNumbers) {
  ChainPulse p = default_pulse();
  p.rpc = "http://x";
  EXPECT_EQ(pulse_json(p),
            R"({"ok":false,"chain_id":4663,"rpc":"http://x","block":0,"hash":"0x","gwei":"—","base_fee":"—",)"
            R"("gas_used":0,"l1":0,"txs":0,"user_txs":0,"usdg":0,"load":0.0,"skipped":0,"tps":0.0,)"
            R"("block_obj":null,"usdg_hashes":[]})");
  p.load = 1.0;
  // JSON has no infinity, so the field is written as null and the text still parses.
  p.tps = std::numeric_limits<double>::infinity();
  p.block_obj = json{{"b", 1}, {"a", 2}};
  p.usdg_hashes = {"0x1"};
  auto j = json::parse(pulse_json(p));
  EXPECT_NE(pulse_json(p).find(R"("load":1.0,)"), std::string::npos);
  EXPECT_TRUE(j["tps"].is_null());
  EXPECT_EQ(j["block_obj"], p.block_obj);
  EXPECT_EQ(j["usdg_hashes"], json::array({"0x1"}));
  p.load = 0.1;
  EXPECT_NE(pulse_json(p).find(R"("load":0.1,)"), std::string::npos);
}
