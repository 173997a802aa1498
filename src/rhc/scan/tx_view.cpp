// The transaction view: one transaction read from the chain (transaction, receipt, block, head),
// its logs and call data decoded locally, completed from the block explorer's record once the
// "scan-tx" fetch has stored it.
#include <cmath>
#include <unordered_map>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/read.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"
#include "rhc/scan/tx.h"

namespace ombrix::rhc::scan {

namespace {

using index::field;
using index::member;
using index::text_or;

// Exists, is not null, and as a text is neither empty nor "0x"/"0X".
const json* present(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (!v || v->is_null()) return nullptr;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s.empty() || (s.size() == 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) return nullptr;
  }
  return v;
}
// The keys are tried in the order given, so the caller lists its preferred spelling first. The
// result points into the object and lives only as long as it does.
const json* first_present(const json& obj, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (const json* v = present(obj, k)) return v;
  return nullptr;
}

// A name that reads as a name: non-empty, and one character long or not beginning "0x".
bool readable_name(const json* v) {
  if (!v || !v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  return !s.empty() && (s.size() == 1 || !s.starts_with("0x"));
}

// JSON stores a signed integer and an unsigned one as different types, so both are tested.
// Fractions are refused even when they are whole in value.
bool non_negative_int(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

std::string type_name(uint64_t type) {
  switch (type) {
    case 0: return "legacy";
    case 1: return "EIP-2930";
    case 2: return "EIP-1559";
    case 3: return "EIP-4844";
    default: return "tx";
  }
}

void chain_keys(json& o) {
  o["chain"] = scan_chain_name();
  o["chain_id"] = scan_chain();
  o["rpc"] = rpc_shown();
}

// The second attempt lower-cases the text and adds a missing "0x", so 64 bare hex digits pass here
// although classify_query alone refuses them. A text that still does not classify as a hash gives
// nothing, and tx_view answers "bad hash".
std::optional<std::string> normal_hash(std::string_view id) {
  SearchQuery q = classify_query(id);
  if (q.kind == SearchQuery::Kind::Hash) return q.text;
  std::string t = core::ascii_lower(core::trim_space(id));
  std::string candidate = t.size() >= 2 && t.starts_with("0x") ? t : "0x" + t;
  q = classify_query(candidate);
  if (q.kind == SearchQuery::Kind::Hash) return q.text;
  return std::nullopt;
}

// Builds an answer from a head-snapshot row alone. Keys the row lacks are written as null, so a
// reader finds them either way, and status 2 is the value tx_view also uses when there is no
// receipt.
json partial_answer(const json& row) {
  json o = json::object();
  o["ok"] = true;
  o["partial"] = true;
  for (const char* k : {"hash", "from", "to", "value", "method", "block", "ts"}) {
    const json* v = member(row, k);
    o[k] = v ? *v : json(nullptr);
  }
  o["action"] = o["method"];
  chain_keys(o);
  o["status"] = 2;
  o["type"] = 0;
  o["type_name"] = "legacy";
  o["logs"] = json::array();
  o["transfers"] = json::array();
  o["now"] = core::unix_secs();
  return o;
}

// A row with a number is paired only with the explorer log of the same number; it never falls back
// to the unnumbered one, which could describe a different event. Null means no partner, and
// merge_logs then leaves the row untouched.
json log_partner(const json& index_logs, const json& row,
                           const std::unordered_map<uint64_t, size_t>& by_number, std::optional<size_t> loose) {
  const json& ix = field(row, "index");
  if (ix.is_number() && non_negative_int(ix)) {
    auto it = by_number.find(ix.get<uint64_t>());
    if (it != by_number.end()) return index_logs[it->second];
    return nullptr;
  }
  if (loose) return index_logs[*loose];
  return nullptr;
}

void merge_logs(json& logs, const json& index_logs) {
  // The first index log of each number, and the first without a usable number.
  std::unordered_map<uint64_t, size_t> by_number;
  std::optional<size_t> loose;
  for (size_t i = 0; i < index_logs.size(); ++i) {
    // The first log of each number wins, because try_emplace ignores later ones. Logs numbered 5,
    // 5, none, none give the map 5 to position 0, and position 2 as the loose one.
    const json& ix = field(index_logs[i], "index");
    if (non_negative_int(ix)) by_number.try_emplace(ix.get<uint64_t>(), i);
    else if (!loose) loose = i;
  }
  for (auto& row : logs) {
    if (!row.is_object()) continue;
    json partner = log_partner(index_logs, row, by_number, loose);
    if (partner.is_null()) continue;
    std::string address = text_or(row, "address");
    if (!field(row, "address").is_string()) address = text_or(row, "token");
    const std::string amount = text_or(row, "amount");
    if (const json* pd = member(partner, "decoded"); pd && !pd->is_null()) {
      const json& topics = field(row, "topics");
      // The row's own address and first topic go into the merge, not the partner's, so the
      // explorer's decoding is set against what the node reported.
      const std::string topic0 = topics.is_array() && !topics.empty() && topics[0].is_string() ? topics[0].get<std::string>() : "";
      json merged = merge_decoded(field(row, "decoded"), *pd, address, topic0);
      // transfer_rows selects rows by this "event" text, so a name taken here can decide whether
      // the log counts as a transfer. That is why the logs are merged before the transfers are
      // derived.
      if (readable_name(member(merged, "name"))) row["event"] = merged["name"];
      row["decoded"] = std::move(merged);
    }
    // A space marks an amount that already has its unit. "1000000" can be replaced by the
    // partner's "1 USDG", while "1 USDG" is kept.
    if (amount.find(' ') == std::string::npos) {
      const json& pa = field(partner, "amount");
      if (pa.is_string() && pa.get_ref<const std::string&>().find(' ') != std::string::npos) row["amount"] = pa;
    }
    const json& topics = field(row, "topics");
    if (!(topics.is_array() && !topics.empty()))
      if (const json* pt = member(partner, "topics")) row["topics"] = *pt;
    const json& data = field(row, "data");
    // Two characters are just "0x", so such data counts as missing and may be filled from the
    // partner.
    if (!(data.is_string() && data.get_ref<const std::string&>().size() > 2))
      if (const json* pdata = member(partner, "data")) row["data"] = *pdata;
  }
}

// Each transfer is a copy of its log row with the token fields settled, so changes here do not
// reach the view's "logs". Rows whose event is not exactly "Transfer" are left out.
json transfer_rows(const json& logs) {
  json out = json::array();
  for (const auto& row : logs) {
    if (!row.is_object() || field(row, "event") != "Transfer") continue;
    json t = row;
    std::string token = field(t, "token").is_string() ? text_or(t, "token") : text_or(t, "address");
    const bool usdg = token.size() == 42 && scan_usdg(token);
    t["symbol"] = usdg ? std::string("USDG") : text_or(t, "symbol");
    t["usdg"] = usdg;
    // Three signs of an NFT are tried in turn: the row's own flag, an amount beginning with "#",
    // and a kind naming 721 or 1155. When the kind is blank, it is then set from the result.
    bool nft = field(t, "nft") == true;
    if (!nft) {
      const json& a = field(t, "amount");
      nft = a.is_string() && a.get_ref<const std::string&>().starts_with('#');
    }
    const std::string kind = text_or(t, "kind");
    if (!nft && !kind.empty()) {
      nft = kind.find("721") != std::string::npos || kind.find("1155") != std::string::npos;
    }
    t["nft"] = nft;
    if (kind.empty()) t["kind"] = nft ? "ERC-721" : "ERC-20";
    out.push_back(std::move(t));
  }
  return out;
}

std::string trimmed_text(const json& row, std::string_view key) {
  return std::string(core::trim_space(text_or(row, key)));
}

}  // namespace

// Merges in a fixed order: call data and fee fields, then logs, then internal rows, and last the
// transfers, action and headline, which depend on the merged logs and method. A view that is not
// an object comes back unchanged.
json merge_tx_view(json view, const std::optional<json>& entry, const std::optional<json>& later) {
  if (!view.is_object()) return view;
  const std::string to = text_or(view, "to");
  // An unreadable value counts as zero here, so the action and headline come from the transfers or
  // the method instead.
  const std::string value_digits = hex_word_digits(text_or(view, "value_wei")).value_or("0");
  const bool have = entry.has_value();
  // The mere presence of an entry ends the loading state, even if it is an empty object. tx_view
  // uses this for the testnet, where no explorer record will follow.
  view["index_loading"] = !have;
  view["loading"] = !have;
  if (have && entry->is_object() && entry->contains("tx")) {
    const json& itx = (*entry)["tx"];
    const json* idec = member(itx, "decoded");
    std::string selector = text_or(field(view, "decoded"), "selector");
    // Ten characters are "0x" and eight digits, which is a raw four-byte selector. A method that
    // already has a name is not taken for one.
    if (selector.empty() && text_or(view, "method").size() == 10 && text_or(view, "method").starts_with("0x"))
      selector = text_or(view, "method");
    view["decoded"] = merge_decoded(field(view, "decoded"), idec ? *idec : json(nullptr), to, selector);
    // The method takes the explorer's name only where its signature is this call's selector.
    const std::string method = text_or(view, "method");
    // Only a method still shown as raw hex is replaced; a name found locally stays.
    if (method.size() >= 2 && method.starts_with("0x"))
      if (const json* name = member(view["decoded"], "name"); readable_name(name)) view["method"] = *name;
    // The node's own L1 figures have priority; the explorer fills only those that are null.
    for (const char* k : {"l1", "l1_fee", "l1_gas", "l1_gas_price"})
      if (field(view, k).is_null())
        if (const json* v = member(itx, k); v && !v->is_null()) view[k] = *v;
    if (const json* r = member(itx, "revert"); r && r->is_string() && !core::trim_space(r->get<std::string>()).empty())
      view["revert"] = *r;
  }
  if (have && field(view, "log_count").is_number() && field(view, "log_count").get<uint64_t>() > 0 &&
      field(*entry, "logs").is_array() && view["logs"].is_array())
    merge_logs(view["logs"], (*entry)["logs"]);

  json internal = json::array();
  // The internal rows come from the second read alone, so they can appear in an answer whose first
  // read found nothing and which still says "index_loading".
  if (later && field(*later, "internal").is_array()) internal = (*later)["internal"];
  for (auto& el : internal) {
    if (!el.is_object()) continue;
    for (auto [k, label] : {std::pair{"from", "from_label"}, std::pair{"to", "to_label"}}) {
      const json& v = field(el, k);
      if (!v.is_string()) continue;
      std::string l = known_label(v.get_ref<const std::string&>());
      // A label is written only when the address is known, so an existing label is not blanked.
      if (!l.empty()) el[label] = l;
    }
  }
  view["internal"] = std::move(internal);

  // Must follow merge_logs, which may have changed the event names and amounts that are read here.
  json transfers = transfer_rows(field(view, "logs"));
  const std::string value_text = digits_amount_text(value_digits, 18, "ETH");
  // A transaction without a recipient creates a contract, whatever its method text says.
  const std::string method_text = to.empty() ? std::string("Contract creation") : text_or(view, "method");
  std::string action;
  std::string headline;
  // Sent ether decides first, then the first transfer, then the method. A transfer of 1.5 ether
  // reads "Transfer 1.5 ETH". A call that neither sends ether nor has transfer logs shows its
  // method as the action and "0 ETH" as the headline.
  if (value_digits != "0") {
    action = "Transfer " + value_text;
    headline = value_text;
  } else if (!transfers.empty()) {
    const json& t = transfers[0];
    const std::string amount = trimmed_text(t, "amount");
    std::string sym = trimmed_text(t, "symbol");
    if (sym.empty()) sym = field(t, "token").is_string() ? trimmed_text(t, "token") : trimmed_text(t, "address");
    // The symbol is appended only when the amount does not already hold it: "25 USDG" with the
    // symbol USDG stays "Transfer 25 USDG", while "25" with ABC becomes "Transfer 25 ABC".
    if (amount.empty()) action = sym.empty() ? "Transfer" : "Transfer " + sym;
    else if (sym.empty() || amount.ends_with(sym) || amount.find(" " + sym) != std::string::npos) action = "Transfer " + amount;
    else action = "Transfer " + amount + " " + sym;
    headline = amount.empty() ? value_text : amount;
  } else {
    action = method_text;
    headline = value_text;
  }
  // Moved only now, because the branch above still reads the first transfer.
  view["transfers"] = std::move(transfers);
  view["action"] = action;
  view["headline"] = headline;
  return view;
}

// Gathers what the node knows, builds the view from it and passes it to merge_tx_view. Once the
// transaction itself has been read, a failed later call no longer fails the answer: the receipt,
// block and head reads put their names into "unread", and the fields that depend on them are null
// or zero.
std::expected<json, std::string> tx_view(std::string_view id) {
  auto normal = normal_hash(id);
  if (!normal) return std::unexpected("bad hash");
  const std::string hash = *normal;
  const std::string not_found = "tx not found (" + hash + ")";

  auto got = scan_rpc("eth_getTransactionByHash", json::array({hash}));
  if (!got || !got->is_object()) {
    // Only a node that answered null has said the transaction does not exist; a node that could
    // not be asked says nothing about it.
    const std::string failure = got ? not_found : got.error();
    // The snapshot is the mainnet's, so a testnet request fails at once. On the mainnet a matching
    // row gives a partial answer even when the node answered null.
    auto snap = scan_on_mainnet() ? read_scan_head() : std::nullopt;
    if (!snap) return std::unexpected(failure);
    const json& rows = field(*snap, "transactions");
    if (rows.is_array())
      for (const auto& row : rows)
        if (row.is_object() && field(row, "hash").is_string() &&
            core::ascii_iequal(row["hash"].get_ref<const std::string&>(), hash))
          return partial_answer(row);
    return std::unexpected(failure);
  }
  const json tx = std::move(*got);
  // A receipt the node could not give is not a pending transaction: what it would have told
  // (status, fee, logs) is said to be unread.
  json receipt = nullptr;
  json unread = json::array();
  auto r = scan_rpc("eth_getTransactionReceipt", json::array({hash}));
  // Three outcomes are kept apart: an object is the receipt, a null means there is none yet, and a
  // failure or another type is listed as unread.
  if (r && r->is_object()) receipt = std::move(*r);
  else if (!r || !r->is_null()) unread.push_back("receipt");
  const bool has_receipt = receipt.is_object();
  // Taken before the block and head reads can add to the list; at this point a non-empty list can
  // only mean the receipt.
  const bool receipt_unread = !unread.empty();
  // 2 stands for "no receipt". When the receipt was unread, the output replaces it with null.
  const uint64_t status = has_receipt ? hex_u64(field(receipt, "status")) : 2;

  // Logs, with the metadata of every token address they name.
  json logs = json::array();
  size_t log_count = 0;
  if (const json& list = field(receipt, "logs"); list.is_array()) {
    log_count = list.size();
    std::vector<std::string> addresses;
    for (const auto& log : list) {
      if (!field(log, "address").is_string()) continue;
      std::string a = core::ascii_lower(log["address"].get_ref<const std::string&>());
      // Each address is kept once and in lower case, so ten logs of one token cause one metadata
      // lookup. Only full 42-character addresses are asked about; the other logs are still decoded
      // below, without metadata.
      if (a.size() == 42 && std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
    MetaMap meta;
    for (const auto& a : addresses)
      if (auto m = token_meta(a)) meta.emplace(a, *m);
    for (const auto& log : list) logs.push_back(decode_logs(log, meta));
  }

  const std::string input = text_or(tx, "input");
  const std::string to = text_or(tx, "to");
  // The value as the node wrote it, all 256 bits of it; an unreadable one is said to be so.
  const std::optional<std::string> value_digits = hex_word_digits(text_or(tx, "value"));
  // A value above 128 bits is capped at the maximum and an unreadable one becomes 0. This number
  // serves only the method name and the dollar figure; the shown amount comes from the digits,
  // which are not capped.
  const core::u128 value = value_digits ? digits_u128(*value_digits).value_or(core::U128_MAX) : 0;

  json l1 = nullptr, l1_fee = nullptr, l1_gas = nullptr, l1_gas_price = nullptr;
  if (has_receipt) {
    if (const json* v = present(receipt, "l1BlockNumber")) l1 = hex_u64(*v);
    if (const json* v = first_present(receipt, {"l1Fee", "l1_fee"})) {
      std::optional<std::string> fee = v->is_string() ? hex_word_digits(v->get_ref<const std::string&>()) : std::nullopt;
      // A zero L1 fee is left null, which also lets the explorer's record supply one later.
      if (fee && *fee != "0") l1_fee = digits_amount_text(*fee, 18, "ETH");
    }
    if (const json* v = first_present(receipt, {"gasUsedForL1", "l1GasUsed", "l1_gas_used", "gas_used_for_l1"}))
      l1_gas = hex_u64(*v);
    if (const json* v = first_present(receipt, {"l1GasPrice", "l1_gas_price"})) {
      std::string g = price_gwei_text(*v);
      // The dash is price_gwei_text's sign for an unreadable price. It is turned into null so that
      // it is not taken for a real value.
      if (g != "\u2014") l1_gas_price = g;
    }
  }

  std::optional<json> block;
  // A pending transaction has a null block number, so no block is requested and nothing is marked
  // unread for it.
  if (const json* bn = member(tx, "blockNumber"); bn && !bn->is_null()) {
    if (auto b = scan_rpc("eth_getBlockByNumber", json::array({*bn, false})); b && b->is_object()) block = std::move(*b);
    else unread.push_back("block");
  }
  // The receipt's L1 block number has priority; the block's is used only when the receipt gave
  // none.
  if (l1.is_null() && block)
    if (const json* v = present(*block, "l1BlockNumber")) l1 = hex_u64(*v);

  json ts = nullptr;
  if (block)
    if (const json* v = present(*block, "timestamp")) ts = hex_u64(*v);

  const uint64_t gas = hex_u64(field(tx, "gas"));
  const uint64_t gas_used = has_receipt ? hex_u64(field(receipt, "gasUsed")) : 0;
  const json* price_member = member(receipt, "effectiveGasPrice");
  // The receipt says what was really paid per unit of gas; the transaction's own price is used
  // only when the receipt has no such figure.
  if (!price_member || price_member->is_null()) price_member = member(tx, "gasPrice");
  const json price_value = price_member ? *price_member : json(nullptr);
  const core::u128 price = hex_u128(price_value);
  // 21000 gas at 1 gwei is 21000 times 1000000000, or 21000000000000 wei, shown as "0.000021 ETH".
  // The product is 128 bits wide, because 64 bits could overflow.
  const core::u128 fee_wei = has_receipt ? price * gas_used : 0;
  const core::u128 base_fee = block ? hex_u128(field(*block, "baseFeePerGas")) : 0;
  const core::u128 burnt_wei = has_receipt ? base_fee * gas_used : 0;
  const core::u128 max_fee = hex_u128(field(tx, "maxFeePerGas"));
  // The comparison guards the unsigned subtraction, which would wrap to a huge number if the price
  // were above the maximum. With a maximum of 3 gwei, a price of 2 gwei and 21000 gas, the saving
  // is 21000000000000 wei.
  const core::u128 savings_wei = has_receipt && price < max_fee ? (max_fee - price) * gas_used : 0;

  const uint64_t block_number = hex_u64(field(tx, "blockNumber"));
  // The head of this transaction's chain: the mainnet's snapshot, else that chain's node. Without
  // one the confirmations are unread, never counted from the transaction's own block.
  std::optional<uint64_t> head;
  if (auto snap = scan_on_mainnet() ? read_scan_head() : std::nullopt)
    if (const json& hb = field(*snap, "block"); non_negative_int(hb)) head = hb.get<uint64_t>();
  if (!head)
    if (auto h = scan_rpc("eth_blockNumber", json::array())) head = head_quantity(*h);
  // A block number alone is not enough: when the node answers null for the receipt, the
  // transaction is shown as not mined. An unread receipt does not count against it. Block 0 is
  // treated as no block.
  const bool mined = block_number != 0 && (has_receipt || receipt_unread);
  // Only a mined transaction has confirmations, so a missing head is reported only for those.
  if (mined && !head) unread.push_back("head");

  json o = json::object();
  o["ok"] = true;
  // The node's spelling of the hash is preferred; the normalised one stands in when that is
  // missing or empty.
  o["hash"] = field(tx, "hash").is_string() && !tx["hash"].get_ref<const std::string&>().empty() ? tx["hash"] : json(hash);
  chain_keys(o);
  o["block"] = mined ? json(block_number) : json(nullptr);
  o["block_hash"] = text_or(tx, "blockHash");
  const json* ix = present(tx, "transactionIndex");
  o["index"] = ix ? json(hex_u64(*ix)) : json(nullptr);
  const std::string from = text_or(tx, "from");
  o["from"] = from;
  o["from_label"] = known_label(from);
  o["to"] = to.empty() ? json(nullptr) : json(to);
  o["to_label"] = known_label(to);
  const std::string created = text_or(receipt, "contractAddress");
  o["contract"] = created.empty() ? json(nullptr) : json(created);
  o["value"] = value_digits ? json(digits_amount_text(*value_digits, 18, "ETH")) : json(nullptr);
  o["value_unread"] = !value_digits.has_value();
  o["value_wei"] = text_or(tx, "value");
  o["method"] = selector_name(input, value);
  o["decoded"] = format_decoded_amounts(decode_calldata(input, to), to);
  o["input"] = input;
  // Two hex digits make a byte: "0xa9059cbb" has ten characters, eight without the prefix, which
  // gives 4.
  o["input_bytes"] = (input.size() - (input.starts_with("0x") ? 2 : 0)) / 2;
  o["nonce"] = hex_u64(field(tx, "nonce"));
  o["gas"] = gas;
  o["gas_used"] = has_receipt ? json(gas_used) : json(nullptr);
  // 21000 used of a limit of 30000 gives 70. The limit is tested for zero before the division, and
  // the result is capped at 100.
  o["gas_pct"] = has_receipt && gas != 0 ? json(std::min(100.0, double(gas_used) / double(gas) * 100.0)) : json(nullptr);
  o["gas_price"] = price_gwei_text(field(tx, "gasPrice"));
  o["effective_gas_price"] = price_gwei_text(price_value);
  o["max_fee"] = price_gwei_text(field(tx, "maxFeePerGas"));
  o["priority"] = price_gwei_text(field(tx, "maxPriorityFeePerGas"));
  o["fee"] = has_receipt ? json(amount_text(fee_wei, 18, "ETH")) : json(nullptr);
  o["fee_wei"] = has_receipt ? json(core::u128_to_string(fee_wei)) : json(nullptr);
  o["burnt"] = has_receipt && burnt_wei != 0 ? json(amount_text(burnt_wei, 18, "ETH")) : json(nullptr);
  o["savings"] = has_receipt && savings_wei != 0 ? json(amount_text(savings_wei, 18, "ETH")) : json(nullptr);
  o["status"] = receipt_unread ? json(nullptr) : json(status);
  // False covers a failed, a pending and an unread transaction alike, so a reader must look at
  // "status" to tell them apart.
  o["success"] = status == 1;
  o["revert"] = nullptr;
  const uint64_t type = hex_u64(field(tx, "type"));
  o["type"] = type;
  o["type_name"] = type_name(type);
  o["logs"] = std::move(logs);
  o["log_count"] = log_count;
  o["l1"] = std::move(l1);
  o["l1_fee"] = std::move(l1_fee);
  o["l1_gas"] = std::move(l1_gas);
  o["l1_gas_price"] = std::move(l1_gas_price);
  // The transaction's own block counts as the first confirmation: block 100 has 1 at head 100 and
  // 6 at head 105. A head older than the block gives 1, where a plain unsigned subtraction would
  // wrap.
  o["confirmations"] = mined && head ? json((*head > block_number ? *head - block_number : 0) + 1) : json(nullptr);
  o["head"] = head ? json(*head) : json(nullptr);
  // Moved out here, so a further read that can fail has to add its name before this line.
  o["unread"] = std::move(unread);
  o["ts"] = std::move(ts);
  o["now"] = core::unix_secs();

  // The block explorer's record completes a mainnet transaction; the testnet's is the node's
  // alone, with its transfers, action and headline from the node's logs all the same.
  if (scan_on_mainnet()) {
    index::start_scan_tx(hash);
    auto entry = index::read_tx_cache(hash);
    auto later = index::read_tx_cache(hash);
    o = merge_tx_view(std::move(o), entry, later);
  } else {
    // The empty object ends the loading state without supplying any explorer data, so only the
    // node's own logs are used for the transfers, action and headline.
    o = merge_tx_view(std::move(o), json::object(), std::nullopt);
    o["no_index"] = true;  // internal calls are the outside explorer's to know: not read here
  }

  // The liquidity data prices the mainnet's ether only.
  const auto p = scan_on_mainnet() ? eth_usd_price() : std::nullopt;
  // Without a receipt the fee is 0, and usd_text turns a zero amount into null, so a pending
  // transaction shows no dollar fee.
  o["fee_usd"] = usd_text(fee_wei, p);
  o["value_usd"] = usd_text(value, p);
  return o;
}

}  // namespace ombrix::rhc::scan
