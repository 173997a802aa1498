/*
 * Turns one page request, a path and a query, into compact JSON text. scan_api has scan_request
 * split it into a kind and parameters, then scan_dispatch fixes the chain and hands over to the
 * view for that kind; errors come back as text and are wrapped at the end. The chain lives in a
 * thread-local variable set by ScanChainScope and read by the views and node calls, so a new
 * thread starts on the mainnet. The rest is node calls and exact conversions between hex, decimal
 * and amount text.
 */
#include "rhc/scan/mod.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "core/digest.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/query.h"
#include "core/text.h"
#include "core/url.h"
#include "rhc/rpc.h"
#include "rhc/liq/snapshot.h"
#include "rhc/index/fetch.h"
#include "rhc/index/read.h"
#include "rhc/index/poller.h"
#include "rhc/scan/addr.h"
#include "rhc/scan/device.h"
#include "rhc/scan/head.h"
#include "rhc/scan/search.h"
#include "rhc/scan/token.h"
#include "rhc/scan/tx.h"

namespace ombrix::rhc::scan {

namespace {

// The pair is added as it stands, so its value must already be percent-encoded.
void append_pair(std::string& query, std::string_view pair) {
  if (!query.empty()) query += '&';
  query += pair;
}

// Where a bare path value goes, by kind; empty for the kinds that drop it.
std::string_view value_key(std::string_view kind) {
  if (kind == "tx") return "h";
  if (kind == "addr" || kind == "token" || kind == "holders" || kind == "sends") return "a";
  if (kind == "search" || kind == "suggest") return "q";
  for (std::string_view k : {"txs", "gas", "liq", "head", "blocks", "tokens", "net"})
    if (kind == k) return "";
  // Kinds not named above, "block" among them, take the value as "id".
  return "id";
}

bool key_word(std::string_view s) {
  // The shortest word has 3 letters and the longest 7, so other lengths need no comparison.
  if (s.size() < 3 || s.size() > 7) return false;
  for (std::string_view w : {"tab", "page", "cursor", "holders", "chain"})
    if (core::ascii_iequal(s, w)) return true;
  return false;
}

// "page": an unsigned decimal (one optional "+") fitting 64 bits; 1 otherwise.
uint64_t page_number(const std::optional<std::string>& text) {
  if (!text) return 1;
  std::string_view s = *text;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 1;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 1;
    uint64_t d = uint64_t(c - '0');
    // Tests before multiplying that v * 10 + d still fits; a number too large gives page 1, not a
    // wrapped one. Page 0 does pass, and block_view raises it to 1.
    if (v > (UINT64_MAX - d) / 10) return 1;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// Accepts parameters as path segments as well as in the query: "/block/123/page/2" becomes kind
// "block" with the query "page=2&id=123". Pairs already in the query win over those from the path.
ScanRequest scan_request(std::string_view path, std::string_view query) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string_view proper = path, path_query;
  if (size_t q = path.find('?'); q != std::string_view::npos) {
    proper = path.substr(0, q);
    path_query = path.substr(q + 1);
  }
  std::vector<std::string> segments;
  for (size_t start = 0; start <= proper.size();) {
    size_t slash = proper.find('/', start);
    std::string_view piece = proper.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Decoded only after the split, so an encoded slash stays inside its segment.
    if (!piece.empty()) segments.push_back(core::query_decode(piece));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  ScanRequest r;
  if (!segments.empty()) r.kind = segments[0];
  r.query = std::string(path_query);
  if (!query.empty()) append_pair(r.query, query);
  std::optional<std::string> id;
  for (size_t i = 1; i < segments.size(); ++i) {
    const std::string& s = segments[i];
    // A literal question mark was cut off above, so one found here came from decoding; its text
    // joins the query.
    if (s.starts_with('?')) {
      if (s.size() > 1) append_pair(r.query, std::string_view(s).substr(1));
    } else if (key_word(s) && i + 1 < segments.size()) {
      std::string key = core::ascii_lower(s);
      if (!query_param(r.query, key)) append_pair(r.query, key + "=" + percent_encode(segments[i + 1]));
      ++i;
    } else if (!id) {
      // Only the first plain segment is kept; later ones are dropped.
      id = s;
    }
  }
  if (id) {
    std::string_view key = value_key(r.kind);
    if (!key.empty() && !query_param(r.query, key)) append_pair(r.query, std::string(key) + "=" + percent_encode(*id));
  }
  return r;
}

namespace {

// The chain the request being answered on this thread reads (mainnet unless it names the testnet).
thread_local uint64_t t_chain = kScanMainnet;


// Every view reads the chain asked for, from that chain's node; only the liquidity data is the
// mainnet's alone.
bool node_view(std::string_view kind) { return kind != "liq"; }

std::expected<json, std::string> dispatch_on_chain(std::string_view kind, std::string_view query);

}  // namespace

// Remembers the chain in force before, so scopes can nest; a scope must end on the thread that
// opened it.
ScanChainScope::ScanChainScope(uint64_t chain) : saved_(t_chain) { t_chain = chain; }
ScanChainScope::~ScanChainScope() { t_chain = saved_; }

// False for every address on the testnet, since the check knows only the mainnet's contract.
bool scan_usdg(std::string_view address) { return scan_on_mainnet() && index::is_usdg_address(address); }

uint64_t scan_chain() { return t_chain; }
bool scan_on_mainnet() { return t_chain == kScanMainnet; }

std::string scan_chain_name() {
  return scan_on_mainnet() ? "Robinhood Chain" : "Robinhood Chain Testnet";
}

// Chooses the chain for the whole request. The id must match as text, so "chain=" with an empty
// value or a leading zero is refused, while no "chain" at all means the mainnet.
std::expected<json, std::string> scan_dispatch(std::string_view kind, std::string_view query) {
  uint64_t chain = kScanMainnet;
  if (auto c = query_param(query, "chain"); c && *c != std::to_string(kScanMainnet)) {
    if (*c != std::to_string(kScanTestnet)) return std::unexpected("unknown chain");
    if (!node_view(kind)) return std::unexpected("mainnet only");
    chain = kScanTestnet;
  }
  // Must stay alive until the view returns, because the views ask for the chain again at each node
  // call.
  ScanChainScope scope(chain);
  return dispatch_on_chain(kind, query);
}

namespace {

std::expected<json, std::string> dispatch_on_chain(std::string_view kind, std::string_view query) {
  if (kind == "head") {
    // Only the mainnet has a background loop; on the testnet head_answer polls by itself.
    if (scan_on_mainnet()) start_scan_head();
    return head_answer();
  }
  if (kind == "gas") {
    if (scan_on_mainnet()) start_scan_head();
    return gas_answer();
  }
  if (kind == "liq") {
    liq::start_rhc_liq();
    return liq::liq_api();
  }
  if (kind == "block") {
    auto id = query_param(query, "id");
    if (!id) return std::unexpected("missing id");
    return block_view(*id, page_number(query_param(query, "page")));
  }
  if (kind == "tx") {
    auto h = query_param(query, "h");
    if (!h) return std::unexpected("missing hash");
    return tx_view(*h);
  }
  if (kind == "addr" || kind == "token" || kind == "holders" || kind == "sends") {
    auto a = query_param(query, "a");
    if (!a) return std::unexpected("missing address");
    // Only an address reaches the index paths and the cache keys.
    SearchQuery q = classify_query(*a);
    if (q.kind != SearchQuery::Kind::Addr) return std::unexpected("bad address");
    const auto cursor = query_param(query, "cursor");
    // The result points into the string passed in. A temporary lasts until the end of the call it
    // is used in, but cursor and holders serve several calls and are therefore named variables.
    auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
      if (!s) return std::nullopt;
      return std::string_view(*s);
    };
    if (kind == "addr") return addr_view(q.text, view(query_param(query, "tab")), view(cursor));
    if (kind == "sends") return json{{"ok", true}, {"sends", own_sends(q.text)}};
    // Without an index on the testnet, these views turn to the node here, before any index work is
    // started.
    if (!scan_on_mainnet()) return kind == "holders" ? node_holders_answer() : node_token_view(q.text);
    index::start_scan_index();
    if (kind == "holders") {
      // For "holders" the request's cursor goes in the holders place, the third argument; for
      // "token" that place takes the separate "holders" parameter and the cursor moves to the
      // second.
      index::start_scan_token(q.text, std::nullopt, view(cursor));
      return holders_answer(q.text, view(cursor));
    }
    const auto holders = query_param(query, "holders");
    index::start_scan_token(q.text, view(cursor), view(holders));
    return token_view(q.text, view(cursor), view(holders));
  }
  // The network the wallet is on: where the page starts.
  if (kind == "net") return json{{"ok", true}, {"chain_id", wallet_chain()}};
  if (kind == "txs" || kind == "blocks") return recent_list_answer(kind, query);
  if (kind == "tokens") return tokens_list_answer(query);
  if (kind == "search") return search_answer(query_param(query, "q").value_or(""));
  if (kind == "suggest") return suggest_answer(query_param(query, "q").value_or(""));
  return std::unexpected("unknown");
}

const RpcClient& scan_client() {
  if (scan_on_mainnet()) return shared_mainnet_client();
  // One client per address the endpoint table gives, as the mainnet's; never destroyed (another
  // thread may hold one).
  static auto* mu = new std::mutex;
  static auto* clients = new std::map<std::string, RpcClient*>;
  const std::string url = core::chain_rpc(kScanTestnet);
  std::lock_guard lk(*mu);
  // A new address leaves a null pointer here, filled on the next line. The lock covers both steps,
  // so two threads cannot each make a client for one address.
  auto& c = (*clients)[url];
  if (!c) c = new RpcClient(rpc_client_new(url, 12));
  return *c;
}

}  // namespace

// The error is the short text of the failure, which scan_api may later replace with a sentence.
std::expected<json, std::string> scan_rpc(const std::string& method, const json& params) {
  auto r = rpc_call(scan_client(), method, params);
  if (!r) return std::unexpected(rpc_error_text(r.error()));
  return std::move(*r);
}

// Tries one batch call and, if that fails as a whole, sends the requests one by one in order. In
// that case a failed request leaves a null in its place, so results still line up with requests;
// no error is reported, and callers must check for null.
std::vector<json> scan_rpc_batch(const std::vector<json>& requests) {
  if (requests.empty()) return {};
  if (auto r = rpc_batch(scan_client(), requests)) return std::move(*r);
  std::vector<json> out;
  out.reserve(requests.size());
  for (const auto& req : requests) {
    std::string method;
    json params = json::array();
    if (req.is_object()) {
      if (auto it = req.find("method"); it != req.end() && it->is_string()) method = it->get<std::string>();
      if (auto it = req.find("params"); it != req.end()) params = *it;
    }
    auto one = scan_rpc(method, params);
    out.push_back(one ? std::move(*one) : json(nullptr));
  }
  return out;
}

namespace {
// Removes repeated prefixes too, so "0x0x1" gives "1".
std::string_view drop_prefixes(std::string_view s) {
  while (s.starts_with("0x")) s.remove_prefix(2);
  while (s.starts_with("0X")) s.remove_prefix(2);
  return s;
}
}  // namespace

// Takes the last 40 digits, the 20 address bytes at the end of a 64-digit word. Shorter text is
// kept without padding, and the digits are not checked.
std::string word_address(std::string_view word) {
  std::string_view s = drop_prefixes(word);
  if (s.size() >= 40) s = s.substr(s.size() - 40);
  return "0x" + core::ascii_lower(s);
}

// Reads the low 128 bits: beyond 32 digits the leading ones are dropped without notice. Empty text
// and any non-hex character give 0, so use hex_word_digits where the full width or an error
// matters.
core::u128 hex_text_u128(std::string_view text) {
  std::string_view s = drop_prefixes(core::trim_space(text));
  if (s.empty()) return 0;
  if (s.size() > 32) s = s.substr(s.size() - 32);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 0;
  core::u128 v = 0;
  for (char c : s) {
    int d = core::hex_digit_value(c);
    if (d < 0) return 0;
    v = v * 16 + core::u128(d);
  }
  return v;
}

// Converts up to 256 bits of hex to decimal text, which no built-in integer could hold. Leading
// zeros do not count towards the 64 digits; a wider value or a bad character gives nothing, and
// empty text gives "0".
std::optional<std::string> hex_word_digits(std::string_view text) {
  std::string_view s = drop_prefixes(core::trim_space(text));
  if (s.starts_with('+')) s.remove_prefix(1);
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  if (s.empty()) return "0";
  if (s.size() > 64) return std::nullopt;
  // Little-endian limbs of nine decimal digits each.
  std::vector<uint32_t> limbs{0};
  // Each hex digit multiplies the whole number by 16 and adds itself: "ff" goes from 15 to 15 * 16
  // + 15 = 255. A limb's product needs more than 32 bits, hence the 64-bit step, and the carry
  // stays below 16, so one new limb is enough.
  for (char c : s) {
    int d = core::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    uint64_t carry = uint64_t(d);
    for (auto& limb : limbs) {
      uint64_t v = uint64_t(limb) * 16 + carry;
      limb = uint32_t(v % 1000000000u);
      carry = v / 1000000000u;
    }
    if (carry) limbs.push_back(uint32_t(carry));
  }
  std::string out = std::to_string(limbs.back());
  // Every limb below the top one is padded to nine digits: limbs 5 and 1 mean 1000000005, not 15.
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    out += std::string(9 - part.size(), '0') + part;
  }
  return out;
}

std::optional<core::u128> digits_u128(std::string_view digits) { return core::u128_from_string(digits); }

// Places the decimal point by text alone, so no precision is lost: "1234567890" with 6 decimals
// and no unit gives "1,234.56789". The digits are expected to be plain decimal and are not
// checked.
std::string digits_amount_text(std::string_view digits, unsigned decimals, std::string_view unit) {
  auto with_unit = [&](std::string t) { return unit.empty() ? t : t + " " + std::string(unit); };
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (digits.empty() || digits == "0") return with_unit("0");
  // Pads small values so that a whole digit remains: "5" with 6 decimals becomes "0000005", which
  // splits into "0" and "000005".
  std::string padded = digits.size() <= decimals ? std::string(decimals + 1 - digits.size(), '0') + std::string(digits)
                                                 : std::string(digits);
  std::string whole = padded.substr(0, padded.size() - decimals);
  std::string frac = padded.substr(padded.size() - decimals);
  std::string out;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three, except at the
    // start.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  auto cut = frac.find_last_not_of('0');
  frac = cut == std::string::npos ? "" : frac.substr(0, cut + 1);
  if (frac.empty()) return with_unit(out);
  return with_unit(out + "." + frac);
}

std::string amount_text(core::u128 amount, unsigned decimals, std::string_view unit) {
  return digits_amount_text(core::u128_to_string(amount), decimals, unit);
}

// Takes a price in wei as hex text: "0x5f5e100" is 100000000 and gives "0.1 GWEI". Anything that
// cannot be read gives a dash rather than a zero price.
std::string price_gwei_text(const json& v) {
  if (!v.is_string()) return "\u2014";
  auto digits = hex_word_digits(v.get_ref<const std::string&>());
  if (!digits) return "\u2014";
  return digits_amount_text(*digits, 9, "GWEI");
}

// Shows the node by scheme, host and port only; a path or query in its address is left out.
std::string rpc_shown() {
  auto u = core::parse_url(core::chain_rpc(scan_chain()));
  if (!u || !u->host) return "";
  return u->scheme + "://" + *u->host + (u->port ? ":" + std::to_string(*u->port) : "");
}

std::string scan_api(std::string_view path, std::string_view query) {
  ScanRequest r = scan_request(path, query);
  // Every outside call behind one answer shares one request's time, so a node that answers the
  // first call and then stalls holds the page's worker no longer than one call would. What was
  // cut short is asked again: the answer says "loading", and the page repeats its request.
  core::RequestBudget budget(std::chrono::milliseconds(core::limit("limit.scan_ms")));
  auto answer = scan_dispatch(r.kind, r.query);
  // Only a successful object is marked; an error that used up the time keeps its error form.
  if (answer && budget.spent() && answer->is_object()) (*answer)["loading"] = true;
  if (answer) return core::dump_compact(*answer);
  // A bare node code becomes a sentence naming what is down; the code stays beside it.
  json o = json::object();
  // The code is added only when the text was really translated; otherwise both fields would say
  // the same.
  std::string text = node_failure_text(answer.error());
  if (text != answer.error()) o["code"] = answer.error();
  o["error"] = std::move(text);
  o["ok"] = false;
  return core::dump_compact(o);
}

}  // namespace ombrix::rhc::scan
