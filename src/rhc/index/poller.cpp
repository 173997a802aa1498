/*
 * Serves the explorer's statistics and its list slots from memory, and refills them from one
 * background thread. Each pass fetches the statistics first and then the three lists, dropping
 * every result, so a failed step does not stop the ones after it. Page code reaches the same slots
 * through the accessors, whose objects are allocated once and not destroyed, so a thread still
 * running at exit keeps valid slots.
 */
#include "rhc/index/poller.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "core/session_loop.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"

namespace ombrix::rhc::index {

namespace {
core::SessionLoop g_index_loop("scan-index", "scan-index");

IndexSlot& stats_slot() {
  static auto* s = new IndexSlot;
  return *s;
}

// A missing or non-numeric member reads as 0.0, while a non-finite number becomes null because
// JSON cannot carry it.
json float_member(const json& answer, const char* key) {
  const json* v = member(answer, key);
  if (!v || !v->is_number()) return 0.0;
  double d = v->get<double>();
  return std::isfinite(d) ? json(d) : json(nullptr);
}
}  // namespace

IndexSlot& transactions_slot() {
  static auto* s = new IndexSlot;
  return *s;
}
IndexSlot& blocks_slot() {
  static auto* s = new IndexSlot;
  return *s;
}
IndexSlot& tokens_slot() {
  static auto* s = new IndexSlot;
  return *s;
}

json index_stats_of(const json& a) {
  auto u = [&](const char* k) { return member(a, k) ? index_u64(*member(a, k)).value_or(0) : 0; };
  json o = json::object();
  o["ok"] = true;
  o["total_blocks"] = u("total_blocks");
  o["total_txs"] = u("total_transactions");
  o["total_addresses"] = u("total_addresses");
  o["avg_ms"] = float_member(a, "average_block_time");
  o["txs_today"] = u("transactions_today");
  o["gas_today"] = text_or(a, "gas_used_today");
  o["util"] = float_member(a, "network_utilization_percentage");
  return o;
}

std::expected<json, std::string> fetch_index_stats() {
  auto& slot = stats_slot();
  if (auto v = slot.fresh(12)) return *v;
  auto got = index_get("/stats");
  if (!got) {
    // After a failed request the last stored statistics are returned whatever their age; the error
    // reaches the caller only when the slot is still empty.
    if (auto v = slot.any()) return *v;
    return std::unexpected(got.error());
  }
  json stats = index_stats_of(*got);
  slot.put(stats);
  return stats;
}

std::optional<json> read_index_stats() { return stats_slot().any(); }

void scan_index_pass() {
  (void)fetch_index_stats();
  (void)index_cached_list("/transactions", std::nullopt, &transactions_slot(), 6, map_index_tx);
  (void)index_cached_list("/blocks?type=block", std::nullopt, &blocks_slot(), 6, map_index_block);
  (void)index_cached_list("/tokens?type=ERC-20", std::nullopt, &tokens_slot(), 20, map_index_token);
}

void start_scan_index() {
  g_index_loop.start([](uint64_t session) {
    // The session is checked only between passes, so a retired loop may first finish its sleep.
    while (g_index_loop.live(session)) {
      scan_index_pass();
      std::this_thread::sleep_for(std::chrono::seconds(12));
    }
  });
}

bool scan_index_started() { return g_index_loop.started(); }

}  // namespace ombrix::rhc::index
