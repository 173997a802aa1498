/*
 * Turns raw receipt logs, call data and token contract answers into JSON rows and readable amount
 * texts. decode_logs takes its token metadata from the map the caller passes, while
 * word_amount_text looks it up through token_meta, which may ask the node and caches what it
 * learns per chain. decode_calldata gives the local reading of a call, and merge_decoded joins an
 * index's decoding to it once format_decoded_amounts has rewritten the raw amounts and
 * signature_matches has hashed the signature against the selector. The metadata cache is the one
 * piece of mutable state that outlives a call, and its own mutex guards it.
 */
#include "rhc/scan/decode.h"

#include <array>
#include <mutex>

#include "core/digest.h"
#include "core/keccak.h"
#include "core/clock.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/read.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/mod.h"
#include "rhc/liq/common.h"

namespace ombrix::rhc::scan {

namespace {

// The keccak-256 hashes of Transfer(address,address,uint256) and
// Approval(address,address,uint256). They must stay lower case, because decode_logs lower-cases
// the topics and then compares with a plain ==.
constexpr std::string_view kTransferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
constexpr std::string_view kApprovalTopic = "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925";

// UTF-8 continuation bytes carry the top bits 10: 0xA9 & 0xC0 is 0x80, while 'a' (0x61) gives
// 0x40. This lets selector_whole refuse a cut through the middle of a character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the first ten bytes end on a character boundary.
bool selector_whole(std::string_view s) { return s.size() >= 10 && (s.size() == 10 || !is_continuation(s[10])); }

// A missing, null, empty or bare "0x" number gives null, so a log that is in no block yet is not
// shown as one in block 0.
json block_of(const json& log) {
  const json* b = index::member(log, "blockNumber");
  if (!b || b->is_null()) return nullptr;
  if (b->is_string()) {
    const auto& t = b->get_ref<const std::string&>();
    if (t.empty() || (t.size() == 2 && core::ascii_iequal(t, "0x"))) return nullptr;
  }
  return hex_u64(*b);
}

json param(std::string_view name, std::string_view type, json value) {
  json o = json::object();
  o["name"] = name;
  o["type"] = type;
  o["value"] = std::move(value);
  return o;
}

// Call arguments carry their type twice, under "type" and "kind"; the parameters of a log go
// through param alone and have no "kind".
json arg(std::string_view name, std::string_view kind, json value) {
  json o = param(name, kind, std::move(value));
  o["kind"] = kind;
  return o;
}

}  // namespace

// Decodes the two standard events and passes every other log through with its raw fields. It makes
// no metadata request of its own: a token missing from the map simply gets an unscaled amount and
// no symbol.
json decode_logs(const json& log, const MetaMap& meta) {
  std::vector<std::string> topics;
  if (const json* t = index::member(log, "topics"); t && t->is_array())
    for (const auto& e : *t)
      if (e.is_string()) topics.push_back(core::ascii_lower(e.get_ref<const std::string&>()));
  const std::string address = index::text_or(log, "address");
  const std::string lower = core::ascii_lower(address);
  const bool usdg = scan_usdg(address);
  json row = json::object();
  row["tx"] = index::text_or(log, "transactionHash");
  row["block"] = block_of(log);
  const json* li = index::member(log, "logIndex");
  row["index"] = li ? hex_u64(*li) : 0;
  row["address"] = address;
  row["token"] = address;
  row["usdg"] = usdg;
  row["topics"] = topics;
  const std::string data = index::text_or(log, "data");
  row["data"] = data;
  std::string event = "log";
  // A full topic is "0x" and 64 digits, 66 characters; with any other length the event stays
  // "log".
  if (!topics.empty() && topics[0].size() == 66) {
    if (topics[0] == kTransferTopic) event = "Transfer";
    else if (topics[0] == kApprovalTopic) event = "Approval";
  }
  row["event"] = event;
  // Other events stop here, so "decoded", "amount", "from" and the rest are absent from their rows
  // and a reader must treat those keys as optional.
  if (event == "log") return row;
  // A log with too few topics keeps its row, with null for each address it lacks.
  json one = topics.size() >= 2 ? json(word_address(topics[1])) : json(nullptr);
  json two = topics.size() >= 3 ? json(word_address(topics[2])) : json(nullptr);
  std::optional<TokenMeta> m;
  if (auto it = meta.find(lower); it != meta.end()) m = it->second;
  if (m && !m->symbol.empty()) row["symbol"] = m->symbol;
  json decoded = json::object();
  decoded["name"] = event;
  if (event == "Transfer") {
    // ERC-20 and ERC-721 share one Transfer signature and so one first topic. ERC-721 also indexes
    // the token id, which makes a fourth topic, while ERC-20 leaves the amount in the data.
    const bool nft = topics.size() >= 4;
    std::string amount;
    if (nft) {
      // An id word that is all zeros up to a final 2a reads as "#42"; a topic that is not a hex
      // word is shown as it stands after the "#".
      amount = "#" + hex_word_digits(topics[3]).value_or(topics[3]);
      row["token_id"] = amount;
    } else {
      amount = token_amount_text(data, lower, usdg, m);
    }
    row["amount"] = amount;
    row["nft"] = nft;
    row["kind"] = nft ? "ERC-721" : "ERC-20";
    row["from"] = one;
    row["to"] = two;
    decoded["params"] = json::array({param("from", "address", one), param("to", "address", two),
                                     param(nft ? "tokenId" : "amount", "uint256", amount)});
  } else {
    std::string amount = token_amount_text(data, lower, usdg, m);
    row["amount"] = amount;
    row["from"] = one;
    row["spender"] = two;
    decoded["params"] = json::array({param("owner", "address", one), param("spender", "address", two),
                                     param("amount", "uint256", amount)});
  }
  row["decoded"] = std::move(decoded);
  return row;
}

namespace {

struct Selector {
  std::string_view selector, name;
};
// One name may stand on several rows, since each overload has its own selector. Entries are lower
// case to match the lower-cased input of selector_name. A new row also needs the array size
// raised, or the table no longer compiles.
constexpr std::array<Selector, 48> kSelectors = {{
    {"0xa9059cbb", "transfer"},
    {"0x23b872dd", "transferFrom"},
    {"0x095ea7b3", "approve"},
    {"0x70a08231", "balanceOf"},
    {"0x18160ddd", "totalSupply"},
    {"0x313ce567", "decimals"},
    {"0x06fdde03", "name"},
    {"0x95d89b41", "symbol"},
    {"0x2e1a7d4d", "withdraw"},
    {"0xd0e30db0", "deposit"},
    {"0x3593564c", "execute"},
    {"0xb61d27f6", "execute"},
    {"0x24856bc3", "execute"},
    {"0x40c10f19", "mint"},
    {"0x6a627842", "mint"},
    {"0xa0712d68", "mint"},
    {"0x1249c58b", "mint"},
    {"0x42966c68", "burn"},
    {"0xa22cb465", "setApprovalForAll"},
    {"0x42842e0e", "safeTransferFrom"},
    {"0xb88d4fde", "safeTransferFrom"},
    {"0xf242432a", "safeTransferFrom"},
    {"0x2eb2c2d6", "safeBatchTransferFrom"},
    {"0x38ed1739", "swapExactTokensForTokens"},
    {"0x7ff36ab5", "swapExactETHForTokens"},
    {"0x18cbafe5", "swapExactTokensForETH"},
    {"0x5c11d795", "swapExactTokensForTokensSupportingFeeOnTransferTokens"},
    {"0xfb3bdb41", "swapETHForExactTokens"},
    {"0x4a25d94a", "swapTokensForExactETH"},
    {"0x8803dbee", "swapTokensForExactTokens"},
    {"0x022c0d9f", "swap"},
    {"0x128acb08", "swap"},
    {"0x12aa3caf", "swap"},
    {"0x7c025200", "swap"},
    {"0x5f575529", "swap"},
    {"0x414bf389", "exactInputSingle"},
    {"0x04e45aaf", "exactInputSingle"},
    {"0xc04b8d59", "exactInput"},
    {"0xdb3e2198", "exactOutputSingle"},
    {"0xf28c0498", "exactOutput"},
    {"0xac9650d8", "multicall"},
    {"0x5ae401dc", "multicall"},
    {"0xd9627aa4", "sellToUniswap"},
    {"0x83bd37f9", "unxswapTo"},
    {"0x0502b1c5", "unoswap"},
    {"0x4e71d92d", "claim"},
    {"0x379607f5", "claim"},
    {"0x3d18b912", "getReward"},
}};

}  // namespace

// Input too short for a selector is named by its value: "transfer" when it moves some, "call" when
// not. A selector outside the table becomes its own name, and ten characters without a leading
// "0x" fall back to "call". The input is not trimmed here, so callers with loose text must trim it
// first.
std::string selector_name(std::string_view input, core::u128 value) {
  if (!selector_whole(input)) return value != 0 ? "transfer" : "call";
  std::string sel = core::ascii_lower(input.substr(0, 10));
  for (const auto& s : kSelectors)
    if (s.selector == sel) return std::string(s.name);
  return sel.starts_with("0x") ? sel : "call";
}

// Anything under ten characters gives null. Longer input yields an object with the full set of
// keys, but when its tenth byte would split a character the selector and word list stay empty and
// "leftover" is null. The token serves only to scale and label the amounts.
json decode_calldata(std::string_view input, std::string_view token) {
  std::string_view t = core::trim_space(input);
  if (t.size() < 10) return nullptr;
  json out = json::object();
  std::string selector;
  std::vector<std::string_view> words;
  std::string_view rest;
  if (selector_whole(t)) {
    selector = core::ascii_lower(t.substr(0, 10));
    rest = t.substr(10);
    while (rest.starts_with("0x")) rest.remove_prefix(2);
    // Cuts the arguments into 32-byte words and keeps the remainder: 136 digits after the selector
    // make two words and a leftover of 8 digits. The words are views into the caller's input, so
    // that text must outlive the loop and the lambdas below.
    while (rest.size() >= 64) {
      words.push_back(rest.substr(0, 64));
      rest.remove_prefix(64);
    }
  }
  out["selector"] = selector;
  std::string name = selector_name(t, 0);
  out["name"] = name;
  out["method"] = name;
  json ws = json::array();
  for (auto w : words) ws.push_back("0x" + std::string(w));
  out["words"] = std::move(ws);
  out["leftover"] = rest.empty() ? json(nullptr) : json("0x" + std::string(rest));
  json params = json::array();
  auto addr = [&](size_t i) { return word_address(words[i]); };
  // A word of call data is 64 hex digits: anything else in it is shown as written, never read as a
  // number (the amount reader itself also takes an index's "+" sign, which call data never has).
  auto amount = [&](size_t i) {
    return core::all_hex_digits(words[i]) ? word_amount_text(words[i], token) : "0x" + std::string(words[i]);
  };
  // The word counts are minimums: extra trailing words do not stop the decoding, while a call with
  // too few gets an empty parameter list instead of an out-of-range read.
  if (selector == "0xa9059cbb" && words.size() >= 2) {
    params.push_back(arg("to", "address", addr(0)));
    params.push_back(arg("amount", "uint256", amount(1)));
  } else if (selector == "0x095ea7b3" && words.size() >= 2) {
    params.push_back(arg("spender", "address", addr(0)));
    params.push_back(arg("amount", "uint256", amount(1)));
  } else if (selector == "0x23b872dd" && words.size() >= 3) {
    params.push_back(arg("from", "address", addr(0)));
    params.push_back(arg("to", "address", addr(1)));
    params.push_back(arg("amount", "uint256", amount(2)));
  } else if (selector == "0x70a08231" && words.size() >= 1) {
    params.push_back(arg("account", "address", addr(0)));
  }
  // "args" and "params" carry the same list. The copy has to come before the move, or "args" would
  // be taken from an emptied value.
  out["args"] = params;
  out["params"] = std::move(params);
  return out;
}

namespace {

// Picks the parameters that are worth scaling as token amounts. "amountOutMin" matches by
// substring and "wad" only as the whole name, while a uint256 called "tokenId" or "deadline" keeps
// its raw digits.
bool amount_like(const std::string& type, const std::string& name) {
  if (type.size() < 4 || !type.starts_with("uint")) return false;
  std::string n = core::ascii_lower(name);
  return n.find("amount") != std::string::npos || n.find("value") != std::string::npos || n == "wad" ||
         n == "assets" || n == "shares" || n == "delta";
}

// A decimal text (one optional "+") below 2^128 as "0x" and lower-case hex digits.
std::optional<std::string> decimal_to_hex(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  core::u128 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    core::u128 d = core::u128(c - '0');
    // Tested before multiplying because unsigned arithmetic wraps silently. On a scale where the
    // maximum is 255, v = 25 with d = 5 passes, as (255 - 5) / 10 is 25, and d = 6 is refused, as
    // (255 - 6) / 10 is 24.
    if (v > (core::U128_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return core::u128_to_hex(v);
}

// Rewrites amounts in place and leaves alone each entry it cannot read: a nested list, a negative
// or fractional number, or a decimal of 2^128 and above.
void format_list(json& list, std::string_view token) {
  if (!list.is_array()) return;
  for (auto& e : list) {
    if (!e.is_object()) continue;
    if (!amount_like(index::text_or(e, "type"), index::text_or(e, "name"))) continue;
    auto it = e.find("value");
    if (it == e.end()) continue;
    std::string text;
    if (it->is_number()) text = it->dump();
    else if (it->is_string()) text = it->get<std::string>();
    else continue;
    // A space marks a text that already has its unit, such as "1.5 USDG"; reading it as raw digits
    // again would be wrong.
    if (text.empty() || text.find(' ') != std::string::npos || text == "+" || text == "-") continue;
    if (!(text.starts_with("0x") || text.starts_with("0X"))) {
      auto hex = decimal_to_hex(text);
      if (!hex) continue;
      text = *hex;
    }
    *it = word_amount_text(text, token);
  }
}

bool has_params(const json& v) {
  if (!v.is_object()) return false;
  auto it = v.find("params");
  return it != v.end() && it->is_array() && !it->empty();
}

}  // namespace

// "params" and "args" hold separate copies, so each is formatted by itself. The object is taken by
// value and the caller's own stays unformatted.
json format_decoded_amounts(json decoded, std::string_view token) {
  if (!decoded.is_object()) return decoded;
  if (auto it = decoded.find("params"); it != decoded.end()) format_list(*it, token);
  if (auto it = decoded.find("args"); it != decoded.end()) format_list(*it, token);
  return decoded;
}

std::string decoded_signature(const json& decoded) {
  const std::string name(core::trim_space(index::text_or(decoded, "name")));
  if (name.empty()) return "";
  // The explorer's own written signature, where it gave one for this name.
  if (const std::string sig = index::text_or(decoded, "signature");
      sig.size() > name.size() && sig.starts_with(name) && sig[name.size()] == '(')
    return sig;
  // Some decodings list their parameters under "args" only, so that is the second choice when
  // "params" is absent or not an array.
  const json* params = index::member(decoded, "params");
  if (!params || !params->is_array()) params = index::member(decoded, "args");
  std::string sig = std::string(name) + "(";
  if (params && params->is_array())
    for (size_t i = 0; i < params->size(); ++i) {
      std::string type = index::text_or((*params)[i], "type");
      // One untyped parameter voids the whole signature, since a hash over a partial one could not
      // be compared; signature_matches then answers false.
      if (type.empty()) return "";
      // No space follows the comma: the hash is defined over the compact form, as in
      // "transfer(address,uint256)".
      sig += (i ? "," : "") + type;
    }
  return sig + ")";
}

// Compares as many digits as the selector has, 8 for a call and 64 for a log topic. For example,
// transfer(address,uint256) hashes to a9059cbb..., which fits the selector 0xa9059cbb. The minimum
// length matters, because an empty digit string would match any hash.
bool signature_matches(const json& decoded, std::string_view selector) {
  std::string_view want = core::trim_space(selector);
  if (want.size() < 10 || !core::ascii_iequal(want.substr(0, 2), "0x")) return false;
  const std::string sig = decoded_signature(decoded);
  if (sig.empty()) return false;
  const std::string hash = core::hex_lower(core::keccak256(sig));
  const std::string_view digits = want.substr(2);
  return digits.size() <= hash.size() && core::ascii_iequal(hash.substr(0, digits.size()), digits);
}

// With a matching signature, the index's decoding is taken whole when ours is null or lacks the
// parameters it has. Otherwise ours stays and takes over only its name, unless that name is just a
// selector.
json merge_decoded(const json& local, const json& index, std::string_view token, std::string_view selector) {
  if (!index.is_object()) return local;
  json form = format_decoded_amounts(index, token);
  const std::string name(core::trim_space(index::text_or(form, "name")));
  if (!signature_matches(form, selector)) {
    // The explorer read these bytes as some other call or event: its name goes beside ours, and its
    // arguments, decoded against that other signature, are not shown as this call's.
    json out = local.is_object() ? local : json::object();
    if (!name.empty() && !name.starts_with("0x") && name != index::text_or(out, "name")) out["explorer_name"] = name;
    // When there was nothing to add, the local value goes back as it came, so a null stays null
    // and does not turn into an empty object.
    return out.empty() ? local : out;
  }
  if (local.is_null()) return form;
  if (has_params(form) && !has_params(local)) return form;
  json out = local;
  if (out.is_object()) {
    if (!name.empty() && !name.starts_with("0x")) {
      out["name"] = name;
      out["method"] = name;
    }
    if (!has_params(out))
      if (auto it = form.find("params"); it != form.end()) {
        out["params"] = *it;
        out["args"] = *it;
      }
  }
  return out;
}

namespace {

// An answer the node gave is kept for the life of the process; one read while the node could not
// be asked (`failed_ms`) is asked again once the cool-down has passed.
struct MetaEntry {
  // Empty when the contract gave no usable answer. Without a failure time that is cached for good
  // too, so an address that is no token is not asked again on each view.
  std::optional<TokenMeta> meta;
  std::optional<uint64_t> failed_ms;
};
struct MetaCache {
  std::mutex mu;
  std::unordered_map<std::string, MetaEntry> map;
};
// Never deleted, so the mutex and map remain valid for threads and static destructors that still
// run at process exit.
MetaCache& meta_cache() {
  static auto* c = new MetaCache;
  return *c;
}

std::expected<json, std::string> token_call(const std::string& to, std::string_view data) {
  json call = json::object();
  call["to"] = to;
  call["data"] = data;
  return scan_rpc("eth_call", json::array({call, "latest"}));
}

// The symbol ends up in JSON, which must be UTF-8, so other bytes count as no symbol, as does a
// text of nothing but spaces.
std::optional<std::string> utf8_trimmed(std::string bytes) {
  if (!core::valid_utf8(bytes)) return std::nullopt;
  std::string t(core::trim_space(bytes));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::string> hex_to_bytes(std::string_view text) {
  auto bytes = core::hex_bytes(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Accepts the two forms in which token contracts return their symbol and tells them apart by
// length alone.
std::optional<std::string> read_symbol_answer(const json& answer) {
  if (!answer.is_string()) return std::nullopt;
  std::string_view h = core::trim_space(answer.get_ref<const std::string&>());
  while (h.starts_with("0x")) h.remove_prefix(2);
  while (h.starts_with("0X")) h.remove_prefix(2);
  if (h.size() == 64) {
    auto bytes = hex_to_bytes(h);
    if (!bytes) return std::nullopt;
    // A bytes32 symbol is padded with zero bytes: 4d4b52 followed by zeros becomes "MKR". When all
    // 32 bytes are used, find returns npos and the min keeps the full size.
    bytes->resize(std::min(bytes->size(), bytes->find('\0')));
    return utf8_trimmed(std::move(*bytes));
  }
  if (h.size() >= 128) {
    // An ABI string is an offset word, a length word and then the bytes. The offset is not read;
    // the length is taken from the second word, where it stands when the string is the sole return
    // value.
    std::string_view len_word = h.substr(64, 64);
    uint64_t len = 0;
    size_t digits = 0;
    for (char c : len_word) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      // Keeps the next multiplication by 16 from wrapping, so a huge length cannot come out as a
      // small, plausible one.
      if (len > (UINT64_MAX >> 4)) return std::nullopt;
      len = len * 16 + uint64_t(d);
      ++digits;
    }
    // The bound of 64 is tested first, so 2 * len cannot overflow. A length of 4 needs at least
    // 128 + 8 digits in the answer.
    if (len < 1 || len > 64 || 128 + 2 * len > h.size()) return std::nullopt;
    auto bytes = hex_to_bytes(h.substr(128, 2 * len));
    if (!bytes) return std::nullopt;
    return utf8_trimmed(std::move(*bytes));
  }
  return std::nullopt;
}

// Blocks on up to two node requests when the cache has no usable entry. No value means the address
// did not answer like a token, or that the node could not be asked.
std::optional<TokenMeta> token_meta(std::string_view address) {
  const std::string lower = core::ascii_lower(address);
  if (scan_usdg(lower)) return TokenMeta{6, "USDG"};
  // One address may be two tokens: the cache holds each chain's answer apart.
  const std::string key = std::to_string(scan_chain()) + ":" + lower;
  auto& cache = meta_cache();
  {
    // The lock covers only the map and never the node calls, so one slow token does not hold up
    // the others. Two threads may thus ask about the same token at once, and the later answer
    // replaces the earlier.
    std::lock_guard lk(cache.mu);
    if (auto it = cache.map.find(key); it != cache.map.end()) {
      const MetaEntry& e = it->second;
      if (!e.failed_ms || core::mono_millis() - *e.failed_ms < kTokenMetaRetrySecs * 1000) return e.meta;
    }
  }
  std::optional<TokenMeta> result;
  bool failed = false;
  // A revert is the contract's answer; any other failure says only that the node was not asked.
  auto note = [&failed](const std::expected<json, std::string>& r) {
    if (!r && r.error().find("revert") == std::string::npos) failed = true;
  };
  auto dec = token_call(lower, "0x313ce567");
  note(dec);
  // An address without code answers eth_call with a bare "0x"; the length test keeps that from
  // being read as zero decimals.
  const std::optional<std::string> dec_digits =
      dec && dec->is_string() && dec->get_ref<const std::string&>().size() >= 3
          ? hex_word_digits(dec->get_ref<const std::string&>())
          : std::nullopt;
  if (dec_digits) {
    // Any value above 18, to the word's last bit, reads as 18.
    unsigned d = 0;
    // Saturates at 99, so that even a 78-digit value cannot overflow: 256 runs 2, 25, 99 and then
    // reads as 18.
    for (char c : *dec_digits) d = std::min(99u, d * 10 + unsigned(c - '0'));
    uint8_t decimals = d > 18 ? 18 : uint8_t(d);
    auto sym = token_call(lower, "0x95d89b41");
    note(sym);
    std::optional<std::string> symbol = sym ? read_symbol_answer(*sym) : std::nullopt;
    // Zero decimals count only along with a symbol, since a contract that answers unknown calls
    // with zeros would otherwise pass for a token. Nonzero decimals are enough on their own and
    // leave the symbol empty.
    if (symbol) result = TokenMeta{decimals, *symbol};
    else if (d != 0) result = TokenMeta{decimals, ""};
  }
  std::lock_guard lk(cache.mu);
  // Metadata and a failure time can stand together, for instance when the decimals were read but
  // the symbol call failed. Such a partial result is served until the cool-down ends and is then
  // asked again.
  cache.map.insert_or_assign(key, MetaEntry{result, failed ? std::optional(core::mono_millis()) : std::nullopt});
  return result;
}

// Scales by the decimals when they are known: 1000000 at 6 decimals is 1 USDG. Without metadata a
// nonzero word is shown as its whole integer, since a guessed scale could be wrong by many powers
// of ten.
std::string token_amount_text(std::string_view data, std::string_view token, bool usdg,
                              const std::optional<TokenMeta>& meta) {
  std::string_view t = core::trim_space(data);
  // Every bit of the word counts; what is not one word of hex is shown as the node wrote it.
  const std::optional<std::string> digits = hex_word_digits(data);
  if (!digits) return std::string(t);
  if (usdg || scan_usdg(token)) return digits_amount_text(*digits, 6, "USDG");
  if (meta) return digits_amount_text(*digits, meta->decimals, meta->symbol);
  if (*digits != "0") return *digits;
  if (t.empty() || t == "0x" || t == "0x0") return "0";
  return std::string(t);
}

// Only a 42-character token leads to token_meta, and so perhaps to node requests. An empty or
// odd-length token gives the unscaled number at no such cost.
std::string word_amount_text(std::string_view word, std::string_view token) {
  std::string lower = core::ascii_lower(token);
  if (lower.empty()) return token_amount_text(word, "", false, std::nullopt);
  if (lower.size() == 42) return token_amount_text(word, lower, scan_usdg(lower), token_meta(lower));
  return token_amount_text(word, lower, false, std::nullopt);
}

std::string known_label(std::string_view address) {
  // The zero address must remain the last row, because the testnet branch below finds it by
  // position.
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {liq::kUsdg, "USDG"},
      {liq::kWeth, "WETH"},
      {liq::kUsde, "USDe"},
      {"0x1f7d7550B1b028f7571E69A784071F0205FD2EfA", "Uniswap V3 Factory"},
      {"0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f", "Uniswap V2 Factory"},
      {"0xE51960f1B45f1C9FB6D166E6a884F866fC70433B", "Sushi V3 Factory"},
      {"0x8366a39CC670B4001A1121B8F6A443A643e40951", "Uniswap v4 PoolManager"},
      {"0x58daec3116aae6D93017bAAea7749052E8a04fA7", "Uniswap v4 PositionManager"},
      {"0x000000000022D473030F116dDEE9F6B43aC78BA3", "Permit2"},
      {"0x0000000071727De22E5E9d8BAf0edAc6f37da032", "EntryPoint v0.7"},
      {"0x4337084D9E255Ff0702461CF8895CE9E3b5Ff108", "EntryPoint v0.8"},
      {"0x0000000000000000000000000000000000000000", "native"},
  };
  std::string_view t = core::trim_space(address);
  if (t.empty()) return "";
  // The contracts above and the liquidity data are the mainnet's: on the testnet the same
  // address is some other contract, or none.
  if (!scan_on_mainnet()) return core::ascii_iequal(t, kKnown[std::size(kKnown) - 1].first) ? "native" : "";
  if (t.size() == 42)
    for (auto [a, label] : kKnown)
      if (core::ascii_iequal(t, a)) return std::string(label);
  // The liquidity data comes second, so the fixed names above win for an address found in both. An
  // empty result means that no name is known.
  if (auto row = liq::find_liq_token(t); row && row->is_object()) {
    auto it = row->find("symbol");
    if (it != row->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return "";
}

}  // namespace ombrix::rhc::scan
