/*
 * Turns recent pool swaps into dollar volume and trade counts on the snapshot rows. volume_stage
 * measures the block time, converts the time windows to block counts, records the positions of the
 * leading rows in a SwapBook, and reads Swap logs from the oldest block up to the head.
 * add_swap_volume decodes one log at a time and writes to the row the book points at. Sums grow
 * from what a row already holds, so a second run over the same rows would count the swaps twice.
 */
#include "rhc/liq/swaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "core/text.h"
#include "rhc/liq/crawl.h"

namespace ombrix::rhc::liq {

namespace {

// Word k of swap data as a signed amount (two's complement over 128 bits).
double signed_word(std::string_view data, size_t k) {
  auto w = signed_word_at(data, k);
  if (!w) return 0;
  // Two's complement magnitude: a low half of all ones gives ~low + 1 = 1, so the word reads as
  // -1.
  if (w->negative && w->low != 0) return -static_cast<double>(~w->low + 1);
  return static_cast<double>(w->low);
}

double scale_of(const json& side) {
  if (side.is_object()) {
    auto it = side.find("decimals");
    if (it != side.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
      return std::pow(10.0, static_cast<int>(it->get<uint64_t>() & 0xff));
  }
  return 1e18;
}

void add_to(json& row, const char* key, double usd) {
  double sum = num_at(row, key) + usd;
  row[key] = fnum(sum);
}

void bump(json& row, const char* key) { row[key] = count_at(row, key) + 1; }

}  // namespace

std::atomic<bool>& volume_started_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// With the head at 1000000 and 16000 s between the timestamps, m is 8000 and the average 2 s:
// 86400 s become 43200 blocks, while 3600 s give 1800 and are raised to 2000.
uint64_t window_blocks(uint64_t head, uint64_t t0, uint64_t t1, uint64_t span_seconds) {
  if (head <= 1) return 40000;
  if (t1 <= t0) return 40000;
  uint64_t m = std::min<uint64_t>(head - 1, 8000);
  double avg = static_cast<double>(t1 - t0) / static_cast<double>(m);
  if (avg < 0.05) return 120000;
  double n = std::round(static_cast<double>(span_seconds) / avg);
  // Casting a double beyond the 64-bit range is undefined, so such values are caught before the
  // cast.
  uint64_t blocks = n >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(n);
  return std::clamp<uint64_t>(blocks, 2000, 120000);
}

void add_swap_volume(SwapBook& book, const json& log) {
  if (!log.is_object()) return;
  std::string address = text_at(log, "address", "\x01");
  if (address == "\x01") return;
  auto pos = book.position.find(core::ascii_lower(address));
  if (pos == book.position.end()) return;
  json& row = (*book.rows)[pos->second];
  if (!row.is_object()) return;

  uint64_t block = 0;
  {
    const std::string owned = text_at(log, "blockNumber");
    std::string_view s = owned;
    if (s.starts_with("0x")) s.remove_prefix(2);
    // Sixteen hex digits fit 64 bits, so stoull cannot throw here; an unreadable number leaves
    // block at 0.
    bool ok = !s.empty() && s.size() <= 16 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (ok) block = std::stoull(std::string(s), nullptr, 16);
  }
  std::string data_text = text_at(log, "data", "0x");
  std::string_view data = strip_0x(data_text);
  // The conditional yields a copy whose life the reference extends, so base and quote stay valid
  // while the row is written below.
  const json& base = row.contains("base") ? row["base"] : json();
  const json& quote = row.contains("quote") ? row["quote"] : json();
  double db = scale_of(base), dq = scale_of(quote);
  double pb = num_at(base, "price_usd"), pq = num_at(quote, "price_usd");

  double usd;
  bool buy;
  if (text_at(row, "dex").find("v3") != std::string::npos) {
    // A negative amount left the pool, so a0 < 0 means the trader received base. One side alone is
    // priced: a0 = -2 at a base price of 3 counts 6 dollars.
    double a0 = signed_word(data, 0) / db, a1 = signed_word(data, 1) / dq;
    usd = pb > 0 ? std::abs(a0) * pb : std::abs(a1) * pq;
    buy = a0 < 0;
  } else {
    double in0 = std::abs(signed_word(data, 0)) / db;
    double in1 = std::abs(signed_word(data, 1) / dq);
    double out0 = signed_word(data, 2) / db;
    usd = pq * in1 + pb * in0;
    buy = out0 != 0;
  }
  // A swap without a usable price adds neither volume nor a trade count; the negated test also
  // rejects NaN.
  if (!std::isfinite(usd) || !(usd > 0)) return;
  add_to(row, "vol24_usd", usd);
  if (block >= book.start6) add_to(row, "vol6_usd", usd);
  if (block >= book.start1) add_to(row, "vol1_usd", usd);
  bump(row, "txns24");
  bump(row, buy ? "buys24" : "sells24");
}

VolumeSpan volume_stage(const RpcClient& c, uint64_t head, std::vector<json>& rows) {
  uint64_t m = head > 1 ? std::min<uint64_t>(head - 1, 8000) : 0;
  uint64_t t1 = 0, t0 = 0;
  if (head > 1) {
    t1 = block_timestamp(c, head);
    t0 = block_timestamp(c, head - m);
  }
  uint64_t w24 = window_blocks(head, t0, t1, 86400), w6 = window_blocks(head, t0, t1, 21600),
           w1 = window_blocks(head, t0, t1, 3600);

  bool first = !volume_started_flag().exchange(true);
  uint64_t span = std::min<uint64_t>(first ? 20000 : 80000, w24);
  VolumeSpan out;
  out.from = head > span ? head - span : 1;
  out.head_ts = block_timestamp(c, head);
  out.from_ts = block_timestamp(c, out.from);

  SwapBook book;
  book.rows = &rows;
  book.start6 = head > std::min(span, w6) ? head - std::min(span, w6) : 0;
  book.start1 = head > std::min(span, w1) ? head - std::min(span, w1) : 0;
  std::vector<std::string> v3, v2;
  for (size_t i = 0; i < std::min<size_t>(rows.size(), 24); ++i) {
    const json& r = rows[i];
    if (!r.is_object() || !r.contains("address") || !r["address"].is_string()) continue;
    const std::string& a = r["address"].get_ref<const std::string&>();
    if (is_house(a)) continue;
    std::string low = core::ascii_lower(a);
    book.position[low] = i;
    (text_at(r, "dex").find("v3") != std::string::npos ? v3 : v2).push_back(low);
  }

  int calls = 0;
  const int limit = first ? 4 : 10;
  uint64_t a = out.from;
  while (true) {
    // Both ends are inclusive, so a window holds 20001 blocks and the next starts at end + 1. Four
    // windows cover the longest span of 80000, which is eight calls with both groups, under the
    // limit of 10.
    uint64_t end = std::min(head, a > std::numeric_limits<uint64_t>::max() - 20000 ? head : a + 20000);
    for (auto [group, topic] : {std::pair{&v3, kV3SwapTopic}, std::pair{&v2, kV2SwapTopic}}) {
      if (group->empty()) continue;
      json filter = group->size() == 1 ? json((*group)[0]) : json(*group);
      auto logs = get_logs_split(c, filter, topic, a, end);
      // A failed range is logged and passed over, so the sums then cover the ranges that did
      // arrive.
      if (!logs) {
        std::fprintf(stderr, "liq swaps %llu-%llu: %s\n", static_cast<unsigned long long>(a),
                     static_cast<unsigned long long>(end), logs.error().c_str());
      } else {
        for (auto& log : *logs) add_swap_volume(book, log);
      }
      ++calls;
    }
    if (end >= head || calls >= limit) break;
    a = end + 1;
  }
  return out;
}

}  // namespace ombrix::rhc::liq
