// The trenches snapshot: the partner's eight data endpoints fetched in parallel, normalised, and
// kept in a small process-wide cache keyed by window and stock filter, fresh for 8 seconds. The
// thread "trenches" keeps the default entry ("24h", no stocks) warm.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/http.h"
#include "dwex/normalise.h"

namespace ombrix::dwex {

struct TrenchesSnapshot {
  std::string window;
  bool stocks = false;
  uint64_t fetched_at = 0;  // monotonic milliseconds
  json status;              // normalised, or {"ok": false} when its fetch failed
  json overview;            // normalised, or null when its fetch failed
  Rows tape, closed, traders, tokens, flow, radar;
};

inline constexpr uint64_t kTrenchesFreshMs = 8000;
inline constexpr uint64_t kTrenchesPruneMs = 30000;
inline constexpr uint64_t kTrenchesTimeoutSecs = 8;

// A blocking client with the user agent "ombrix/1.1" and an 8-second limit per request; nothing
// when it cannot be made.
std::unique_ptr<core::HttpClient> trenches_client();
// One partner request: trenches_base + "/api" + path + "?window=..&stocks=..". The body parsed as
// JSON whatever the status; nothing on a transport failure, the time limit or a body not JSON.
std::optional<json> fetch_trenches(core::HttpClient& client, const std::string& path, const std::string& window,
                                   bool stocks);

TrenchesSnapshot build_trenches_snapshot(const std::string& window, bool stocks);
// The cached snapshot for (window, stocks) while younger than 8 s, else a new build stored first.
TrenchesSnapshot trenches_cached(const std::string& window, bool stocks);

// Starts the thread "trenches" on the first call in the process; later calls return at once. A
// thread that cannot start is not retried.
void spawn_trenches();
// One poller pass: the default entry through the cache.
void trenches_poll_once();
// The poller's wait between passes: 8 s on the monotonic clock (the settable one in tests).
void trenches_wait();

// The cache's entries; how many poller threads were started.
size_t trenches_cache_size();
int trenches_threads_started();

}  // namespace ombrix::dwex
