/*
 * Lists the latest sends that the local journal holds for an address, completed from the chain,
 * and works out which chain and which USDG address apply. own_sends reads the journal from its
 * end, fetches the transactions in one batch and their blocks in a second, then has describe_send
 * add the readable fields. A send the node does not return still gets a row from the journal,
 * marked "unread".
 */
#include "rhc/scan/device.h"

#include <cctype>
#include <map>

#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/read.h"
#include "rhc/journal.h"
#include "rhc/route/book.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/tx.h"

namespace ombrix::rhc::scan {

namespace {

// Bounds the node work as well as the list: at most 12 transaction and 12 block requests.
constexpr size_t kOwnSends = 12;

json request(uint64_t id, const char* method, json params) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

bool is_address(std::string_view s) {
  if (s.size() != 42 || !s.starts_with("0x")) return false;
  for (char c : s.substr(2))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// What a send did, for a person: its kind ("deploy", "send" or "call" with its method), the amount
// and token it moved, the counterparty (a token payment's recipient, else the address called)
// with its name where one is known.
void describe_send(json& row, const json& tx) {
  const std::string to = index::text_or(tx, "to");
  const std::string input(core::trim_space(index::text_or(tx, "input")));
  const std::string value = hex_word_digits(index::text_or(tx, "value")).value_or("0");
  // Input of two characters or fewer is empty or a bare "0x", so the transaction only moved value.
  std::string kind = to.empty() ? "deploy" : input.size() <= 2 ? "send" : "call";
  std::string amount, symbol, peer = to;
  if (value != "0") {
    amount = digits_amount_text(value, 18, "");
    symbol = "ETH";
  }
  // Decoded with no token, so no metadata is looked up here; the amount is scaled further down
  // from the raw words.
  json decoded = kind == "call" ? decode_calldata(input, "") : json(nullptr);
  const std::string selector = index::text_or(decoded, "selector");
  const json& words = index::field(decoded, "words");
  // transfer(to, amount), transferFrom(from, to, amount), approve(spender, amount).
  std::optional<size_t> who, how_much;
  if (selector == "0xa9059cbb" || selector == "0x095ea7b3") {
    who = 0;
    how_much = 1;
  } else if (selector == "0x23b872dd") {
    who = 1;
    how_much = 2;
  }
  // ETH sent along takes precedence: once it has filled the amount, the token words are ignored
  // and the peer stays the called contract.
  if (who && how_much && words.is_array() && words.size() > *how_much && amount.empty()) {
    peer = word_address(words[*who].get<std::string>());
    auto digits = hex_word_digits(words[*how_much].get<std::string>());
    auto meta = token_meta(to);
    if (digits) {
      amount = meta ? digits_amount_text(*digits, meta->decimals, "") : *digits;
      symbol = meta ? meta->symbol : "";
    }
    row["token"] = to;
    // Only a plain transfer becomes a "send" and loses its method name; approve and transferFrom
    // remain a "call".
    if (selector == "0xa9059cbb") kind = "send";
  }
  row["kind"] = kind;
  row["method"] = kind == "call" ? index::text_or(decoded, "name") : "";
  row["amount"] = amount;
  row["symbol"] = symbol;
  row["peer"] = peer.empty() ? json(nullptr) : json(peer);
  row["peer_name"] = peer.empty() ? "" : known_label(peer);
}

}  // namespace

// The wallet counts as a mainnet one as soon as the mainnet market file loads; the testnet is the
// fallback.
uint64_t wallet_chain() { return route::load_market_file(kScanMainnet) ? kScanMainnet : kScanTestnet; }

std::optional<std::string> chain_usdg_address() {
  if (scan_on_mainnet()) return core::ascii_lower(index::kUsdgAddress);
  auto market = route::load_market_file(kScanTestnet);
  if (!market) return std::nullopt;
  std::string usdg = index::text_or(*market, "usdg");
  // The testnet address comes from a file, so its form is checked before use; a bad one gives no
  // address at all.
  if (!is_address(usdg)) return std::nullopt;
  return core::ascii_lower(usdg);
}

json own_sends(const std::string& address) {
  json rows = json::array();
  auto records = journal_load();
  if (!records) return rows;
  // These pointers look into the loaded records, which must stay alive and unchanged until the
  // rows are built.
  std::vector<const Transaction*> mine;
  for (auto it = records->rbegin(); it != records->rend() && mine.size() < kOwnSends; ++it)
    if (it->chain_id == scan_chain() && core::ascii_iequal(it->from, address) && !it->hash.empty()) mine.push_back(&*it);
  if (mine.empty()) return rows;
  std::vector<json> asks;
  for (size_t i = 0; i < mine.size(); ++i) asks.push_back(request(i + 1, "eth_getTransactionByHash", json::array({mine[i]->hash})));
  std::vector<json> txs = scan_rpc_batch(asks);
  // Answers are matched to records by position. Padding a short batch with nulls keeps txs[i] in
  // range and leads to the "unread" row.
  txs.resize(mine.size());
  // The blocks they are in, once each, for their times.
  std::map<uint64_t, uint64_t> times;
  // Two sends in one block cost a single request, because only the first try_emplace of a number
  // succeeds.
  std::vector<json> block_asks;
  for (const auto& tx : txs)
    if (const json& bn = index::field(tx, "blockNumber"); bn.is_string())
      if (times.try_emplace(hex_u64(bn), 0).second)
        block_asks.push_back(request(block_asks.size() + 1, "eth_getBlockByNumber", json::array({bn, false})));
  // Keyed by the number inside the answer, so the order of the batch does not matter; a block that
  // failed keeps time 0.
  for (const auto& b : scan_rpc_batch(block_asks))
    if (b.is_object()) times[hex_u64(index::field(b, "number"))] = hex_u64(index::field(b, "timestamp"));
  for (size_t i = 0; i < mine.size(); ++i) {
    const json& tx = txs[i];
    const json& bn = index::field(tx, "blockNumber");
    const uint64_t block = bn.is_string() ? hex_u64(bn) : 0;
    std::optional<json> row = tx.is_object() ? rpc_tx_row(tx, block, times[block]) : std::nullopt;
    if (!row) {
      row = json{{"hash", mine[i]->hash}, {"from", address}, {"to", nullptr}, {"value", nullptr}, {"method", ""},
                 {"block", nullptr}, {"ts", nullptr}, {"unread", true}};
    }
    // A pending transaction was built with block 0 and time 0 as placeholders, which must not be
    // shown as real values.
    if (!bn.is_string()) {
      (*row)["block"] = nullptr;
      (*row)["ts"] = nullptr;
    }
    (*row)["status"] = mine[i]->status;
    (*row)["own"] = true;
    if (tx.is_object()) describe_send(*row, tx);
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace ombrix::rhc::scan
