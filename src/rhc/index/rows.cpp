/*
 * Maps the explorer's records for blocks, transactions, tokens, logs, transfers, balances and
 * search hits to the flat JSON rows the pages use. Each mapper takes one item, tries alternative
 * member names in a fixed order, and formats amounts through units_text. A mapper returns nothing
 * only when the item lacks the member that identifies the row; other gaps become null, zero or a
 * default text. Decoded calls and events share one path: map_decoded_input builds the object, and
 * the transaction and log mappers take their method, event and amounts from it. The mappers keep
 * no state, and only the search function makes a request.
 */
#include "rhc/index/rows.h"

#include <cmath>
#include <cstdlib>

#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/client.h"
#include "rhc/index/read.h"
#include "rhc/scan/mod.h"

namespace ombrix::rhc::index {

namespace {



// A price-like reading: a JSON number, or a text parsed as a floating-point number.
std::optional<double> price_reading(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    // Optional sign, digits, optional fraction and exponent; nothing else (no "inf", no blanks).
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t d = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++d;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++d;
    }
    // One digit on either side of the point is enough, so ".5" and "5." pass, while "." and a lone
    // sign do not.
    if (d == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t e = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++e;
      if (e == 0) return std::nullopt;
    }
    // The whole text must be used up, so "1,234" or "12 USD" is refused instead of being read as
    // its leading number.
    if (i != s.size()) return std::nullopt;
    // The syntax is already checked, but a text such as "1e999" still overflows to infinity here;
    // positive() drops that value.
    return std::strtod(s.c_str(), nullptr);
  }
  return std::nullopt;
}
// Treats zero, negative and non-finite readings as no price, so the row shows null and a second
// source can be tried.
std::optional<double> positive(std::optional<double> v) {
  if (v && std::isfinite(*v) && *v > 0) return v;
  return std::nullopt;
}

std::optional<uint64_t> u64_of(const json* v) { return v ? index_u64(*v) : std::nullopt; }
json u64_or_null(std::optional<uint64_t> v) { return v ? json(*v) : json(nullptr); }

// The price text rule: null for "" or "0"; hex wei as gwei_text; decimal wei in GWEI units.
json price_text(const std::string& t) {
  if (t.empty() || t == "0") return nullptr;
  // The prefix is rewritten so that "0X" reaches gwei_text as "0x".
  if (t.starts_with("0x") || t.starts_with("0X")) return gwei_text(json("0x" + t.substr(2)));
  // Nine decimals turn wei into gwei: "1500000000" gives "1.5 GWEI".
  return units_text(t, 9, "GWEI");
}

}  // namespace

std::optional<json> map_index_block(const json& item) {
  auto number = plain_u64(item, "height");
  if (!number) number = plain_u64(item, "block_number");
  // Without a height there is no row. Both names must hold a JSON integer; a decimal text does not
  // count here.
  if (!number) return std::nullopt;
  json r = json::object();
  r["number"] = *number;
  r["hash"] = index_ref_text(member(item, "hash"));
  r["ts"] = index_time(member(item, "timestamp"));
  r["txs"] = plain_u64(item, "transactions_count").value_or(0);
  const uint64_t used = u64_of(member(item, "gas_used")).value_or(0);
  const uint64_t limit = u64_of(member(item, "gas_limit")).value_or(0);
  r["gas_used"] = used;
  r["gas_limit"] = limit == 0 ? 1 : limit;
  double load = 0;
  // The load is a share from 0 to 1: 15000000 used of 30000000 gives 0.5. Without a limit the
  // explorer's percentage is divided by 100 instead, so 50 also gives 0.5.
  if (limit > 0) {
    load = std::min(1.0, double(used) / double(limit));
  } else if (const json& p = field(item, "gas_used_percentage"); p.is_number()) {
    load = std::clamp(p.get<double>() / 100.0, 0.0, 1.0);
  }
  r["load"] = core::finite_or_null(load);
  r["l1"] = index_l1_block(item);
  r["miner"] = index_ref_text(member(item, "miner"));
  r["full"] = false;
  return r;
}

std::optional<json> map_index_token(const json& item) {
  std::string address = index_ref_text(member(item, "address_hash"));
  if (address.empty()) address = index_ref_text(member(item, "address"));
  // The address identifies the token, so an item without one under either name yields no row.
  if (address.empty()) return std::nullopt;
  json r = json::object();
  r["address"] = address;
  r["name"] = text_or(item, "name");
  const std::string symbol = text_or(item, "symbol");
  r["symbol"] = symbol;
  const json& type = field(item, "type");
  r["type"] = type.is_string() ? type.get<std::string>() : std::string("ERC-20");
  // Missing decimals count as 0, which leaves the supply in base units; larger values are capped
  // at 18. The cap applies to both the "decimals" member and the supply text.
  const uint64_t decimals = std::min<uint64_t>(u64_of(member(item, "decimals")).value_or(0), 18);
  r["decimals"] = decimals;
  json holders = nullptr;
  // The first readable source wins: "holders_count" as number or text, then "holders" as an
  // integer, then "holders" as decimal text. If none can be read the count stays null, which keeps
  // unknown apart from a real 0.
  if (auto h = u64_of(member(item, "holders_count"))) holders = *h;
  else if (auto h2 = plain_u64(item, "holders")) holders = *h2;
  else if (const json& t = field(item, "holders"); t.is_string())
    if (auto h3 = decimal_u64(t.get_ref<const std::string&>())) holders = *h3;
  r["holders"] = holders;
  r["supply"] = units_text(index_num_text(member(item, "total_supply")), unsigned(decimals), symbol);
  const json& verified = field(item, "is_smart_contract_verified");
  r["verified"] = verified.is_boolean() && verified.get<bool>();
  r["usdg"] = is_usdg_address(address);
  // A rate that is missing, malformed or not above zero falls through to "fiat_value".
  auto price = positive(price_reading(member(item, "exchange_rate")));
  if (!price) price = positive(price_reading(member(item, "fiat_value")));
  r["price_usd"] = price ? json(*price) : json(nullptr);
  auto mcap = positive(price_reading(member(item, "circulating_market_cap")));
  r["mcap_usd"] = mcap ? json(*mcap) : json(nullptr);
  auto vol = positive(price_reading(member(item, "volume_24h")));
  r["vol24_usd"] = vol ? json(*vol) : json(nullptr);
  r["icon"] = text_or(item, "icon_url");
  return r;
}

// Looks for the L1 block number at the top level and then inside each rollup family's object. Zero
// counts as not given, so the search goes on past it, and null is returned when no place has a
// usable number.
json index_l1_block(const json& item) {
  for (const char* k : {"l1_block_number", "l1BlockNumber"})
    if (auto v = u64_of(member(item, k)); v && *v != 0) return *v;
  for (const char* family : {"arbitrum", "optimism", "scroll"}) {
    const json& f = field(item, family);
    if (!f.is_object()) continue;
    if (auto v = u64_of(member(f, "l1_block_number")); v && *v != 0) return *v;
  }
  return nullptr;
}

// Returns the first value that is neither empty nor "0". The order of the keys outranks the place:
// every place is searched for the first spelling before the second is tried. The result is raw
// text, so values beyond 64 bits survive.
std::string index_l1_text(const json& item, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const json* places[] = {member(item, key), nullptr, nullptr, nullptr};
    int i = 1;
    for (const char* family : {"arbitrum", "optimism", "scroll"}) {
      const json& f = field(item, family);
      // Slot 0 holds the top-level member and slots 1 to 3 the families in their listed order; the
      // array size must grow with that list.
      places[i++] = f.is_object() ? member(f, key) : nullptr;
    }
    for (const json* p : places) {
      if (!p) continue;
      std::string t = index_num_text(p);
      if (!t.empty() && t != "0") return t;
    }
  }
  return "";
}

std::optional<json> map_index_tx(const json& item) {
  const std::string hash = index_ref_text(member(item, "hash"));
  // The hash identifies the row, so an item without one is dropped.
  if (hash.empty()) return std::nullopt;
  json r = json::object();
  r["hash"] = hash;
  r["from"] = index_ref_text(member(item, "from"));
  std::string to = index_ref_text(member(item, "to"));
  // A contract creation has no recipient, so the address of the created contract takes its place;
  // null remains when neither is given.
  if (to.empty()) to = index_ref_text(member(item, "created_contract"));
  r["to"] = to.empty() ? json(nullptr) : json(to);
  r["value"] = units_text(index_num_text(member(item, "value")), 18, "ETH");
  // Decoded early because the method name depends on it, and moved into the row only at the end.
  json decoded = map_decoded_input(member(item, "decoded_input"));
  std::string method;
  if (decoded.is_object()) {
    const json& n = decoded["name"];
    // A name starting with "0x" is a bare selector, not a readable name, so the explorer's own
    // "method" is tried next, and "call" after that.
    if (n.is_string() && !n.get_ref<const std::string&>().empty() && !n.get_ref<const std::string&>().starts_with("0x"))
      method = n.get<std::string>();
  }
  if (method.empty()) method = text_or(item, "method");
  if (method.empty()) method = "call";
  r["method"] = method;
  auto block = plain_u64(item, "block");
  if (!block) block = plain_u64(item, "block_number");
  r["block"] = u64_or_null(block);
  r["ts"] = index_time(member(item, "timestamp"));
  const json& status = field(item, "status");
  // Status is 1 for success, 0 for failure and 2 for anything else, including a missing or
  // unfamiliar text.
  int st = 2;
  if (status.is_string()) {
    const auto& s = status.get_ref<const std::string&>();
    if (s == "ok" || s == "success") st = 1;
    else if (s == "error" || s == "reverted") st = 0;
  }
  r["status"] = st;
  const json& fee = field(item, "fee");
  r["fee"] = units_text(text_or(fee, "value"), 18, "ETH");
  r["nonce"] = u64_or_null(u64_of(member(item, "nonce")));
  auto ix = u64_of(member(item, "position"));
  if (!ix) ix = u64_of(member(item, "transaction_index"));
  r["index"] = u64_or_null(ix);
  // The presence of "gas_limit" decides the source: if it is there but unreadable, "gas" is not
  // consulted. A zero then becomes null, like an unknown value.
  auto gas = member(item, "gas_limit") ? u64_of(member(item, "gas_limit")) : u64_of(member(item, "gas"));
  r["gas"] = gas && *gas ? json(*gas) : json(nullptr);
  auto used = u64_of(member(item, "gas_used"));
  r["gas_used"] = used && *used ? json(*used) : json(nullptr);
  r["gas_price"] = price_text(index_num_text(member(item, "gas_price")));
  r["revert"] = index_revert_text(member(item, "revert_reason"));
  r["l1"] = index_l1_block(item);
  std::string l1_fee = index_l1_text(item, {"l1_fee", "l1Fee"});
  r["l1_fee"] = l1_fee.empty() ? json(nullptr) : json(units_text(l1_fee, 18, "ETH"));
  std::string l1_gas = index_l1_text(item, {"l1_gas_used", "l1GasUsed", "gasUsedForL1", "gas_used_for_l1"});
  // Goes out as a number when it fits 64 bits and as the original text otherwise, so readers must
  // accept both kinds as well as null.
  if (l1_gas.empty()) r["l1_gas"] = nullptr;
  else if (auto n = decimal_u64(l1_gas)) r["l1_gas"] = *n;
  else r["l1_gas"] = l1_gas;
  std::string l1_price = index_l1_text(item, {"l1_gas_price", "l1GasPrice"});
  r["l1_gas_price"] = l1_price.empty() ? json(nullptr) : price_text(l1_price);
  r["decoded"] = std::move(decoded);
  return r;
}

// Every item gives a row, even without a transaction hash. The hash is stored under both "tx" and
// "hash", and unknown numbers become 0 here, where the transaction mapper uses null.
std::optional<json> map_index_internal_tx(const json& item) {
  json r = json::object();
  const std::string tx = index_ref_text(member(item, "transaction_hash"));
  const json& success = field(item, "success");
  std::string err = text_or(item, "error");
  // An explicit error text wins; the revert reason is read only when there is none.
  json error = err.empty() ? index_revert_text(member(item, "revert_reason")) : json(err);
  r["tx"] = tx;
  r["hash"] = tx;
  r["from"] = index_ref_text(member(item, "from"));
  r["to"] = index_ref_text(member(item, "to"));
  r["value"] = units_text(index_num_text(member(item, "value")), 18, "ETH");
  const json& type = field(item, "type");
  const std::string t = type.is_string() ? type.get<std::string>() : std::string("call");
  r["type"] = t;
  std::string method = text_or(item, "method");
  r["method"] = method.empty() ? t : method;
  r["block"] = plain_u64(item, "block_number").value_or(0);
  r["index"] = u64_of(member(item, "index")).value_or(0);
  auto gas = member(item, "gas_limit") ? u64_of(member(item, "gas_limit")) : u64_of(member(item, "gas"));
  r["gas"] = gas.value_or(0);
  r["gas_used"] = u64_of(member(item, "gas_used")).value_or(0);
  r["error"] = std::move(error);
  r["ts"] = index_time(member(item, "timestamp"));
  // Only an explicit false marks a failure; a missing "success" counts as success, even when an
  // error text is present.
  r["status"] = success.is_boolean() && !success.get<bool>() ? 0 : 1;
  return r;
}

// Flattens one decoded parameter. An address object is reduced to its hash text, other values keep
// their JSON type, and a missing value becomes null. The type is stored under both "type" and
// "kind".
json map_decoded_arg(const json& e) {
  json a = json::object();
  const std::string type = text_or(e, "type");
  a["name"] = text_or(e, "name");
  a["type"] = type;
  a["kind"] = type;
  const json* v = member(e, "value");
  if (!v) {
    a["value"] = nullptr;
  } else if (v->is_object() && v->contains("hash") && (*v)["hash"].is_string()) {
    a["value"] = (*v)["hash"];
  } else {
    a["value"] = *v;
  }
  return a;
}

namespace {

// "name(type a, type b)" as the explorer writes a call or event, to its canonical signature
// "name(type,type)"; empty when the text is not of that form.
std::string canonical_signature(std::string_view call) {
  call = core::trim_space(call);
  const size_t open = call.find('(');
  // Needs a name before the bracket and a closing bracket at the very end, which also makes the
  // length of the inner part below non-negative.
  if (open == std::string_view::npos || open == 0 || !call.ends_with(')')) return "";
  std::string out(core::trim_space(call.substr(0, open)));
  out += '(';
  std::string_view inner = call.substr(open + 1, call.size() - open - 2);
  int depth = 0;
  size_t start = 0;
  bool first = true;
  // Appends the type of one parameter, so "transfer(address to, uint256 value)" becomes
  // "transfer(address,uint256)". An empty piece is accepted only while no type has been written,
  // which lets "f()" through and refuses "f(address,)".
  auto piece = [&](std::string_view p) {
    p = core::trim_space(p);
    if (p.empty()) return first;
    // The type runs to the first blank outside brackets; a name may follow it.
    int d = 0;
    size_t end = p.size();
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == '(') ++d;
      else if (p[i] == ')') --d;
      else if (d == 0 && (p[i] == ' ' || p[i] == '\t')) { end = i; break; }
    }
    if (!first) out += ',';
    out += p.substr(0, end);
    first = false;
    return true;
  };
  // Runs one step past the end so that the last parameter, which no comma follows, is also handed
  // over. The index is compared with the size before each read for that reason.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i < inner.size() && inner[i] == '(') ++depth;
    else if (i < inner.size() && inner[i] == ')') --depth;
    // A closing bracket without its opening one makes the text unusable, even if a later bracket
    // would restore the balance.
    if (depth < 0) return "";
    // Only commas outside nested brackets separate parameters, so a tuple stays one piece.
    if (i == inner.size() || (inner[i] == ',' && depth == 0)) {
      if (!piece(inner.substr(start, i - start))) return "";
      start = i + 1;
    }
  }
  if (depth != 0) return "";
  return out + ")";
}

}  // namespace

// Builds the common form of a decoded call or event, or null when there is neither a name nor a
// parameter. Callers may rely on "name" being a text and "params" and "args" being arrays whenever
// the result is an object.
json map_decoded_input(const json* value) {
  if (!value || !value->is_object()) return nullptr;
  std::string call = text_or(*value, "method_call");
  // Without a bracket, find returns npos and the whole text becomes the name.
  std::string name(core::trim_space(std::string_view(call).substr(0, call.find('('))));
  const json& id = field(*value, "method_id");
  std::string selector;
  if (id.is_string()) {
    const auto& s = id.get_ref<const std::string&>();
    // Selectors are brought to one spelling, lower case with a prefix: "A9059CBB" becomes
    // "0xa9059cbb".
    selector = (s.starts_with("0x") || s.starts_with("0X")) ? core::ascii_lower(s) : "0x" + core::ascii_lower(s);
  }
  json args = json::array();
  if (const json& p = field(*value, "parameters"); p.is_array())
    for (const auto& e : p) args.push_back(map_decoded_arg(e));
  if (name.empty() && args.empty()) return nullptr;
  json o = json::object();
  o["name"] = name;
  o["method"] = name;
  o["selector"] = selector;
  // The member is left out, not set to null, when the call text has no canonical form.
  if (std::string sig = canonical_signature(call); !sig.empty()) o["signature"] = std::move(sig);
  // The copy must come before the move on the next line. The two lists are independent afterwards,
  // so a change to one does not show in the other.
  o["params"] = args;
  o["args"] = std::move(args);
  return o;
}

// Picks the most readable reason: a plain text as it is, then the first decoded parameter with a
// text other than blank or "0x", then the call text. Blank results become null, so a caller sees
// either null or a non-empty text.
json index_revert_text(const json* value) {
  if (!value || value->is_null()) return nullptr;
  if (value->is_string()) {
    std::string_view t = core::trim_space(value->get_ref<const std::string&>());
    return t.empty() ? json(nullptr) : json(std::string(t));
  }
  if (value->is_object()) {
    if (const json& p = field(*value, "parameters"); p.is_array()) {
      for (const auto& e : p) {
        const json& v = field(e, "value");
        if (!v.is_string()) continue;
        std::string_view t = core::trim_space(v.get_ref<const std::string&>());
        if (!t.empty() && !core::ascii_iequal(t, "0x")) return std::string(t);
      }
    }
    std::string call = text_or(*value, "method_call");
    std::string_view t = core::trim_space(call);
    if (!t.empty()) return std::string(t);
  }
  return nullptr;
}

// Extracts the digits of an amount that is not yet formatted; "1,234" gives "1234". A text with a
// blank, such as "2.5 USDG", or a leading "#" is refused, so an amount with its unit is not scaled
// a second time.
std::optional<std::string> raw_digits(const json* value) {
  if (!value) return std::nullopt;
  std::string t;
  if (value->is_number()) t = value->dump();
  else if (value->is_string()) t = value->get<std::string>();
  else return std::nullopt;
  if (t.empty() || t.find(' ') != std::string::npos || t.starts_with('#')) return std::nullopt;
  std::string d;
  for (char c : t)
    if (c >= '0' && c <= '9') d += c;
  if (d.empty()) return std::nullopt;
  return d;
}

std::optional<json> map_index_log(const json& item) {
  json r = json::object();
  std::string tx = index_ref_text(member(item, "transaction_hash"));
  if (tx.empty()) tx = index_ref_text(member(item, "tx_hash"));
  std::string address = index_ref_text(member(item, "address"));
  if (address.empty()) address = index_ref_text(member(item, "address_hash"));
  json topics = json::array();
  if (const json& t = field(item, "topics"); t.is_array())
    for (const auto& e : t)
      if (e.is_string()) topics.push_back(e);
  json decoded = map_decoded_input(member(item, "decoded"));
  r["tx"] = tx;
  r["hash"] = tx;
  r["block"] = plain_u64(item, "block_number").value_or(0);
  // If "index" is present but unreadable the result is 0; "log_index" is used only when "index" is
  // missing.
  r["index"] = (member(item, "index") ? u64_of(member(item, "index")) : u64_of(member(item, "log_index"))).value_or(0);
  r["address"] = address;
  r["token"] = address;
  const bool usdg = is_usdg_address(address);
  r["usdg"] = usdg;
  const json& data = field(item, "data");
  r["data"] = data.is_string() ? data.get<std::string>() : std::string("0x");
  std::string event = "log";
  // The decoded name has priority. Otherwise the first topic, a 66-character text of "0x" and 64
  // hex digits, identifies the two standard token events, and anything else stays "log".
  if (decoded.is_object() && !decoded["name"].get_ref<const std::string&>().empty()) {
    event = decoded["name"].get<std::string>();
  } else if (!topics.empty()) {
    const auto& t0 = topics[0].get_ref<const std::string&>();
    if (t0.size() == 66 && core::ascii_iequal(t0, "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"))
      event = "Transfer";
    else if (t0.size() == 66 &&
             core::ascii_iequal(t0, "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925"))
      event = "Approval";
  }
  r["event"] = event;
  r["topics"] = std::move(topics);
  if (decoded.is_object())
    for (const auto& p : decoded["params"]) {
      if (!p.is_object()) continue;
      const std::string name = text_or(p, "name");
      const char* key = nullptr;
      if (name == "to") key = "to";
      else if (name == "from" || name == "owner") key = "from";
      else if (name == "value" || name == "wad" || name == "amount" || name == "assets") key = "amount";
      else if (name == "spender") key = "spender";
      // The first matching parameter wins, so of "from" and "owner" the earlier one is kept. Roles
      // without a matching parameter are absent from the row, which is why the amount is tested
      // with contains below.
      if (key && !r.contains(key)) r[key] = field(p, "value");
    }
  // The token of the amounts.
  std::optional<uint64_t> decimals;
  std::string symbol;
  if (usdg) {
    decimals = 6;
    symbol = "USDG";
  } else {
    decimals = u64_of(member(item, "decimals"));
    if (!decimals) {
      const json& tok = field(item, "token");
      if (tok.is_object()) decimals = u64_of(member(tok, "decimals"));
    }
    // Zero decimals count as unknown here, so the amounts of such a log stay as the explorer gave
    // them, without a unit.
    if (decimals && *decimals == 0) decimals.reset();
    if (decimals && *decimals > 18) decimals = 18;
    symbol = text_or(item, "symbol");
    // The log's own symbol is used only when it is a text; otherwise the symbol comes from the
    // nested token.
    if (!member(item, "symbol") || !field(item, "symbol").is_string()) symbol = text_or(field(item, "token"), "symbol");
  }
  if (decimals) {
    if (r.contains("amount"))
      if (auto d = raw_digits(&r["amount"])) r["amount"] = units_text(*d, unsigned(*decimals), symbol);
    if (decoded.is_object())
      for (const char* list : {"params", "args"})
        for (auto& e : decoded[list]) {
          if (!e.is_object()) continue;
          const std::string name = text_or(e, "name");
          if (name != "wad" && name != "value" && name != "amount" && name != "assets") continue;
          if (auto d = raw_digits(member(e, "value"))) e["value"] = units_text(*d, unsigned(*decimals), symbol);
        }
  }
  // Moved last, since the steps above still read and edit the decoded object.
  r["decoded"] = std::move(decoded);
  return r;
}

std::optional<json> map_index_transfer(const json& item) {
  const json& tok = field(item, "token");
  const json& total = field(item, "total");
  json r = json::object();
  std::string tx = index_ref_text(member(item, "transaction_hash"));
  if (tx.empty()) tx = index_ref_text(member(item, "tx_hash"));
  r["tx"] = tx;
  r["block"] = plain_u64(item, "block_number").value_or(0);
  r["from"] = index_ref_text(member(item, "from"));
  r["to"] = index_ref_text(member(item, "to"));
  std::string token;
  // A present "address_hash" is final even when it cannot be read; "address" serves only when that
  // member is missing.
  if (tok.is_object()) token = member(tok, "address_hash") ? index_ref_text(member(tok, "address_hash"))
                                                           : index_ref_text(member(tok, "address"));
  r["token"] = token;
  const json& sym = field(tok, "symbol");
  const std::string symbol = sym.is_string() ? sym.get<std::string>() : std::string("token");
  r["symbol"] = symbol;
  r["usdg"] = is_usdg_address(token);
  std::string value = text_or(total, "value", "0");
  std::string id = text_or(total, "token_id");
  // The token id may sit in the "total" object or on the item itself; the nested one is preferred.
  if (id.empty()) id = text_or(item, "token_id");
  const bool has_id = !id.empty();
  // Unknown decimals default to 18 here, unlike the token and balance mappers, which fall back to
  // 0.
  uint64_t decimals = 18;
  if (auto d = u64_of(member(tok, "decimals"))) decimals = std::min<uint64_t>(*d, 18);
  // An id replaces the quantity, so id "42" is shown as "#42" and the value is not displayed.
  r["amount"] = has_id ? "#" + id : units_text(value, unsigned(decimals), symbol);
  const json& type_v = field(tok, "type");
  const std::string type = type_v.is_string() ? type_v.get<std::string>() : std::string("ERC-20");
  bool nft;
  std::string kind;
  if (type.empty()) {
    nft = has_id;
    kind = nft ? "ERC-721" : "ERC-20";
  } else {
    // Either the type text or the presence of an id marks a non-fungible transfer. With an id the
    // stated type is kept as the kind; without one, a type naming neither 721 nor 1155 is reported
    // as "ERC-20".
    nft = type.find("721") != std::string::npos || type.find("1155") != std::string::npos || has_id;
    kind = nft ? type : "ERC-20";
  }
  r["nft"] = nft;
  r["kind"] = kind;
  r["token_id"] = has_id ? json(id) : json(nullptr);
  r["ts"] = index_time(member(item, "timestamp"));
  r["event"] = "Transfer";
  return r;
}

std::optional<json> map_index_balance(const json& item) {
  const json* tokp = member(item, "token");
  // Only a missing token drops the row; a token without a readable address still gives one, with
  // an empty "token".
  if (!tokp) return std::nullopt;
  const json& tok = *tokp;
  json r = json::object();
  std::string token = index_ref_text(member(tok, "address_hash"));
  if (token.empty()) token = index_ref_text(member(tok, "address"));
  r["token"] = token;
  r["name"] = text_or(tok, "name");
  const std::string symbol = text_or(tok, "symbol");
  r["symbol"] = symbol;
  r["usdg"] = is_usdg_address(token);
  // Missing decimals count as 0, so the balance then appears in base units.
  uint64_t decimals = std::min<uint64_t>(u64_of(member(tok, "decimals")).value_or(0), 18);
  r["amount"] = units_text(text_or(item, "value", "0"), unsigned(decimals), symbol);
  return r;
}

std::optional<json> map_search_item(const json& item) {
  json r = json::object();
  // A "type" that is present but not a text gives an empty kind; "item_type" is read only when
  // "type" is missing.
  if (const json* t = member(item, "type")) r["kind"] = t->is_string() ? t->get<std::string>() : std::string();
  else r["kind"] = text_or(item, "item_type");
  r["name"] = text_or(item, "name");
  r["symbol"] = text_or(item, "symbol");
  std::string address = index_ref_text(member(item, "address_hash"));
  if (address.empty()) address = index_ref_text(member(item, "address"));
  r["address"] = address;
  std::string tx = index_ref_text(member(item, "transaction_hash"));
  if (tx.empty()) tx = index_ref_text(member(item, "tx_hash"));
  r["tx"] = tx;
  auto number = plain_u64(item, "block_number");
  if (!number) number = plain_u64(item, "height");
  std::string block_hash = index_ref_text(member(item, "block_hash"));
  // "block" carries the hash when there is one and the number otherwise, so it may be a text, a
  // number or null. "block_number" holds only the number or null.
  r["block"] = !block_hash.empty() ? json(block_hash) : u64_or_null(number);
  r["block_number"] = u64_or_null(number);
  return r;
}

std::expected<std::vector<json>, std::string> search_index(std::string_view q) {
  // Encoding keeps characters such as "&" or "#" in the query from ending the parameter early. No
  // slot is used, so each call sends a request and a failure goes straight to the caller.
  auto got = index_get("/search?q=" + scan::percent_encode(q));
  if (!got) return std::unexpected(got.error());
  return index_page_rows(*got, map_search_item);
}

}  // namespace ombrix::rhc::index
