/*
 * Polls the wallet's current chain forever and passes new pulses to a callback as JSON text.
 * chain_status_loop picks the poller for the chain and endpoint, and ChainStatusPoller::poll makes
 * the calls and returns the delay the loop then sleeps. The UI's two flags are the only state
 * shared with other threads here; they are relaxed atomics because no other data is published
 * through them.
 */
#include "rhc/poller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/text.h"
#include "core/thread.h"
#include "rhc/pulse.h"
#include "rhc/scan/device.h"

namespace ombrix::rhc {

namespace {
std::atomic<bool> g_focused{true};
std::atomic<bool> g_internal{true};

constexpr uint64_t kFastMs = 2000, kSlowMs = 5000, kRatePauseMs = 20000, kLogGapMs = 8000;

// Lower-cased first, so the wording matches in any letter case.
bool rate_limited(std::string_view message) {
  const std::string text = core::ascii_lower(message);
  return text.find("too many") != std::string::npos || text.find("rate") != std::string::npos ||
         text.find("429") != std::string::npos;
}
}  // namespace

void set_window_focused(bool v) { g_focused.store(v, std::memory_order_relaxed); }
void set_active_tab_internal(bool v) { g_internal.store(v, std::memory_order_relaxed); }
bool window_focused() { return g_focused.load(std::memory_order_relaxed); }
bool active_tab_internal() { return g_internal.load(std::memory_order_relaxed); }

ChainStatusPoller::ChainStatusPoller(std::string url, uint64_t chain_id)
    : client_(rpc_client_new(std::move(url), 12)), chain_id_(chain_id) {}

uint64_t ChainStatusPoller::poll(const PulseSink& sink) {
  // Chosen before the calls, so a flag that changes during a slow call takes effect at the next
  // poll.
  uint64_t period = window_focused() && active_tab_internal() ? kFastMs : kSlowMs;
  auto r = chain_pulse(client_);
  if (r) {
    // An empty result means the head has not moved, and nothing is sent.
    if (*r) {
      (*r)->chain_id = chain_id_;
      (*r)->rpc = client_.url;
      sink(pulse_json(**r));
    }  // a receiver that has gone drops the pulse; polling goes on
    return period;
  }
  std::string text = rpc_error_text(r.error());
  uint64_t now = core::mono_millis();
  // Suppressed errors do not move the stamp, or a steady failure would stay silent after its first
  // line. With polls 5 s apart, an error logged at 0 s is skipped at 5 s and logged again at 10 s.
  if (!last_error_log_ms_ || now - *last_error_log_ms_ > kLogGapMs) {
    core::log_line("rhc rpc: " + text);
    last_error_log_ms_ = now;
  }
  return rate_limited(text) ? kRatePauseMs : period;
}

void chain_status_loop(PulseSink sink) {
  // One poller per chain and endpoint, made when first needed; a switch of the wallet's network
  // hands the next pulse to the other (whose first pulse is always delivered).
  std::map<std::pair<uint64_t, std::string>, std::unique_ptr<ChainStatusPoller>> pollers;
  for (;;) {
    const uint64_t chain = scan::wallet_chain();
    const std::string url = core::chain_rpc(chain);
    // The endpoint is part of the key, so a changed address gets its own client and its own last
    // seen block.
    auto& p = pollers[{chain, url}];
    if (!p) p = std::make_unique<ChainStatusPoller>(url, chain);
    uint64_t wait = p->poll(sink);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

bool start_chain_status_poller(PulseSink sink) {
  return core::spawn_named("rhc-rpc", [s = std::move(sink)]() mutable { chain_status_loop(std::move(s)); });
}

}  // namespace ombrix::rhc
