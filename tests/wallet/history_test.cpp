/*
 * Runs the wallet's history code against canned answers and checks the JSON rows it builds. A
 * transfer lookup asks the REST address endpoint first, played by FakeHttp; off testnet, an
 * unusable answer sends it on to the in-process explorer API, played by ScanStub. The journal test
 * instead records sends locally and lets the stubbed explorer fill in their details. The explorer
 * hook is shared by the whole process, so a stub has to be alive during the call under test and
 * gone before a case that expects no explorer.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "rhc/journal.h"
#include "wallet/history.h"

using namespace ombrix;
using core::json;

namespace {

// Lower case on purpose: item() sends to the same address with a capital AA, so its "in" rows
// depend on an address match that ignores case.
const std::string kMe = "0x00000000000000000000000000000000000000aa";
const std::string kPath = "/api/v2/addresses/" + kMe + "/token-transfers";

// Builds a complete incoming transfer of 1.5 QUSD (1500000000000000000 at 18 decimals), so a test
// states just what differs.
json item(const std::string& hash, json extra = json::object()) {
  json j = {{"transaction_hash", hash},
            {"from", {{"hash", "0xSender"}}},
            {"to", {{"hash", "0x00000000000000000000000000000000000000AA"}}},
            {"token", {{"symbol", "QUSD"}, {"decimals", "18"}}},
            {"total", {{"value", "1500000000000000000"}}},
            {"timestamp", "2024-01-02T03:04:05Z"}};
  // Replaces whole top-level values without merging. An extra token of {"decimals": "+6"}
  // therefore drops the symbol too, which is how one row below comes to show the fallback "token".
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

// Counts calls of the in-process explorer API and answers with `answer`.
struct ScanStub {
  std::atomic<int> calls{0};
  // The last call as kind, "?" and query, for example "addr?a=0x...". Unlike the counter it is a
  // plain string, so read it after the history call has returned.
  std::string query;
  explicit ScanStub(std::string answer) {
    // The hook holds a pointer to this stub but its own copy of the answer, so the stub must stay
    // at one address while installed.
    wallet::set_scan_api([this, answer](std::string_view kind, std::string_view q) {
      ++calls;
      query = std::string(kind) + "?" + std::string(q);
      return answer;
    });
  }
  // Clears the hook before the captured pointer dangles; later code in the process then sees no
  // explorer.
  ~ScanStub() { wallet::set_scan_api(nullptr); }
};

}  // namespace

TEST(TransferHistory, RestRowsFromTheFirstAnswerPage) {
  testkit::FakeHttp fake;
  // Twenty items go in: three without a hash and seventeen with one. The result stops at 12 rows,
  // counted after the skips, so 0xh3 is row 0, 0xh14 is row 11, and 0xh15 onwards is cut off.
  json items = json::array();
  for (int i = 0; i < 3; ++i) items.push_back({{"from", "0xA"}});           // no hash: skipped
  items.push_back(item("0xh3", {{"tx_hash", "ignored"}}));                  // transaction_hash first
  items.push_back({{"tx_hash", "0xh4"}, {"to", "0xb"}});                     // no token: "token", 18
  items.push_back(item("0xh5", {{"type", "token_minting"}}));
  items.push_back(item("0xh6", {{"type", "token_burning"}}));
  items.push_back(item("0xh7", {{"method", "redeem"}}));
  // Sent to kMe, so it stays a plain "in" in spite of the method; the outgoing "stake" in the next
  // item does get that kind.
  items.push_back(item("0xh8", {{"method", "Stake"}}));
  items.push_back(item("0xh9", {{"method", "stake"}, {"to", "0xb"}}));
  items.push_back(item("0xh10", {{"method", "unstake"}}));
  // For "from", address_hash stands in for an absent hash. For "to", hash is present but null, and
  // the result is empty text, not 0xX.
  items.push_back(item("0xh11", {{"from", {{"address_hash", "0xAH"}}}, {"to", {{"hash", nullptr}, {"address_hash", "0xX"}}}}));
  items.push_back(item("0xh12", {{"token", {{"symbol", "BIG"}, {"decimals", 24}}}, {"total", {{"value", "+1500000000000000000000000"}}}}));
  items.push_back(item("0xh13", {{"token", {{"decimals", "+6"}}}, {"total", {{"value", 5}}}}));
  // The value is 2 to the power 128, one more than an unsigned 128-bit integer can hold. The
  // symbol is present but empty, so it stays empty and does not become "token".
  items.push_back(item("0xh14", {{"token", {{"symbol", "", }, {"decimals", "256"}}}, {"total", {{"value", "340282366920938463463374607431768211456"}}}}));
  items.push_back(item("0xh15", {{"token", {{"symbol", "T"}, {"decimals", 262}}}, {"total", {{"value", "1234"}}}}));
  for (int i = 16; i < 20; ++i) items.push_back(item("0xh" + std::to_string(i)));
  fake.on("GET", kPath, testkit::FakeResponse{.body = json{{"items", items}}.dump()});

  // The two extra slashes must be trimmed, since the path has to match the scripted one and row
  // links carry a single slash. The last argument selects testnet, so the explorer cannot supply
  // rows here.
  auto rows = wallet::transfer_history(kMe, fake.url() + "//", true);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(fake.count("GET", kPath), 1u);
  EXPECT_EQ(fake.journal().at(0).header("user-agent"), "ombrix/0.1");

  auto row = [&](size_t i) { return rows.at(i); };
  // Compares the whole object, so an added or missing key fails too. The outer parentheses keep
  // the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(row(0), (json{{"tx", "0xh3"}, {"url", fake.url() + "/tx/0xh3"}, {"from", "0xSender"},
                          {"to", "0x00000000000000000000000000000000000000AA"}, {"peer", "0xSender"},
                          {"amount", "1.5"}, {"symbol", "QUSD"}, {"dir", "in"}, {"kind", "in"},
                          {"ts", "2024-01-02T03:04:05Z"}}));
  EXPECT_EQ(row(1)["symbol"], "token");
  EXPECT_EQ(row(1)["amount"], "0");
  EXPECT_EQ(row(1)["dir"], "out");
  EXPECT_EQ(row(1)["peer"], "0xb");
  EXPECT_EQ(row(1)["ts"], "");
  EXPECT_EQ(row(1)["from"], "");
  const char* kinds[] = {"mint", "burn", "burn", "in", "stake", "unstake"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(row(2 + i)["kind"], kinds[i]) << i;
  EXPECT_EQ(row(6)["dir"], "out");
  EXPECT_EQ(row(8)["from"], "0xAH");
  EXPECT_EQ(row(8)["to"], "");
  EXPECT_EQ(row(9)["amount"], "1.5");       // the token's own 24 decimals
  EXPECT_EQ(row(10)["amount"], "0");        // a number is no value text
  EXPECT_EQ(row(10)["symbol"], "token");
  EXPECT_EQ(row(11)["symbol"], "");
  EXPECT_EQ(row(11)["amount"], "0");        // over 128 bits
}

TEST(TransferHistory, DecimalsTextAndNumberForms) {
  testkit::FakeHttp fake;
  json items = json::array();
  // Each form is applied to the value 1234567. Text outside the range, such as "256" or "-1",
  // falls back to 18 decimals, as "x" does. A number is reduced to its low byte first: 262 - 256 =
  // 6, giving 1.234567, while -3 becomes 253 and ends at 18.
  const std::pair<json, const char*> forms[] = {
      {"+6", "1.234567"}, {"6", "1.234567"}, {"256", "0.000000000001234567"}, {"-1", "0.000000000001234567"},
      {"x", "0.000000000001234567"}, {262, "1.234567"}, {-3, "0.000000000001234567"}, {38, "0.00000000000000000000000000000001234567"}};
  for (auto& [d, _] : forms) items.push_back(item("0x1", {{"token", {{"symbol", "T"}, {"decimals", d}}}, {"total", {{"value", "1234567"}}}}));
  fake.on("GET", kPath, testkit::FakeResponse{.body = json{{"items", items}}.dump()});
  auto rows = wallet::transfer_history(kMe, fake.url(), true);
  ASSERT_EQ(rows.size(), std::size(forms));
  for (size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(rows[i]["amount"], forms[i].second) << forms[i].first;
}

TEST(TransferHistory, SourcesAndFallback) {
  struct Case {
    const char* what;
    testkit::FakeResponse answer;
    bool testnet;
    size_t rows;
    // Tells an empty answer that was accepted as final from one that led to the explorer; the row
    // count alone could not.
    int scan_calls;
  };
  // Four entries yield two rows: the bare 7 is no object and the empty hash identifies no
  // transaction, so both are skipped without spoiling the rest.
  const std::string scan = R"({"addr":{"transfers":[{"tx":"0xs1","from":"0xS","to":")" + kMe +
                           R"(","amount":12.5,"symbol":"OMB"},7,{"hash":""},{"hash":"0xs2","to":{"address_hash":"0xB"}}]}})";
  const Case cases[] = {
      {"empty items is final", {.body = R"({"items":[]})"}, false, 0, 0},
      {"error object, mainnet", {.status = 404, .body = R"({"message":"Not found"})"}, false, 2, 1},
      {"error object, testnet", {.status = 404, .body = R"({"message":"Not found"})"}, true, 0, 0},
      {"not JSON", {.body = "<html>"}, false, 2, 1},
      {"items not an array", {.body = R"({"items":{}})"}, false, 2, 1},
      {"a JSON array", {.body = R"([1,2])"}, false, 2, 1},
      {"slow head", {.body = R"({"items":[]})", .head_delay = std::chrono::milliseconds(4000)}, false, 2, 1},
      {"slow head, testnet", {.body = R"({"items":[]})", .head_delay = std::chrono::milliseconds(4000)}, true, 0, 0},
  };
  for (const auto& c : cases) {
    testkit::FakeHttp fake;
    fake.on("GET", kPath, c.answer);
    // Made anew for each case, so the call count starts at zero.
    ScanStub stub(scan);
    auto rows = wallet::transfer_history(kMe, fake.url(), c.testnet);
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_EQ(stub.calls.load(), c.scan_calls) << c.what;
    // Two rows can come just from the explorer's answer. Its amount passes through as the number
    // 12.5, and a missing time leaves out "ts", where a REST row has an empty string.
    if (c.rows == 2) {
      EXPECT_EQ(stub.query, "addr?a=" + kMe);
      EXPECT_EQ(rows[0], (json{{"tx", "0xs1"}, {"url", fake.url() + "/tx/0xs1"}, {"from", "0xS"}, {"to", kMe},
                               {"peer", "0xS"}, {"amount", 12.5}, {"symbol", "OMB"}, {"dir", "in"}, {"kind", "in"}}))
          << c.what;
      EXPECT_EQ(rows[1]["to"], "0xB");
      EXPECT_EQ(rows[1]["amount"], "");
      EXPECT_EQ(rows[1]["kind"], "out");
    }
  }
}

TEST(TransferHistory, ExplorerApiShapes) {
  struct Case {
    std::string answer;
    size_t rows;
  };
  std::string many = R"({"transfers":[)";
  for (int i = 0; i < 20; ++i) many += std::string(i ? "," : "") + R"({"tx":"0x)" + std::to_string(i) + R"("})";
  many += "]}";
  // Transfers may sit under "addr" or at the top level. An "addr" with a malformed list ends the
  // search with no rows, while one without a list lets the top level be read. Text after the JSON
  // makes the whole answer unusable, and the 12-row limit holds here as well.
  const Case cases[] = {
      {R"({"token_transfers":[{"tx":"0x1"}]})", 1},
      {R"({"transfers":[{"hash":"0x1"},{"hash":"0x2"}]})", 2},
      {R"({"addr":{"transfers":"no"},"transfers":[{"tx":"0x1"}]})", 0},
      {R"({"addr":{},"transfers":[{"tx":"0x1"}]})", 1},
      {many, 12},
      {R"({"ok":false,"error":"down"})", 0},
      {R"({"transfers":[{"tx":"0x1"}]} x)", 0},
      {"[]", 0},
  };
  testkit::FakeHttp fake;  // answers 404 "no script": the first source fails
  for (const auto& c : cases) {
    ScanStub stub(c.answer);
    EXPECT_EQ(wallet::transfer_history(kMe, fake.url(), false).size(), c.rows) << c.answer;
  }
  // No explorer wired: an unavailable source, so no rows.
  EXPECT_EQ(wallet::transfer_history(kMe, fake.url(), false).size(), 0u);
}

TEST(TransferHistory, UnreachableExplorerGivesNoRows) {
  // Testnet again, so no second source is tried. The comparison also demands an empty array, as a
  // JSON null would not be equal to it.
  EXPECT_EQ(wallet::transfer_history(kMe, "http://127.0.0.1:1", true), json::array());
}

// The journal's sends, each completed from the chain by the system explorer: what it did (kind,
// method, amount and token, counterparty with its name) and when; a send the explorer could not
// read keeps the journal's word, and the explorer is asked on the send's own chain.
TEST(JournalActivity, SendsSayWhatTheyDidFromTheChain) {
  testkit::TempDataDir data;
  const std::string deploy = "0x" + std::string(64, '1'), call = "0x" + std::string(64, '2'), unread = "0x" + std::string(64, '3');
  // Recording order matters: the rows come back with the last recorded send first. The journal has
  // to start empty for the count of three to hold.
  for (const auto& h : {deploy, call, unread}) ASSERT_TRUE(rhc::journal_record(h, 46630, kMe, "confirmed"));
  // Listed in the reverse of the expected row order, so details paired by position would land on
  // the wrong sends. The unread entry's kind "send" must not reach its row, which shows "out".
  const json sends = {{"ok", true},
                      {"sends", {{{"hash", deploy}, {"kind", "deploy"}, {"method", ""}, {"amount", ""}, {"symbol", ""}, {"peer", nullptr},
                                  {"ts", 1700000000}},
                                 {{"hash", call}, {"kind", "call"}, {"method", "bid"}, {"amount", "0.5"}, {"symbol", "ETH"},
                                  {"peer", "0x" + std::string(40, 'b')}, {"peer_name", "Auction"}, {"to", "0x" + std::string(40, 'b')},
                                  {"ts", 1700000100}},
                                 {{"hash", unread}, {"unread", true}, {"kind", "send"}}}}};
  ScanStub stub(sends.dump());
  json rows = wallet::journal_activity(kMe, 46630);
  EXPECT_EQ(stub.query, "sends?a=" + kMe + "&chain=46630");
  ASSERT_EQ(rows.size(), 3u);
  // Newest first: the unread send, the call, the deploy.
  EXPECT_EQ(rows[0]["tx"], unread);
  EXPECT_EQ(rows[0]["kind"], "out");
  EXPECT_EQ(rows[0]["amount"], "");
  EXPECT_EQ(rows[1]["kind"], "call");
  EXPECT_EQ(rows[1]["method"], "bid");
  EXPECT_EQ(rows[1]["amount"], "0.5");
  EXPECT_EQ(rows[1]["symbol"], "ETH");
  EXPECT_EQ(rows[1]["peer_name"], "Auction");
  EXPECT_EQ(rows[1]["to"], "0x" + std::string(40, 'b'));
  EXPECT_EQ(rows[1]["ts"], 1700000100);
  EXPECT_EQ(rows[2]["kind"], "deploy");
  EXPECT_EQ(rows[2]["ts"], 1700000000);
  // The explorer's answer has no status, so this value comes from the journal and must survive the
  // merge.
  EXPECT_EQ(rows[2]["status"], "confirmed");
}
