/*
 * Polls a chain's node for its latest block and up to eleven before it, keeps the result as one
 * JSON snapshot per chain, and answers head, gas and block requests. A poll collects the node's
 * figures, passes them through gas_view, which adds the gas levels and, on the mainnet, index and
 * liquidity statistics, and then stores the whole. On the mainnet a background loop polls and
 * requests only read the slot; on the testnet the request itself polls, with a short reuse window.
 * The chain is a per-thread setting, so these calls must run inside the right ScanChainScope.
 */
#include "rhc/scan/head.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/session_loop.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/poller.h"
#include "rhc/index/read.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"
#include "rhc/scan/tx.h"

namespace ombrix::rhc::scan {

namespace {



// mu guards both fields. An empty stored_ms means nothing was stored since the start or the last
// reset, whatever value holds.
struct HeadSlot {
  std::mutex mu;
  std::optional<uint64_t> stored_ms;
  json value;
};
// One snapshot per chain: the mainnet's kept by "scan-head", the testnet's taken by the requests
// that ask for it.
HeadSlot& head_slot() {
  // Neither slot is ever freed, so a poll still running while the process exits does not lock a
  // destroyed mutex.
  static auto* main = new HeadSlot;
  static auto* test = new HeadSlot;
  return scan_on_mainnet() ? *main : *test;
}

// Fresh: no head snapshot, the poll not started.
core::SessionLoop g_head_loop("scan-head", "scan-head", [] {
  for (uint64_t chain : {kScanMainnet, kScanTestnet}) {
    // The scope makes head_slot() pick this chain's slot; without it both turns would clear the
    // calling thread's chain.
    ScanChainScope scope(chain);
    auto& s = head_slot();
    std::lock_guard lk(s.mu);
    s.stored_ms.reset();
    s.value = nullptr;
  }
});

// The L1 rule: null for absent, null, "" or "0x" (any case); hex_u64 otherwise.
json l1_of(const json& block) {
  const json* v = index::member(block, "l1BlockNumber");
  if (!v || v->is_null()) return nullptr;
  if (v->is_string()) {
    const auto& t = v->get_ref<const std::string&>();
    if (t.empty() || (t.size() == 2 && core::ascii_iequal(t, "0x"))) return nullptr;
  }
  return hex_u64(*v);
}

// Only the array's length counts, so a block fetched with hashes and one fetched with whole
// transactions give the same number.
size_t tx_count(const json& block) {
  const json& t = index::field(block, "transactions");
  return t.is_array() ? t.size() : 0;
}

// A JSON null counts as missing too and gives the fallback.
double number_or(const json& v, double fallback) { return v.is_number() ? v.get<double>() : fallback; }

// The fields that good, failed and loading snapshots share, taken from the calling thread's chain.
json base_form() {
  json o = json::object();
  o["chain"] = scan_chain_name();
  o["chain_id"] = scan_chain();
  o["rpc"] = rpc_shown();
  o["now"] = core::unix_secs();
  return o;
}

// Carries the last good block data into a failed snapshot, marked "stale". It must run before the
// failure is stored, because it reads the slot that the store overwrites. A stale form holds
// "block" itself, so the data survives a run of failures; a failure with nothing before it has
// only the error.
json failure_form(const std::string& error) {
  json o = base_form();
  o["ok"] = false;
  o["error"] = error;
  auto old = read_scan_head();
  if (old && old->is_object() && old->contains("block")) {
    o["stale"] = true;
    for (const char* k : {"block", "hash", "ts", "gwei", "blocks", "transactions", "load", "gas_used", "gas_limit",
                          "miner", "l1", "spark", "index", "txs", "base_fee", "gas"})
      if (auto it = old->find(k); it != old->end()) o[k] = *it;
  }
  return o;
}

}  // namespace

// Stricter than a plain hex read, so that a malformed answer is not taken for block 0: "0x1a"
// gives 26, while "0x", "1a" and a JSON number give nothing.
std::optional<uint64_t> head_quantity(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  if (!s.starts_with("0x")) return std::nullopt;
  s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    // Above UINT64_MAX >> 4 the top four bits are in use and the next multiplication by 16 would
    // lose them. Leading zeros cost nothing, since n stays 0.
    if (d < 0 || n > (UINT64_MAX >> 4)) return std::nullopt;
    n = n * 16 + uint64_t(d);
  }
  return n;
}

// Builds one entry of the snapshot's "blocks"; gas_view later reads "load", "gas_used" and
// "base_fee_n" back from it. "full" is only copied into the row and changes nothing else here.
json block_row(const json& block, bool full) {
  json r = json::object();
  r["number"] = hex_u64(index::field(block, "number"));
  r["hash"] = index::text_or(block, "hash");
  r["ts"] = hex_u64(index::field(block, "timestamp"));
  r["txs"] = tx_count(block);
  const uint64_t used = hex_u64(index::field(block, "gasUsed"));
  uint64_t limit = hex_u64(index::field(block, "gasLimit"));
  // A missing or zero limit would make the load 0/0 or infinite; with 1 it stays between 0 and 1.
  if (limit == 0) limit = 1;
  r["gas_used"] = used;
  r["gas_limit"] = limit;
  r["l1"] = l1_of(block);
  r["miner"] = index::text_or(block, "miner");
  r["base_fee"] = gwei_text(index::field(block, "baseFeePerGas"));
  // The same fee as a number in gwei, for arithmetic, beside the text for display: 100000000 wei
  // gives 0.1.
  r["base_fee_n"] = core::finite_or_null(static_cast<double>(hex_u128(index::field(block, "baseFeePerGas"))) / 1e9);
  r["load"] = core::finite_or_null(std::min(1.0, double(used) / double(limit)));
  r["full"] = full;
  return r;
}

void store_scan_head(json snapshot) {
  auto& s = head_slot();
  std::lock_guard lk(s.mu);
  s.value = std::move(snapshot);
  // The age counts from the store, not from the start of the poll, on the monotonic clock that
  // poll_scan_head compares with.
  s.stored_ms = core::mono_millis();
}

// Copies the snapshot under the lock, at any age and failed ones included; the caller must look at
// "ok".
std::optional<json> read_scan_head() {
  auto& s = head_slot();
  std::lock_guard lk(s.mu);
  if (!s.stored_ms) return std::nullopt;
  return s.value;
}

json poll_scan_head() {
  {
    // The lock ends with this block. The failure path and the final store take the same
    // non-recursive mutex, and readers should not wait for the node calls below.
    auto& s = head_slot();
    std::lock_guard lk(s.mu);
    if (s.stored_ms) {
      const json& ok = index::field(s.value, "ok");
      // A good snapshot is reused for 1600 ms and a failed one for 800, so after 1000 ms only the
      // failed one is polled again. Both are shorter than the loop's 4 s pause, so its next turn
      // does not just get its own last result back.
      uint64_t limit = ok.is_boolean() && ok.get<bool>() ? 1600 : 800;
      if (core::mono_millis() - *s.stored_ms < limit) return s.value;
    }
  }
  // Failures are stored as well, so requests within the reuse window get the same error instead of
  // asking the node again.
  auto fail = [](const std::string& e) {
    json f = failure_form(e);
    store_scan_head(f);
    return f;
  };
  auto number = scan_rpc("eth_blockNumber", json::array());
  if (!number) return fail(number.error());
  auto head_n = head_quantity(*number);
  if (!head_n) return fail("decode");
  const uint64_t head = *head_n;
  auto price = scan_rpc("eth_gasPrice", json::array());
  if (!price) return fail(price.error());
  // Asked by the number just read rather than as "latest", so the head and the earlier blocks
  // below form one series even if a new block arrives meanwhile.
  auto block = scan_rpc("eth_getBlockByNumber", json::array({core::u128_to_hex(head), false}));
  if (!block) return fail(block.error());
  std::vector<json> batch;
  // The j <= head test keeps head - j from wrapping near the chain's start: head 3 asks for blocks
  // 2, 1 and 0.
  for (uint64_t j = 1; j <= 11 && j <= head; ++j) {
    json req = json::object();
    req["jsonrpc"] = "2.0";
    req["id"] = j;
    req["method"] = "eth_getBlockByNumber";
    req["params"] = json::array({core::u128_to_hex(head - j), false});
    batch.push_back(std::move(req));
  }
  auto earlier = scan_rpc_batch(batch);
  json rows = json::array();
  // The head's row must come first, because gas_view takes the first spark value as the head's.
  rows.push_back(block_row(*block, true));
  for (const auto& b : earlier)
    if (!b.is_null()) rows.push_back(block_row(b, false));

  json s = base_form();
  s["ok"] = true;
  s["block"] = head;
  s["hash"] = index::text_or(*block, "hash");
  s["miner"] = index::text_or(*block, "miner");
  s["ts"] = hex_u64(index::field(*block, "timestamp"));
  s["txs"] = tx_count(*block);
  const uint64_t used = hex_u64(index::field(*block, "gasUsed"));
  uint64_t limit = hex_u64(index::field(*block, "gasLimit"));
  if (limit == 0) limit = 1;
  s["gas_used"] = used;
  s["gas_limit"] = limit;
  s["load"] = core::finite_or_null(std::min(1.0, double(used) / double(limit)));
  s["gwei"] = gwei_text(*price);
  s["gwei_n"] = core::finite_or_null(static_cast<double>(hex_u128(*price)) / 1e9);
  s["base_fee"] = gwei_text(index::field(*block, "baseFeePerGas"));
  s["base_fee_n"] = core::finite_or_null(static_cast<double>(hex_u128(index::field(*block, "baseFeePerGas"))) / 1e9);
  s["l1"] = l1_of(*block);
  s["blocks"] = std::move(rows);
  s["transactions"] = block_tx_rows(*block, head, 0, 32);
  s["tx_source"] = "rpc";
  s["block_source"] = "rpc";
  s["source"] = "rpc";
  // Runs after the fields above are set, since it reads "blocks", "load", "gwei_n", "base_fee_n"
  // and "now" from them. Storing afterwards means readers never see a snapshot without its gas
  // part.
  s = gas_view(std::move(s));
  store_scan_head(s);
  return s;
}

// The loop's thread opens no chain scope, so it polls the thread default, the mainnet.
void start_scan_head() {
  index::start_scan_index();
  g_head_loop.start([](uint64_t session) {
    while (g_head_loop.live(session)) {
      (void)poll_scan_head();
      // The pause follows the poll, so the real period is 4 s plus the poll's own time, and a
      // retired session is noticed only after the pause.
      std::this_thread::sleep_for(std::chrono::seconds(4));
    }
  });
}

// A mainnet request never waits for the node here: it gets what the loop last stored, or "loading"
// before the first store. The testnet has no loop, so its request polls.
json head_answer() {
  if (!scan_on_mainnet()) return poll_scan_head();
  if (auto s = read_scan_head()) return *s;
  json o = base_form();
  o["ok"] = false;
  o["loading"] = true;
  return o;
}

// A stale snapshot still carries the last good "gas", so the waiting answer appears only when no
// block was ever read in this session.
json gas_answer() {
  json h = head_answer();
  if (h.is_object())
    if (auto it = h.find("gas"); it != h.end()) return *it;
  json o = json::object();
  o["ok"] = false;
  o["loading"] = true;
  o["error"] = "rpc wait";
  return o;
}

// Gives a page and a failure the same shape, with "ok" true in both; "index" tells them apart. The
// error's own text is dropped for "index wait", and callers may then replace the rows and the
// source.
json index_list_answer(std::string_view key, const std::expected<index::IndexPage, std::string>& page) {
  json o = json::object();
  o["ok"] = true;
  o["now"] = core::unix_secs();
  if (page) {
    o["index"] = true;
    o["source"] = "index";
    o[std::string(key)] = page->rows;
    o["next"] = page->next ? *page->next : json(nullptr);
  } else {
    o["index"] = false;
    o["source"] = "rpc";
    o[std::string(key)] = json::array();
    o["next"] = nullptr;
    o["error"] = "index wait";
  }
  return o;
}

json gas_history_rows(const json& rows) {
  json out = json::array();
  if (!rows.is_array()) return out;
  for (const auto& r : rows) {
    // Only the keys' presence is tested, so a null load or fee is passed on as null.
    if (!r.is_object() || !r.contains("number") || !r.contains("load") || !r.contains("base_fee_n")) continue;
    json e = json::object();
    e["n"] = r["number"];
    e["load"] = r["load"];
    e["base"] = r["base_fee_n"];
    out.push_back(std::move(e));
  }
  return out;
}

json gas_view(json s) {
  std::vector<double> loads, used;
  // This refers into s, so it is read for the last time, for "history", before s gains its new
  // keys.
  const json& blocks = index::field(s, "blocks");
  if (blocks.is_array())
    for (const auto& b : blocks) {
      if (!b.is_object()) continue;
      if (const json& l = index::field(b, "load"); l.is_number()) loads.push_back(l.get<double>());
      // Negative integers are left out because reading them as unsigned would wrap to huge values
      // and flatten the scale below.
      if (const json& g = index::field(b, "gas_used"); g.is_number_unsigned() || (g.is_number_integer() && g.get<int64_t>() >= 0))
        used.push_back(double(g.get<uint64_t>()));
    }
  double top = 0;
  for (double u : used) top = std::max(top, u);
  if (top == 0) top = 1;
  json spark = json::array();
  bool any_load = false;
  // One block at 1% load or more makes the spark show the loads. Below that the bars would be
  // invisible, so they are scaled to the largest gas use: 2 and 4 million gas under a limit of
  // 1000 million have loads 0.002 and 0.004 and become 0.5 and 1.
  for (double l : loads) any_load = any_load || l >= 0.01;
  if (any_load) {
    for (double l : loads) spark.push_back(core::finite_or_null(l));
  } else {
    for (double u : used) spark.push_back(core::finite_or_null(std::min(1.0, u / top)));
  }
  const double load = number_or(index::field(s, "load"), 0);
  // On a quiet chain this is the head's share of the busiest recent block, not of the limit, so
  // the heat can read "hot" at a tiny load.
  const double relative = !spark.empty() && spark[0].is_number() ? spark[0].get<double>() : load;
  const double base = number_or(index::field(s, "base_fee_n"), 0);
  const double price = number_or(index::field(s, "gwei_n"), base);
  // With base 0.1 and price 0.12, slow is 0.1, avg 0.12 and fast 0.15. With price 0.08, 1.25 times
  // avg is only 0.1, so the floor of 1.125 times base lifts fast to 0.1125. A zero base makes slow
  // 0.9 of the price.
  const double slow = base > 0 ? base : 0.9 * price;
  const double avg = price > 0 ? price : base;
  const double fast = std::max(1.25 * avg, 1.125 * base);
  json g = json::object();
  g["ok"] = true;
  g["block"] = index::field(s, "block");
  g["load"] = core::finite_or_null(load);
  g["relative"] = core::finite_or_null(relative);
  g["gas_used"] = index::field(s, "gas_used");
  g["base"] = core::finite_or_null(base);
  g["price"] = core::finite_or_null(price);
  g["slow"] = core::finite_or_null(slow);
  g["avg"] = core::finite_or_null(avg);
  g["fast"] = core::finite_or_null(fast);
  g["heat"] = relative >= 0.85 ? "hot" : relative >= 0.55 ? "warm" : "cool";
  g["gwei"] = index::field(s, "gwei");
  g["base_fee"] = index::field(s, "base_fee");
  g["spark"] = spark;
  g["history"] = gas_history_rows(blocks);
  g["now"] = index::field(s, "now");
  s["spark"] = std::move(spark);
  s["gas"] = std::move(g);
  for (const char* k : {"tx_source", "block_source", "source"})
    if (!s.contains(k)) s[k] = "rpc";
  if (!scan_on_mainnet()) {
    // The outside explorer and the liquidity data cover the mainnet: the testnet has neither.
    s["index"] = json{{"ok", false}, {"none", true}};
    s["no_index"] = true;
    return s;
  }
  auto stats = index::read_index_stats();
  s["index"] = stats ? *stats : json{{"ok", false}};
  if (auto p = eth_usd_price()) s["eth_usd"] = *p;
  liq::start_rhc_liq();
  if (auto l = liq::read_liq_stats()) {
    s["liq"] = *l;
  } else {
    // Zero totals keep the fields numeric for the page, while "loading" says they are not real
    // figures yet.
    json o = json::object();
    o["ok"] = false;
    o["loading"] = true;
    o["tvl_usd"] = 0.0;
    o["vol24_usd"] = 0.0;
    o["pools"] = 0;
    o["tokens"] = 0;
    s["liq"] = std::move(o);
  }
  return s;
}

// Reads one block by number or hash and returns one page of 50 of its transactions. The block must
// be found; a failure to learn the head does not fail the view.
std::expected<json, std::string> block_view(std::string_view id, uint64_t page) {
  SearchQuery q = classify_query(id);
  std::expected<json, std::string> got;
  auto by_number = [](uint64_t n) { return scan_rpc("eth_getBlockByNumber", json::array({core::u128_to_hex(n), true})); };
  if (q.kind == SearchQuery::Kind::Block) {
    got = by_number(q.block);
  } else if (q.kind == SearchQuery::Kind::Hash) {
    got = scan_rpc("eth_getBlockByHash", json::array({q.text, true}));
  } else {
    bool digits = !id.empty();
    for (char c : id) digits = digits && c >= '0' && c <= '9';
    // Text the classifier did not place: digits must fit a block number, an empty id is refused,
    // and anything else goes to the node as a hash.
    if (digits || id.empty()) {
      auto n = index::decimal_u64(id);
      if (!n || id.starts_with('+')) return std::unexpected("bad block");
      got = by_number(*n);
    } else {
      got = scan_rpc("eth_getBlockByHash", json::array({std::string(id), true}));
    }
  }
  if (!got) return std::unexpected(got.error());
  if (!got->is_object()) return std::unexpected("block not found");
  const json& b = *got;
  const uint64_t number = hex_u64(index::field(b, "number"));
  const uint64_t used = hex_u64(index::field(b, "gasUsed"));
  uint64_t limit = hex_u64(index::field(b, "gasLimit"));
  if (limit == 0) limit = 1;
  const uint64_t count = tx_count(b);
  if (page == 0) page = 1;
  // Pages count from 1, so page 3 skips 100. A page too large to multiply skips everything instead
  // of wrapping round to an early one.
  const uint64_t skip = page - 1 > UINT64_MAX / 50 ? UINT64_MAX : (page - 1) * 50;
  // Falls back in steps: the node's answer, then the mainnet snapshot, then this block's own
  // number, which makes it count as the latest.
  uint64_t head = number;
  auto h = scan_rpc("eth_blockNumber", json::array());
  std::optional<uint64_t> hq = h ? head_quantity(*h) : std::nullopt;
  if (hq) {
    head = *hq;
  } else if (auto snap = scan_on_mainnet() ? read_scan_head() : std::nullopt) {
    const json& hb = index::field(*snap, "block");
    if (hb.is_number_unsigned()) head = hb.get<uint64_t>();
  }
  json o = json::object();
  o["ok"] = true;
  o["number"] = number;
  o["hash"] = index::text_or(b, "hash");
  o["parent"] = index::text_or(b, "parentHash");
  o["miner"] = index::text_or(b, "miner");
  o["ts"] = hex_u64(index::field(b, "timestamp"));
  o["gas_used"] = used;
  o["gas_limit"] = limit;
  o["load"] = core::finite_or_null(std::min(1.0, double(used) / double(limit)));
  o["base_fee"] = gwei_text(index::field(b, "baseFeePerGas"));
  o["l1"] = l1_of(b);
  o["size"] = hex_u64(index::field(b, "size"));
  o["extra"] = index::text_or(b, "extraData");
  o["state_root"] = index::text_or(b, "stateRoot");
  o["tx_root"] = index::text_or(b, "transactionsRoot");
  o["receipts_root"] = index::text_or(b, "receiptsRoot");
  o["txs"] = block_tx_rows(b, number, skip, 50);
  o["tx_count"] = count;
  o["page"] = page;
  // Rounds up with at least one page: 0 and 50 transactions give 1, 51 give 2.
  o["pages"] = (std::max<uint64_t>(count, 1) + 49) / 50;
  o["head"] = head;
  // Not a plain equality, because a head taken from the snapshot can be older than the block
  // shown.
  o["latest"] = number >= head;
  o["now"] = core::unix_secs();
  return o;
}

}  // namespace ombrix::rhc::scan
