// Row mappers on items shaped like the block explorer's answers: transactions and internal
// transactions, blocks, tokens, decoded inputs and revert reasons, logs, transfers, balances and
// search hits.
#include <gtest/gtest.h>

#include "core/json.h"
#include "rhc/index/rows.h"

using namespace ombrix;
using namespace ombrix::rhc::index;
using core::json;

namespace {

// Hashes and addresses have the explorer's text lengths, "0x" plus 64 or 40 hex digits. The
// mappers hand them back as text and the checks compare the whole string, so a cut or changed
// digit shows.
const std::string kRowHash = "0x" + std::string(64, 'a');
const std::string kRowFrom = "0x" + std::string(40, '1');
// This is the address the mappers flag as USDG. The log test passes the same address in upper case
// and still expects the flag, so the match must ignore case.
const std::string kUsdgLower = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";

// One "/transactions" item as the explorer writes it.
json recorded_tx() {
  // The literal is cut in pieces to splice in the constants. The last piece needs the J delimiter
  // because the method_call text contains a parenthesis followed by a quote, which would end a
  // plain raw string early.
  return json::parse(R"({
    "hash": ")" + kRowHash + R"(",
    "from": {"hash": ")" + kRowFrom + R"J(", "is_contract": false},
    "to": null,
    "created_contract": {"hash": "0x2222222222222222222222222222222222222222"},
    "value": "1500000000000000000",
    "status": "ok",
    "result": "success",
    "block_number": 4321,
    "timestamp": "2024-05-01T12:00:00.000000Z",
    "fee": {"type": "actual", "value": "21000000000000"},
    "nonce": 9,
    "position": 3,
    "gas_limit": "21000",
    "gas_used": "21000",
    "gas_price": "1000000",
    "method": "0x12345678",
    "decoded_input": {"method_call": "transfer(address to, uint256 amount)", "method_id": "A9059CBB",
                      "parameters": [{"name": "to", "type": "address", "value": {"hash": "0xabc"}},
                                     {"name": "amount", "type": "uint256", "value": "5"}]},
    "revert_reason": null,
    "arbitrum": {"gasUsedForL1": "0x1f", "l1_block_number": 0},
    "l1BlockNumber": "0",
    "scroll": {"l1_block_number": 777}
  })J");
}

// The row is read through a const reference, and a const json object can't add a missing key on
// reading. Each key checked here must therefore be present in the row, with null as its value
// where nothing was found.
TEST(MapIndexTx, RecordedItemBecomesTheExplorerRow) {
  auto row = map_index_tx(recorded_tx());
  ASSERT_TRUE(row);
  const json& r = *row;
  EXPECT_EQ(r["hash"], kRowHash);
  EXPECT_EQ(r["from"], kRowFrom);
  EXPECT_EQ(r["to"], "0x2222222222222222222222222222222222222222");  // created contract
  // Wei are scaled by 18 decimals: 1500000000000000000 / 10^18 = 1.5, with trailing zeros dropped.
  EXPECT_EQ(r["value"], "1.5 ETH");
  // The name before the parenthesis in decoded_input wins over the raw selector in "method".
  EXPECT_EQ(r["method"], "transfer");
  EXPECT_EQ(r["block"], 4321);
  EXPECT_EQ(r["ts"], 1714564800);
  EXPECT_EQ(r["status"], 1);
  // The fee comes from the nested "value", 21000000000000 / 10^18 = 0.000021.
  EXPECT_EQ(r["fee"], "0.000021 ETH");
  EXPECT_EQ(r["nonce"], 9);
  EXPECT_EQ(r["index"], 3);
  // The item holds this as the text "21000"; the row holds a number.
  EXPECT_EQ(r["gas"], 21000);
  EXPECT_EQ(r["gas_used"], 21000);
  // Gas prices are scaled by 9 decimals, so 1000000 / 10^9 = 0.001.
  EXPECT_EQ(r["gas_price"], "0.001 GWEI");
  EXPECT_EQ(r["revert"], nullptr);
  EXPECT_EQ(r["l1"], 777);           // "0" and the arbitrum 0 fall through to scroll
  EXPECT_EQ(r["l1_gas"], "0x1f");    // kept as text
  EXPECT_EQ(r["l1_fee"], nullptr);
  // The method_id arrives as "A9059CBB"; the row adds the prefix and lowers the case.
  EXPECT_EQ(r["decoded"]["selector"], "0xa9059cbb");
  // An address parameter given as an object is reduced to its "hash" text.
  EXPECT_EQ(r["decoded"]["args"][0]["value"], "0xabc");
  EXPECT_EQ(r["decoded"]["params"], r["decoded"]["args"]);
  EXPECT_EQ(r["decoded"]["signature"], "transfer(address,uint256)");
}

// The explorer's written call or event, to the canonical signature its selector is hashed from.
TEST(MapDecodedInput, CanonicalSignatures) {
  // Parameter names and "indexed" are dropped and the types kept. The comma inside
  // "(uint256,address)[]" belongs to the tuple and must not split it. An unclosed parenthesis, an
  // empty parameter, a missing name and a bare selector give no signature.
  struct Case {
    std::string call;
    json want;  // null: no signature
  } cases[] = {
      {"transfer(address to, uint256 amount)", "transfer(address,uint256)"},
      {"Transfer(address indexed from, address indexed to, uint256 value)", "Transfer(address,address,uint256)"},
      {"execute((uint256,address)[] orders, bytes data)", "execute((uint256,address)[],bytes)"},
      {"deposit()", "deposit()"},
      {"settle(uint256 id", nullptr},
      {"f(uint256 a,, bytes b)", nullptr},
      {"(uint256 a)", nullptr},
      {"0xdeadbeef", nullptr},
  };
  for (const auto& c : cases) {
    // The parameter list is left empty, so the signature can come from the call text alone.
    const json input = {{"method_call", c.call}, {"parameters", json::array()}};
    json d = map_decoded_input(&input);
    // A result that is no object and an object without the key both count as null, so either way
    // of saying "no signature" passes.
    EXPECT_EQ(d.is_object() && d.contains("signature") ? d["signature"] : json(nullptr), c.want) << c.call;
  }
}

TEST(MapIndexTx, FieldRules) {
  // Fallbacks differ by field. An unreadable "position" gives way to "transaction_index", but an
  // unreadable "gas_limit" still blocks "gas". Zero is a real block number, yet a zero gas limit,
  // gas used, gas price or L1 block becomes null. A bare "0X" revert parameter is passed over for
  // the next one, which is trimmed to "Boom".
  struct Case {
    const char* name;
    json patch;
    const char* key;
    json want;
  } cases[] = {
      {"status success", {{"status", "success"}}, "status", 1},
      {"status reverted", {{"status", "reverted"}}, "status", 0},
      {"status Success", {{"status", "Success"}}, "status", 2},
      {"status null", {{"status", nullptr}}, "status", 2},
      {"no fee", {{"fee", nullptr}}, "fee", "0 ETH"},
      {"zero gas price", {{"gas_price", "0"}}, "gas_price", nullptr},
      {"hex gas price", {{"gas_price", "0X3B9ACA00"}}, "gas_price", "1.00 GWEI"},
      {"block 0", {{"block_number", 0}}, "block", 0},
      {"block text", {{"block_number", "12"}}, "block", nullptr},
      {"gas 0", {{"gas_limit", 0}}, "gas", nullptr},
      {"bad gas_limit wins", {{"gas_limit", "x"}, {"gas", 5}}, "gas", nullptr},
      {"gas_used 0", {{"gas_used", 0}}, "gas_used", nullptr},
      {"position text", {{"position", "x"}, {"transaction_index", 4}}, "index", 4},
      {"selector-only call", {{"decoded_input", {{"method_call", "0xdeadbeef"}}}, {"method", "0x12345678"}}, "method", "0x12345678"},
      {"no method", {{"decoded_input", nullptr}, {"method", ""}}, "method", "call"},
      {"no to", {{"created_contract", nullptr}}, "to", nullptr},
      {"l1 fee search order", {{"l1_fee", "0"}, {"optimism", {{"l1Fee", "5000000000000000"}}}}, "l1_fee", "0.005 ETH"},
      {"l1 gas number", {{"arbitrum", nullptr}, {"l1GasUsed", 4000}}, "l1_gas", 4000},
      {"l1 gas price", {{"l1_gas_price", "2000000000"}}, "l1_gas_price", "2 GWEI"},
      {"l1 only zero", {{"scroll", nullptr}}, "l1", nullptr},
      {"revert padded", {{"revert_reason", "  out of gas "}}, "revert", "out of gas"},
      {"revert blanks", {{"revert_reason", "   "}}, "revert", nullptr},
      {"revert params", {{"revert_reason", {{"parameters", {{{"value", "0X"}}, {{"value", " Boom "}}}}}}}, "revert", "Boom"},
      {"revert call", {{"revert_reason", {{"method_call", " Error(string) "}}}}, "revert", "Error(string)"},
      {"revert raw", {{"revert_reason", {{"raw", "0x08c3"}}}}, "revert", nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh item, so one patch can't leak into the next case.
    json item = recorded_tx();
    // A patch replaces whole top-level members and doesn't merge into nested ones. The "l1 gas
    // number" case relies on this: nulling "arbitrum" removes its "0x1f", which lets the top-level
    // 4000 be found.
    for (auto& [k, v] : c.patch.items()) item[k] = v;
    auto row = map_index_tx(item);
    // A failed assertion leaves the test here, before the empty result would be dereferenced
    // below.
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ((*row)[c.key], c.want) << c.name;
  }
  // A transaction without a usable hash gives no row: the item is no object, or its hash is null,
  // empty, or an object whose own hash is a number.
  for (json bad : {json(nullptr), json("x"), json{{"hash", nullptr}}, json{{"hash", ""}}, json{{"hash", {{"hash", 1}}}}})
    EXPECT_FALSE(map_index_tx(bad)) << bad.dump();
}

// Unlike a transaction, an internal one with a null hash still gets a row. Its absent block and
// gas read as 0 instead of null, its absent receiver as empty text, and its absent success flag as
// status 1.
TEST(MapIndexInternalTx, DefaultsDifferFromTransactionRows) {
  auto r = *map_index_internal_tx(json{{"hash", nullptr}});
  EXPECT_EQ(r["type"], "call");
  EXPECT_EQ(r["method"], "call");
  EXPECT_EQ(r["block"], 0);
  EXPECT_EQ(r["gas"], 0);
  EXPECT_EQ(r["error"], nullptr);
  EXPECT_EQ(r["status"], 1);
  EXPECT_EQ(r["to"], "");
  // The type falls back to "call" when absent, but an empty text that is present stays empty, and
  // "method" follows it. An empty "error" does give way to the revert reason, trimmed to "nope".
  auto e = *map_index_internal_tx(json{{"transaction_hash", kRowHash}, {"type", ""}, {"success", false},
                                       {"error", ""}, {"revert_reason", " nope "}, {"value", "0"}});
  // The one "transaction_hash" fills both "tx" and "hash".
  EXPECT_EQ(e["tx"], kRowHash);
  EXPECT_EQ(e["hash"], kRowHash);
  EXPECT_EQ(e["type"], "");
  EXPECT_EQ(e["method"], "");
  EXPECT_EQ(e["status"], 0);
  EXPECT_EQ(e["error"], "nope");
  EXPECT_EQ(e["value"], "0 ETH");
}

// A block needs its height as a number: "100" as text gives no row, although a gas limit written
// as text is accepted below.
TEST(MapIndexBlock, NumbersLoadsAndRejections) {
  EXPECT_EQ((*map_index_block(json{{"height", 100}}))["number"], 100);
  EXPECT_EQ((*map_index_block(json{{"block_number", 100}}))["number"], 100);
  EXPECT_FALSE(map_index_block(json{{"height", "100"}}));
  EXPECT_FALSE(map_index_block(json::array()));
  // Load is gas used over gas limit, held between 0 and 1: 15000000 / 30000000 = 0.5, while 50 /
  // 10 = 5 is cut to 1. Without those figures the percentage is divided by 100, so 42.5 gives
  // 0.425, and a percentage written as text counts as 0.
  struct Case {
    json item;
    json load;
    // An absent gas limit is reported as 1, not 0.
    uint64_t limit;
  } cases[] = {
      {{{"height", 1}, {"gas_used", 15000000}, {"gas_limit", "30000000"}}, 0.5, 30000000},
      {{{"height", 1}, {"gas_used", 50}, {"gas_limit", 10}}, 1.0, 10},
      {{{"height", 1}, {"gas_used_percentage", 42.5}}, 0.425, 1},
      {{{"height", 1}, {"gas_used_percentage", 250}}, 1.0, 1},
      {{{"height", 1}, {"gas_used_percentage", -3}}, 0.0, 1},
      {{{"height", 1}, {"gas_used_percentage", "50"}}, 0.0, 1},
  };
  for (const auto& c : cases) {
    auto r = *map_index_block(c.item);
    EXPECT_EQ(r["load"], c.load) << c.item.dump();
    EXPECT_EQ(r["gas_limit"], c.limit) << c.item.dump();
  }
  // A transaction count written as text isn't parsed and reads as 0, while the miner object is
  // reduced to its hash.
  auto r = *map_index_block(json{{"height", 1}, {"transactions_count", "7"}, {"miner", {{"hash", kRowFrom}}}});
  EXPECT_EQ(r["txs"], 0);
  EXPECT_EQ(r["miner"], kRowFrom);
  EXPECT_EQ(r["full"], false);
}

TEST(MapIndexToken, AddressesSuppliesHoldersAndPrices) {
  // An empty "address_hash" counts as missing, so the address is taken from the nested object.
  // Decimals, holders and price arrive as text and become numbers.
  auto usdg = *map_index_token(json{{"address_hash", ""}, {"address", {{"hash", kUsdgLower}}}, {"decimals", "6"},
                                    {"total_supply", "1000000000"}, {"symbol", "USDG"}, {"type", ""},
                                    {"holders_count", "12"}, {"exchange_rate", "0.9998"}});
  EXPECT_EQ(usdg["address"], kUsdgLower);
  EXPECT_EQ(usdg["usdg"], true);
  EXPECT_EQ(usdg["decimals"], 6);
  // 1000000000 base units at 6 decimals make 1000, which is then grouped and given the symbol.
  EXPECT_EQ(usdg["supply"], "1,000 USDG");
  EXPECT_EQ(usdg["type"], "");
  EXPECT_EQ(usdg["holders"], 12);
  EXPECT_EQ(usdg["price_usd"], 0.9998);
  // With no address in either place there is nothing to key the token by, and no row is made.
  EXPECT_FALSE(map_index_token(json{{"address_hash", ""}}));
  // Decimals are capped at 18, so 10^24 base units of a token with 24 decimals show as 10^24 /
  // 10^18 = 1,000,000. A negative holder count and a zero price become null, a null type becomes
  // "ERC-20" where an empty one stays empty, and "yes" doesn't count as verified.
  struct Case {
    json item;
    const char* key;
    json want;
  } cases[] = {
      {{{"type", nullptr}}, "type", "ERC-20"},
      {{{"holders_count", nullptr}, {"holders", 5}}, "holders", 5},
      {{{"holders", -5}}, "holders", nullptr},
      {{{"holders", "+8"}}, "holders", 8},
      {{{"exchange_rate", nullptr}, {"fiat_value", 2}}, "price_usd", 2.0},
      {{{"exchange_rate", "0"}, {"fiat_value", "x"}}, "price_usd", nullptr},
      {{{"decimals", 24}, {"total_supply", "1" + std::string(24, '0')}}, "supply", "1,000,000"},
      {{{"symbol", "T"}}, "supply", "0 T"},
      {{{"is_smart_contract_verified", "yes"}}, "verified", false},
  };
  // Each case is copied because an address has to be added to it; without one the mapper returns
  // no row.
  for (auto c : cases) {
    c.item["address_hash"] = kRowFrom;
    EXPECT_EQ((*map_index_token(c.item))[c.key], c.want) << c.item.dump();
  }
}

TEST(MapIndexLog, EventsLiftedParametersAndAmounts) {
  // This is the hash of Transfer(address,address,uint256), in upper case to show that the event
  // lookup ignores case.
  const std::string transfer = "0xDDF252AD1BE2C89B69C2B068FC378DAA952BA7F163C4A11628F55A4DF523B3EF";
  // The null topic is dropped, which leaves two with the transfer hash first.
  auto plain = *map_index_log(json{{"topics", {nullptr, transfer, "0x1"}}, {"address", "0x5FC5360D0400A0FD4F2AF552ADD042D716F1D168"}});
  EXPECT_EQ(plain["event"], "Transfer");
  EXPECT_EQ(plain["usdg"], true);
  EXPECT_EQ(plain["topics"].size(), 2u);
  EXPECT_EQ(plain["data"], "0x");
  // contains() is used because indexing a json object that isn't const would add the missing key
  // as null.
  EXPECT_FALSE(plain.contains("from") || plain.contains("to") || plain.contains("amount"));

  json decoded = {{"method_call", "Transfer(address indexed from, address indexed to, uint256 value)"},
                  {"parameters", {{{"name", "from"}, {"type", "address"}, {"value", kRowFrom}},
                                  {{"name", "to"}, {"type", "address"}, {"value", {{"hash", "0xto"}}}},
                                  {{"name", "value"}, {"type", "uint256"}, {"value", "2500000"}}}}};
  // The log carries no decimals or symbol. The USDG address alone supplies 6 decimals and the
  // unit, so 2500000 becomes 2.5 USDG.
  auto usdg = *map_index_log(json{{"address", {{"hash", kUsdgLower}}}, {"decoded", decoded}, {"data", ""}, {"index", "x"},
                                  {"log_index", 5}});
  EXPECT_EQ(usdg["from"], kRowFrom);
  EXPECT_EQ(usdg["to"], "0xto");
  EXPECT_EQ(usdg["amount"], "2.5 USDG");
  // The formatted amount also replaces the raw value in the decoded parameters, under both of
  // their names.
  EXPECT_EQ(usdg["decoded"]["params"][2]["value"], "2.5 USDG");
  EXPECT_EQ(usdg["decoded"]["args"][2]["value"], "2.5 USDG");
  EXPECT_EQ(usdg["data"], "");
  EXPECT_EQ(usdg["index"], 0);  // a present "index" wins over "log_index"

  json approval = {{"method_call", "Approval(address owner, address spender, uint256 value)"},
                   {"parameters", {{{"name", "owner"}, {"value", "0xo"}}, {{"name", "spender"}, {"value", "0xs"}},
                                   {{"name", "value"}, {"value", "7"}}}}};
  // An approval's owner is lifted into "from", and its spender gets a key of its own. The nested
  // token supplies the scale, 7 / 10 = 0.7.
  auto a = *map_index_log(json{{"decoded", approval}, {"log_index", 5}, {"token", {{"decimals", 1}, {"symbol", "T"}}}});
  EXPECT_EQ(a["event"], "Approval");
  EXPECT_EQ(a["from"], "0xo");
  EXPECT_EQ(a["spender"], "0xs");
  EXPECT_EQ(a["amount"], "0.7 T");
  EXPECT_EQ(a["index"], 5);

  // "wad" is read as the amount just as "value" is, but the src and dst of this event are not
  // lifted into "from" and "to".
  json weth = {{"method_call", "Deposit(address dst, uint256 wad)"},
               {"parameters", {{{"name", "src"}, {"value", "0x1"}}, {{"name", "dst"}, {"value", "0x2"}}, {{"name", "wad"}, {"value", "12"}}}}};
  auto raw = *map_index_log(json{{"decoded", weth}});
  EXPECT_EQ(raw["amount"], "12");  // no decimals known: raw
  EXPECT_FALSE(raw.contains("from") || raw.contains("to"));
  // Decimals on the log itself win over the token's 18, and 0 counts as a given value, not as a
  // missing one.
  auto zero = *map_index_log(json{{"decoded", weth}, {"decimals", 0}, {"token", {{"decimals", 18}}}});
  EXPECT_EQ(zero["amount"], "12");
  auto capped = *map_index_log(json{{"decoded", weth}, {"decimals", 30}});
  EXPECT_EQ(capped["amount"], "0.000000000000000012");  // 12 base units at 18 decimals, never read as 0
  json formatted = weth;
  // A value already written as a token id passes through unscaled, even with decimals known.
  formatted["parameters"][2]["value"] = "#5";
  EXPECT_EQ((*map_index_log(json{{"decoded", formatted}, {"decimals", 2}}))["amount"], "#5");
}

TEST(MapIndexTransfer, ClassificationAndAmounts) {
  // A token id makes the amount "#42", since there is no value to scale.
  auto nft = *map_index_transfer(json{{"token", {{"type", "ERC-721"}, {"address_hash", kRowFrom}}},
                                      {"total", {{"token_id", "42"}}}, {"tx_hash", kRowHash}});
  EXPECT_EQ(nft["amount"], "#42");
  EXPECT_EQ(nft["nft"], true);
  EXPECT_EQ(nft["kind"], "ERC-721");
  EXPECT_EQ(nft["token_id"], "42");
  EXPECT_EQ(nft["tx"], kRowHash);
  auto usdg = *map_index_transfer(json{{"token", {{"address_hash", kUsdgLower}, {"decimals", "6"}, {"symbol", "USDG"}}},
                                       {"total", {{"value", "1500000"}}}});
  EXPECT_EQ(usdg["usdg"], true);
  EXPECT_EQ(usdg["amount"], "1.5 USDG");
  EXPECT_EQ(usdg["kind"], "ERC-20");
  // The cap of 18 decimals holds here too: 10^18 / 10^18 = 1, despite the 24 the token states.
  auto big = *map_index_transfer(json{{"token", {{"decimals", 24}, {"symbol", "B"}}}, {"total", {{"value", "1" + std::string(18, '0')}}}});
  EXPECT_EQ(big["amount"], "1 B");
  // A symbol that isn't text is replaced by "token". A token id at the top level is enough to set
  // the nft flag.
  auto missing = *map_index_transfer(json{{"token", {{"symbol", 5}}}, {"total", {{"value", "1" + std::string(18, '0')}}}, {"token_id", "9"}});
  EXPECT_EQ(missing["symbol"], "token");
  EXPECT_EQ(missing["nft"], true);
  EXPECT_EQ(missing["kind"], "ERC-20");  // no type text with a token id
  auto multi = *map_index_transfer(json{{"token", {{"type", "erc-1155"}}}});
  EXPECT_EQ(multi["kind"], "erc-1155");
  // Even an item that is no object gives a row of defaults, where the transaction mapper would
  // return none.
  auto dflt = *map_index_transfer(json("x"));
  EXPECT_EQ(dflt["amount"], "0 token");
  EXPECT_EQ(dflt["event"], "Transfer");

  // A balance that names no token gives no row.
  EXPECT_FALSE(map_index_balance(json{{"value", "1"}}));
  auto bal = *map_index_balance(json{{"token", {{"address", kRowFrom}, {"symbol", "T"}}}, {"value", "15"}});
  EXPECT_EQ(bal["amount"], "15 T");  // no decimals: 0, not 18
}

TEST(MapSearchItem, KindsAddressesAndBlocks) {
  auto token = *map_search_item(json{{"type", "token"}, {"name", "Dollar"}, {"symbol", "USDG"}, {"address_hash", kUsdgLower}});
  EXPECT_EQ(token["kind"], "token");
  EXPECT_EQ(token["address"], kUsdgLower);
  EXPECT_EQ(token["tx"], "");
  EXPECT_EQ(token["block"], nullptr);
  // The "block" key prefers the hash and falls back to the number, while "block_number" keeps the
  // number either way.
  auto block = *map_search_item(json{{"type", "block"}, {"block_number", 1234}, {"block_hash", kRowHash}});
  EXPECT_EQ(block["block"], kRowHash);
  EXPECT_EQ(block["block_number"], 1234);
  EXPECT_EQ((*map_search_item(json{{"type", "block"}, {"block_number", 1234}}))["block"], 1234);
  // A null "type" that is present gives an empty kind and hides "item_type", which is read when
  // "type" is absent.
  EXPECT_EQ((*map_search_item(json{{"type", nullptr}, {"item_type", "x"}}))["kind"], "");
  EXPECT_EQ((*map_search_item(json{{"item_type", "x"}}))["kind"], "x");
}

}  // namespace
