// A background loop that serves one session of the process: started at most once until the
// fresh-state registry (fresh_state.h) resets it, and retired by that reset, so a loop of an
// earlier session ends at its next turn instead of serving the next one.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

namespace ombrix::core {

class SessionLoop {
 public:
  // `service` is the name hold_service() holds, `thread` the loop thread's name. `to_fresh` (may be
  // null) puts the loop's own state back as in a fresh process; on a reset it runs after the session
  // has moved on, so a turn that checks live() under that state's lock publishes nothing stale.
  // Registers with the fresh-state registry: meant for a namespace-scope object, never destroyed in
  // any way that matters (its members are trivially destructible, for threads still running at exit).
  SessionLoop(const char* service, const char* thread, void (*to_fresh)() = nullptr);
  SessionLoop(const SessionLoop&) = delete;
  SessionLoop& operator=(const SessionLoop&) = delete;

  // Starts `body` on the loop's thread, unless the service is held or this session's loop has
  // already started. `body` is given its session and should end once live(session) is false. A
  // thread that cannot be started leaves the loop unstarted, for the next call to try again.
  void start(std::function<void(uint64_t session)> body);
  // Whether `session` is still the current one.
  bool live(uint64_t session) const { return session_.load() == session; }
  // Whether this session's loop has started.
  bool started() const { return started_.load(); }
  // Threads started since the process began.
  int threads_started() const { return threads_.load(); }

 private:
  const char* service_;
  const char* thread_;
  void (*to_fresh_)();
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> session_{0};
  std::atomic<int> threads_{0};
};

}  // namespace ombrix::core
