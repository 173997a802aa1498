// The ombrix-dev explorer commands run as a separate process against the configured endpoints.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/json.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"

using namespace ombrix;
using core::json;

namespace {

// Runs ombrix-dev with one argument and gives back what it printed, parsed.
json dev(const std::string& command, const std::string& argument) {
  // The shell sees the argument as one single-quoted word. A quote inside it closes the word, adds
  // an escaped quote and opens the word again, so a'b goes out as 'a'\''b'. The command is left
  // unquoted, which lets "scan-map block" arrive as two words.
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string line =
      (testkit::build_dir() / "tools/ombrix-dev/ombrix-dev").string() + " " + command + " " + quoted + " </dev/null";
  FILE* p = popen(line.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose waits for the child and returns its exit status. A non-zero status is recorded as a
  // failure with the command line beside it, and the output is still parsed.
  EXPECT_EQ(pclose(p), 0) << line;
  return json::parse(out);
}

TEST(ScanTools, ApiCallsWithPausesInOneProcess) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  testkit::ScanEndpoints ends(data.base(), node.url(), "http://127.0.0.1:1");
  node.result("eth_blockNumber", "0x9");
  node.handle("eth_getBlockByNumber", [](const json& p) {
    return json{{"number", p.at(0)}, {"transactions", json::array({"0x1", "0x2"})}};
  });
  // Four entries give three answers, because the pause only waits and adds none. "Tx" is unknown
  // since paths are matched with their letter case, and the page "abc" falls back to 1.
  json answers = dev("scan-api", R"([{"path":"block/3"},{"pause_ms":20},{"path":"Tx"},{"path":"block","query":"id=2&page=abc"}])");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["number"], 3);
  EXPECT_EQ(answers[0]["head"], 9);
  EXPECT_EQ(answers[0]["tx_count"], 2);
  EXPECT_EQ(answers[1], (json{{"error", "unknown"}, {"ok", false}}));
  EXPECT_EQ(answers[2]["page"], 1);
  EXPECT_EQ(dev("scan-request", "tx/0xAB"), (json{{"kind", "tx"}, {"query", "h=0xAB"}}));
  EXPECT_EQ(dev("scan-map block", R"({"height":"7"})"), (json{{"rejected", true}}));  // a text height
}

TEST(ScanTools, MergeOfAViewAndATxDetailObject) {
  // The text stops after a comma with the outer object still open, so each call below can append
  // its own "detail" member and the closing brace.
  const std::string view = R"({"view":{"to":"0x00000000000000000000000000000000000000aa","value_wei":"0x0",
    "method":"0x12345678","decoded":null,"log_count":1,"l1":null,"l1_fee":null,"l1_gas":null,"l1_gas_price":null,
    "logs":[{"index":0,"event":"Transfer","address":"0x5fc5360d0400a0fd4f2af552add042d716f1d168","amount":"1500000"}]},)";
  json merged = dev("scan-merge", view + R"("detail":{"ok":true,"tx":{"method":"settle","revert":"no"},
    "logs":[{"index":0,"amount":"1.5 USDG"}],"internal":[{"to":"0x5fc5360d0400a0fd4f2af552add042d716f1d168"}]}})");
  EXPECT_EQ(merged["method"], "0x12345678");  // the explorer's bare word is not the selector's name
  EXPECT_EQ(merged["revert"], "no");
  EXPECT_EQ(merged["index_loading"], false);
  EXPECT_EQ(merged["action"], "Transfer 1.5 USDG");
  EXPECT_EQ(merged["internal"][0]["to_label"], "USDG");
  // With no detail the row keeps its raw amount, 1500000, while the symbol still comes from the
  // token's address. The detail above had replaced that amount with "1.5 USDG" for log 0.
  json alone = dev("scan-merge", view + R"("detail":null})");
  EXPECT_EQ(alone["index_loading"], true);
  EXPECT_EQ(alone["action"], "Transfer 1500000 USDG");
}

}  // namespace
