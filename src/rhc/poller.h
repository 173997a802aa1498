// The chain status poller: the thread "rhc-rpc" takes a chain pulse every 2 s while the focused
// window shows a built-in page (else every 5 s), hands each new pulse as JSON text to a callback,
// logs errors at most once per 8 s, and pauses 20 s when the endpoint says it is limiting rates.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "rhc/rpc.h"

namespace ombrix::rhc {

// Written by the UI thread, read by the poller without locks; both start true.
void set_window_focused(bool v);
void set_active_tab_internal(bool v);
bool window_focused();
bool active_tab_internal();

// Delivers one pulse's JSON text; returns false when the receiver has gone (the pulse is dropped).
using PulseSink = std::function<bool(const std::string& pulse_json)>;

class ChainStatusPoller {
 public:
  // A client for `url` with the poller's 12-second timeout; its pulses name `chain_id`.
  explicit ChainStatusPoller(std::string url, uint64_t chain_id = 4663);

  // One poll: pulse, deliver or log. Returns how long to wait before the next poll, in ms:
  // 20000 after a rate-limit error, else the period chosen from the flags before the poll.
  uint64_t poll(const PulseSink& sink);

 private:
  RpcClient client_;
  uint64_t chain_id_;
  std::optional<uint64_t> last_error_log_ms_;  // monotonic; none before the first logged error
};

// The body of "rhc-rpc": each poll reads the chain the wallet is on (market.json), so the
// toolbar's head is that network's. Never returns.
[[noreturn]] void chain_status_loop(PulseSink sink);
// Starts "rhc-rpc"; false when the thread could not be started.
bool start_chain_status_poller(PulseSink sink);

}  // namespace ombrix::rhc
