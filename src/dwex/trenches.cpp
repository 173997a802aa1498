#include "dwex/trenches.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/session_loop.h"
#include "dwex/poll.h"
#include "dwex/settings.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::dwex {

namespace {

constexpr const char* kPaths[8] = {"/status", "/overview", "/tape", "/closed", "/traders", "/tokens", "/flow", "/radar"};

std::mutex& cache_mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, TrenchesSnapshot>& cache() {
  static auto* c = new std::map<std::string, TrenchesSnapshot>;
  return *c;
}
// Fresh: an empty cache, a running poller retired (it ends at its next turn), none started.
core::SessionLoop g_trenches_loop("trenches", "trenches", [] {
  std::lock_guard lk(cache_mu());
  cache().clear();
});

std::string cache_key(const std::string& window, bool stocks) { return window + "|" + (stocks ? "true" : "false"); }

uint64_t age_secs(const TrenchesSnapshot& s, uint64_t now) { return now > s.fetched_at ? (now - s.fetched_at) / 1000 : 0; }

}  // namespace

std::unique_ptr<core::HttpClient> trenches_client() {
  try {
    return std::make_unique<core::HttpClient>(core::HttpOptions{.timeout_secs = kTrenchesTimeoutSecs, .user_agent = "ombrix/1.1"});
  } catch (...) {
    return nullptr;
  }
}

std::optional<json> fetch_trenches(core::HttpClient& client, const std::string& path, const std::string& window,
                                   bool stocks) {
  std::string url = trenches_base() + "/api" + path + "?window=" + window + "&stocks=" + (stocks ? "true" : "false");
  auto r = client.get(url);
  if (!r) return std::nullopt;
  return core::parse_lenient(r->body);
}

TrenchesSnapshot build_trenches_snapshot(const std::string& window, bool stocks) {
  TrenchesSnapshot s;
  s.window = window;
  s.stocks = stocks;
  s.status = json{{"ok", false}};
  s.overview = nullptr;
  auto client = trenches_client();
  if (!client) {
    s.fetched_at = core::mono_millis();
    return s;
  }
  std::optional<json> answers[8];
  {
    std::vector<std::jthread> fetchers;
    fetchers.reserve(8);
    for (int i = 0; i < 8; ++i)
      fetchers.emplace_back([&, i] { answers[i] = fetch_trenches(*client, kPaths[i], window, stocks); });
  }
  LiqPriceIndex index = build_liq_price_index(rhc::liq::liq_api());
  s.fetched_at = core::mono_millis();
  if (answers[0]) s.status = normalise_status(*answers[0]);
  if (answers[1]) s.overview = normalise_overview(*answers[1]);
  LinkBases b = LinkBases::current();
  s.tape = normalise_tape(trenches_rows(answers[2]), b);
  s.closed = normalise_closed(trenches_rows(answers[3]), b);
  s.traders = normalise_traders(trenches_rows(answers[4]), b);
  s.tokens = normalise_tokens(trenches_rows(answers[5]), index, b);
  s.flow = normalise_flow(trenches_rows(answers[6]), b);
  s.radar = normalise_radar(trenches_rows(answers[7]), b);
  return s;
}

TrenchesSnapshot trenches_cached(const std::string& window, bool stocks) {
  const std::string key = cache_key(window, stocks);
  {
    std::lock_guard lk(cache_mu());
    auto it = cache().find(key);
    if (it != cache().end() && age_secs(it->second, core::mono_millis()) * 1000 < kTrenchesFreshMs) return it->second;
  }
  TrenchesSnapshot fresh = build_trenches_snapshot(window, stocks);
  std::lock_guard lk(cache_mu());
  auto& c = cache();
  c.insert_or_assign(key, fresh);
  if (c.size() >= 9) {
    const uint64_t now = core::mono_millis();
    std::erase_if(c, [&](const auto& e) { return age_secs(e.second, now) * 1000 >= kTrenchesPruneMs; });
  }
  return fresh;
}

void trenches_poll_once() { (void)trenches_cached("24h", false); }

void trenches_wait() { wait_mono_ms(kTrenchesFreshMs); }

void spawn_trenches() {
  g_trenches_loop.start([](uint64_t session) {
    while (g_trenches_loop.live(session)) {
      trenches_poll_once();
      trenches_wait();
    }
  });
}

size_t trenches_cache_size() {
  std::lock_guard lk(cache_mu());
  return cache().size();
}

int trenches_threads_started() { return g_trenches_loop.threads_started(); }

}  // namespace ombrix::dwex
