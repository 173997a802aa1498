// Receipt logs and call data decoded locally, the merge with the index's decoded forms, and token
// metadata read from a fake node (bytes32 and ABI-string symbols, caching, USDG without a call).
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/keccak.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/tx.h"
#include "view_kit.h"

using namespace ombrix;
using namespace ombrix::rhc::scan;
using core::json;

namespace {

const std::string kTransfer = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
const std::string kApproval = "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925";
const std::string kUsdgMixed = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";

std::string word(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return std::string(48, '0') + buf;
}
std::string hex_byte(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[c >> 4], kHex[c & 15]};
}
std::string addr_word(char c) { return "0x" + std::string(24, '0') + std::string(40, c); }

TEST(DecodeLogs, TransferApprovalAndPlainLogs) {
  const std::string token = "0x" + std::string(40, 'c');
  MetaMap meta{{token, TokenMeta{2, "TK"}}};
  struct Case {
    const char* name;
    json log;
    json want;  // members the row must have
    std::vector<std::string> absent;
  } cases[] = {
      {"usdg transfer, upper-case topic",
       {{"address", kUsdgMixed}, {"topics", {"0xDDF252AD1BE2C89B69C2B068FC378DAA952BA7F163C4A11628F55A4DF523B3EF", addr_word('a'), addr_word('b')}},
        {"data", "0x" + word(1500000)}, {"blockNumber", "0x10"}, {"logIndex", "0x2"}, {"transactionHash", "0xt"}},
       {{"event", "Transfer"}, {"amount", "1.5 USDG"}, {"kind", "ERC-20"}, {"nft", false}, {"usdg", true},
        {"address", kUsdgMixed}, {"from", "0x" + std::string(40, 'a')}, {"to", "0x" + std::string(40, 'b')},
        {"block", 16}, {"index", 2}, {"tx", "0xt"}},
       {"token_id", "spender"}},
      {"nft transfer",
       {{"address", token}, {"topics", {kTransfer, addr_word('a'), addr_word('b'), "0x" + word(42), "0xextra"}}},
       {{"amount", "#42"}, {"token_id", "#42"}, {"kind", "ERC-721"}, {"nft", true}},
       {}},
      {"metadata amount", {{"address", "0x" + std::string(40, 'C')}, {"topics", {kTransfer}}, {"data", "0x" + word(150)}},
       {{"amount", "1.5 TK"}, {"from", nullptr}, {"to", nullptr}}, {}},
      {"approval two topics", {{"address", token}, {"topics", {kApproval, addr_word('d')}}, {"data", ""}},
       {{"event", "Approval"}, {"from", "0x" + std::string(40, 'd')}, {"spender", nullptr}, {"amount", "0 TK"}},
       {"to", "nft", "kind"}},
      {"unknown token zero word", {{"address", "0x" + std::string(40, 'e')}, {"topics", {kTransfer}}, {"data", "0x" + word(0)}},
       {{"amount", "0x" + word(0)}}, {}},
      {"pending block", {{"topics", json::array()}, {"blockNumber", "0X"}}, {{"event", "log"}, {"block", nullptr}, {"index", 0}},
       {"decoded", "amount"}},
      {"not an object", json(5),
       {{"event", "log"}, {"tx", ""}, {"address", ""}, {"data", ""}, {"block", nullptr}, {"topics", json::array()}},
       {}},
  };
  for (const auto& c : cases) {
    json row = decode_logs(c.log, meta);
    for (auto& [k, v] : c.want.items()) EXPECT_EQ(row[k], v) << c.name << " " << k;
    for (const auto& k : c.absent) EXPECT_FALSE(row.contains(k)) << c.name << " " << k;
  }
  json nft = decode_logs(cases[1].log, meta);
  EXPECT_EQ(nft["decoded"]["params"][2]["name"], "tokenId");
  json plain = decode_logs(cases[2].log, meta);
  EXPECT_EQ(plain["decoded"]["params"][0], (json{{"name", "from"}, {"type", "address"}, {"value", nullptr}}));
  EXPECT_EQ(plain["decoded"].size(), 2u);
}

TEST(SelectorName, TableValuesAndShortInput) {
  struct Case {
    std::string input;
    core::u128 value;
    std::string want;
  } cases[] = {
      {"0xa9059cbb", 0, "transfer"}, {"0XA9059CBB00", 0, "transfer"}, {"0x38ed1739", 0, "swapExactTokensForTokens"},
      {"0x5ae401dc", 0, "multicall"}, {"0x", 1, "transfer"},         {"0x", 0, "call"},
      {"0xDEADBEEF", 0, "0xdeadbeef"}, {"abcdefghij", 0, "call"},     {"0x1234567\xC3\xA9", 0, "call"},
  };
  for (const auto& c : cases) EXPECT_EQ(selector_name(c.input, c.value), c.want) << c.input;
}

TEST(DecodeCalldata, TokenCallsWordsAndLeftovers) {
  const std::string usdg = kUsdgMixed;
  json t = decode_calldata("0xa9059cbb" + std::string(24, '0') + std::string(40, 'A') + word(1000000), usdg);
  EXPECT_EQ(t["name"], "transfer");
  EXPECT_EQ(t["method"], "transfer");
  ASSERT_EQ(t["params"].size(), 2u);
  EXPECT_EQ(t["params"][0], (json{{"name", "to"}, {"kind", "address"}, {"type", "address"}, {"value", "0x" + std::string(40, 'a')}}));
  EXPECT_EQ(t["params"][1]["value"], "1 USDG");
  EXPECT_EQ(t["args"], t["params"]);
  EXPECT_EQ(t["words"].size(), 2u);
  EXPECT_EQ(t["words"][0], "0x" + std::string(24, '0') + std::string(40, 'A'));  // case kept
  EXPECT_EQ(t["leftover"], nullptr);

  EXPECT_TRUE(decode_calldata("0xa9059cbb" + word(1), usdg)["params"].empty());
  EXPECT_EQ(decode_calldata("0x", usdg), nullptr);
  json odd = decode_calldata("0x12345678" + std::string(100, '1'), usdg);
  EXPECT_EQ(odd["name"], "0x12345678");
  EXPECT_EQ(odd["words"].size(), 1u);
  EXPECT_EQ(odd["leftover"], "0x" + std::string(36, '1'));
  EXPECT_EQ(decode_calldata("0XA9059CBB" + word(1) + word(2), "")["selector"], "0xa9059cbb");
  // Amounts of a contract without metadata and without a node answer stay plain integers.
  EXPECT_EQ(decode_calldata("0x23b872dd" + word(1) + word(2) + word(77), "")["params"][2]["value"], "77");
}

// The four selector digits of a signature, as a node's call data carries them.

TEST(MergeDecoded, TheExplorersNameOnlyWhereItsSignatureIsTheSelector) {
  const json addr_amount = {{{"name", "spender"}, {"type", "address"}, {"value", "0xabc"}},
                            {{"name", "amount"}, {"type", "uint256"}, {"value", "7"}}};
  // A call our table does not know, which the explorer decodes with the signature of its selector.
  const std::string owner_sel = scantest::selector_of("setOwner(address)");
  json unknown = decode_calldata(owner_sel + word(1), "");
  json set_owner = {{"name", "setOwner"}, {"params", {{{"name", "owner"}, {"type", "address"}, {"value", "0x1"}}}}};
  EXPECT_EQ(merge_decoded(unknown, set_owner, "", owner_sel), set_owner);
  // The same answer for other bytes is the explorer's reading, beside ours and without its arguments.
  json other = merge_decoded(decode_calldata("0x12345678" + word(1), ""), set_owner, "", "0x12345678");
  EXPECT_EQ(other["name"], "0x12345678");
  EXPECT_EQ(other["explorer_name"], "setOwner");
  EXPECT_TRUE(other["params"].empty());

  // An approve the explorer calls "revoke": the call stays an approve, the explorer's word beside it.
  json approve = decode_calldata("0x095ea7b3" + word(1) + word(2), "");
  json renamed = merge_decoded(approve, json{{"name", "revoke"}, {"params", addr_amount}}, "", "0x095ea7b3");
  EXPECT_EQ(renamed["name"], "approve");
  EXPECT_EQ(renamed["explorer_name"], "revoke");
  EXPECT_EQ(renamed["params"], approve["params"]);
  json agreed = merge_decoded(approve, json{{"name", "approve"}, {"params", addr_amount}}, "", "0x095ea7b3");
  EXPECT_EQ(agreed["name"], "approve");
  EXPECT_FALSE(agreed.contains("explorer_name"));
  EXPECT_EQ(agreed["params"], approve["params"]);  // our own words win over the explorer's
  EXPECT_EQ(merge_decoded(approve, json{{"name", "0xabc"}}, "", "0x095ea7b3")["name"], "approve");
  EXPECT_EQ(merge_decoded(approve, "not an object", "", "0x095ea7b3"), approve);
  EXPECT_EQ(decoded_signature(json{{"name", "f"}, {"params", {{{"name", "x"}}}}}), "");  // a typeless argument

  // A log: the explorer's event merges when its signature hashes to the first topic.
  const std::string transfer_sig = "Transfer(address,address,uint256)";
  json ev = {{"name", "Transfer"},
             {"params", {{{"name", "from"}, {"type", "address"}, {"value", "0x1"}},
                         {{"name", "to"}, {"type", "address"}, {"value", "0x2"}},
                         {{"name", "value"}, {"type", "uint256"}, {"value", "1500000"}}}}};
  EXPECT_EQ(merge_decoded(nullptr, ev, kUsdgMixed, kTransfer)["params"][2]["value"], "1.5 USDG");
  EXPECT_EQ(merge_decoded(nullptr, ev, kUsdgMixed, kApproval)["explorer_name"], "Transfer");
}

TEST(FormatDecodedAmounts, OnlyAmountLikeUnsignedParameters) {
  json d = {{"params",
             {{{"name", "amountOutMin"}, {"type", "uint256"}, {"value", "1.5 USDG"}},
              {{"name", "amountIn"}, {"type", "uint256"}, {"value", "1500000"}},
              {{"name", "deadline"}, {"type", "uint256"}, {"value", "1500000"}},
              {{"name", "wad"}, {"type", "int256"}, {"value", "1500000"}},
              {{"name", "shares"}, {"type", "uint128"}, {"value", 1500000}},
              {{"name", "value"}, {"type", "uint256"}, {"value", "-1"}}}}};
  json out = format_decoded_amounts(d, kUsdgMixed);
  EXPECT_EQ(out["params"][0]["value"], "1.5 USDG");
  EXPECT_EQ(out["params"][1]["value"], "1.5 USDG");
  EXPECT_EQ(out["params"][2]["value"], "1500000");
  EXPECT_EQ(out["params"][3]["value"], "1500000");
  EXPECT_EQ(out["params"][4]["value"], "1.5 USDG");
  EXPECT_EQ(out["params"][5]["value"], "-1");
}

TEST(TokenAmountText, UsdgMetadataAndRawWords) {
  EXPECT_EQ(token_amount_text("0x" + word(0), "0x" + std::string(40, '1'), false, std::nullopt), "0x" + word(0));
  EXPECT_EQ(token_amount_text("0x", "", false, std::nullopt), "0");
  EXPECT_EQ(token_amount_text("", "", false, std::nullopt), "0");
  EXPECT_EQ(token_amount_text("", kUsdgMixed, false, std::nullopt), "0 USDG");
  EXPECT_EQ(token_amount_text("0x" + word(12345), "", false, std::nullopt), "12345");
  EXPECT_EQ(token_amount_text("0x" + word(12345), "", false, TokenMeta{3, ""}), "12.345");
  // Whole words: 2^128 + 5 and the largest word keep every digit, with and without metadata.
  const std::string above = "0x" + std::string(31, '0') + "1" + std::string(31, '0') + "5";
  EXPECT_EQ(token_amount_text(above, "", false, std::nullopt), "340282366920938463463374607431768211461");
  EXPECT_EQ(token_amount_text(above, "", false, TokenMeta{18, "TK"}), "340,282,366,920,938,463,463.374607431768211461 TK");
  EXPECT_EQ(token_amount_text("0x" + std::string(64, 'f'), kUsdgMixed, false, std::nullopt),
            "115,792,089,237,316,195,423,570,985,008,687,907,853,269,984,665,640,564,039,457,584,007,913,129.639935 USDG");
  EXPECT_EQ(token_amount_text("0x1" + std::string(64, '0'), "", false, TokenMeta{0, "TK"}), "0x1" + std::string(64, '0'));
  EXPECT_EQ(token_amount_text("0xnot hex", kUsdgMixed, false, std::nullopt), "0xnot hex");
  EXPECT_EQ(token_amount_text("0x1", "", false, TokenMeta{18, "TK"}), "0.000000000000000001 TK");
  EXPECT_EQ(known_label(" 0x0000000000000000000000000000000000000000 "), "native");
  EXPECT_EQ(known_label("0x0bd7d308f8e1639fab988df18a8011f41eacad73"), "WETH");
  EXPECT_EQ(known_label(""), "");
  EXPECT_EQ(known_label("0x" + std::string(40, '9')), "");
  EXPECT_EQ(hex_to_bytes("4d4b52"), "MKR");
  EXPECT_EQ(hex_to_bytes("4d4"), std::nullopt);
  EXPECT_EQ(hex_to_bytes("zz"), std::nullopt);
}

TEST(UsdText, PricesAndPrecision) {
  const core::u128 e18 = core::u128(1000000000000000000ull);
  EXPECT_EQ(usd_text(e18, 2000.0), "$2000.00");
  EXPECT_EQ(usd_text(e18 / 1000, 2000.0), "$2.00");
  EXPECT_EQ(usd_text(e18 / 1000000, 2000.0), "$0.002000");
  EXPECT_EQ(usd_text(e18 / 200, 100.0), "$0.5000");
  EXPECT_EQ(usd_text(0, 2000.0), nullptr);
  EXPECT_EQ(usd_text(e18, std::nullopt), nullptr);
}

// One node for the whole metadata table: each token address answers its own script.
TEST(TokenMeta, SymbolsFromTheNodeAndTheCache) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  node.http().keep_alive_timeout(std::chrono::seconds(1));  // the process-wide client never closes
  testkit::ChainEndpoints ends(data.base(), node.url());
  auto tok = [](char c) { return "0x" + std::string(40, c); };
  const std::string mkr = tok('1'), weth = tok('2'), long_string = tok('3'), none = tok('4'), big = tok('5'),
                    zero_sym = tok('6'), zero_none = tok('7'), dec_only = tok('8');
  const std::string dec = "0x313ce567", sym = "0x95d89b41";
  auto abi_string = [](std::string_view s) {
    std::string hex;
    for (unsigned char c : s) hex += hex_byte(c);
    hex.resize(((hex.size() + 63) / 64) * 64, '0');
    return "0x" + word(32) + word(s.size()) + hex;
  };
  node.call(mkr, dec, "0x" + word(18));
  node.call(mkr, sym, "0x4d4b52" + std::string(58, '0'));
  node.call(weth, dec, "0x" + std::string(62, '0') + "12");
  node.call(weth, sym, abi_string("WETH"));
  node.call(long_string, dec, "0x" + word(6));
  node.call(long_string, sym, abi_string(std::string(65, 'x')));
  node.call(none, dec, "0x");
  node.call(big, dec, "0x" + word(24));
  node.call(big, sym, "0x");
  node.call(zero_sym, dec, "0x" + word(0));
  node.call(zero_sym, sym, abi_string("Z"));
  node.call(zero_none, dec, "0x" + word(0));
  node.call(zero_none, sym, "0x");
  node.call(dec_only, dec, "0x" + word(18));
  node.call_error(dec_only, sym, "execution reverted");
  struct Case {
    std::string address;
    std::optional<TokenMeta> want;
  } cases[] = {
      {mkr, TokenMeta{18, "MKR"}},       {weth, TokenMeta{18, "WETH"}},     {long_string, TokenMeta{6, ""}},
      {none, std::nullopt},              {big, TokenMeta{18, ""}},          {zero_sym, TokenMeta{0, "Z"}},
      {zero_none, std::nullopt},         {dec_only, TokenMeta{18, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(token_meta(c.address), c.want) << c.address;
  const size_t calls = node.calls("eth_call");
  for (const auto& c : cases) EXPECT_EQ(token_meta(c.address), c.want) << c.address;
  EXPECT_EQ(node.calls("eth_call"), calls);  // answers, "no metadata" included, come from the cache
  EXPECT_EQ(token_meta("0x5FC5360D0400A0FD4F2AF552ADD042D716F1D168"), (TokenMeta{6, "USDG"}));
  EXPECT_EQ(node.calls("eth_call"), calls);
  // Amount words of a cached token read with its metadata.
  EXPECT_EQ(word_amount_text("0x" + word(1500000000000000000ull), weth), "1.5 WETH");
  EXPECT_EQ(word_amount_text("0x" + word(5), "0x12"), "5");
}

// One address that is a token on both chains: each chain's answer is its own, whichever is asked
// first, and the mainnet's names (built-in contracts, USDG, liquidity symbols) stay on the mainnet.
TEST(TokenMeta, OneAddressOnBothChainsKeepsEachChainsAnswer) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  for (auto* n : {&mainnet, &testnet}) n->http().keep_alive_timeout(std::chrono::seconds(1));
  testkit::EndpointOverrides ends(data.base(), {{"rpc.4663", mainnet.url()}, {"rpc.46630", testnet.url()}});
  const std::string both = "0x" + std::string(40, 'e');
  const std::string dec = "0x313ce567", sym = "0x95d89b41";
  mainnet.call(both, dec, "0x" + word(6));
  mainnet.call(both, sym, "0x4d41494e" + std::string(56, '0'));  // "MAIN"
  testnet.call(both, dec, "0x" + word(18));
  testnet.call(both, sym, "0x54455354" + std::string(56, '0'));  // "TEST"
  testnet.call(kUsdgMixed, dec, "0x");                               // no USDG there
  const std::string five_million = "0x" + word(5000000000000000000ull);
  for (bool testnet_first : {true, false}) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool on_testnet = testnet_first == (pass == 0);
      ScanChainScope scope(on_testnet ? kScanTestnet : kScanMainnet);
      EXPECT_EQ(token_meta(both), on_testnet ? (TokenMeta{18, "TEST"}) : (TokenMeta{6, "MAIN"}));
      EXPECT_EQ(word_amount_text(five_million, both), on_testnet ? "5 TEST" : "5,000,000,000,000 MAIN");
    }
  }
  {
    ScanChainScope scope(kScanTestnet);
    EXPECT_EQ(token_meta(kUsdgMixed), std::nullopt) << "the testnet is asked what lives there";
    EXPECT_EQ(word_amount_text("0x" + word(1500000), kUsdgMixed), "1500000");
    EXPECT_EQ(known_label("0x0bd7d308f8e1639fab988df18a8011f41eacad73"), "");
    EXPECT_EQ(known_label("0x0000000000000000000000000000000000000000"), "native");
  }
  EXPECT_EQ(known_label("0x0bd7d308f8e1639fab988df18a8011f41eacad73"), "WETH");
  EXPECT_EQ(word_amount_text("0x" + word(1500000), kUsdgMixed), "1.5 USDG");
  EXPECT_EQ(mainnet.calls("eth_call"), 2u);
  EXPECT_EQ(testnet.calls("eth_call"), 3u);
}

// A read that met a failing node is asked again once the cool-down has passed; the contract's own
// answers (a revert included) stay for good.
TEST(TokenMeta, NodeFailuresAreAskedAgainAfterACoolDown) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  node.http().keep_alive_timeout(std::chrono::seconds(1));
  testkit::ChainEndpoints ends(data.base(), node.url());
  core::set_test_clock_ms(5'000'000'000);
  const std::string dec = "0x313ce567", sym = "0x95d89b41";
  const std::string gateway = "0x" + std::string(40, 'a'), limited = "0x" + std::string(40, 'b'),
                    reverts = "0x" + std::string(40, 'd');
  for (const auto& t : {gateway, limited}) {
    node.call(t, dec, "0x" + word(6));
    node.call(t, sym, "0x544b" + std::string(60, '0'));
  }
  node.call_error(reverts, dec, "execution reverted");
  const std::optional<TokenMeta> tk = TokenMeta{6, "TK"};
  node.raw(testkit::FakeResponse{.status = 502, .body = "bad gateway"});
  EXPECT_EQ(token_meta(gateway), std::nullopt);
  node.raw(std::nullopt);
  node.fail_first("eth_call", 1, "429 Too Many Requests");
  EXPECT_EQ(token_meta(limited), std::nullopt);
  EXPECT_EQ(token_meta(reverts), std::nullopt);
  const size_t calls = node.calls("eth_call");
  core::advance_test_clock_ms(kTokenMetaRetrySecs * 1000 - 1);
  for (const auto& t : {gateway, limited, reverts}) EXPECT_EQ(token_meta(t), std::nullopt) << t;
  EXPECT_EQ(node.calls("eth_call"), calls) << "still cooling down";
  core::advance_test_clock_ms(1);
  EXPECT_EQ(token_meta(gateway), tk);
  EXPECT_EQ(token_meta(limited), tk);
  EXPECT_EQ(token_meta(reverts), std::nullopt);
  EXPECT_EQ(node.calls("eth_call"), calls + 4) << "two calls for each failed token, none for the revert";
  core::advance_test_clock_ms(3'600'000);
  for (const auto& t : {gateway, limited}) EXPECT_EQ(token_meta(t), tk) << t;
  EXPECT_EQ(node.calls("eth_call"), calls + 4) << "answers are kept";
  core::clear_test_clock();
}

}  // namespace
