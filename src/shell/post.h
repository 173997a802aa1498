// The event loop's queue: every thread that wants the UI thread's attention posts a UserEvent
// through a proxy. An event is queued first-in, first-out and the UI thread is woken; once the
// loop has ended the event is handed back instead, and the caller drops it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/event.h"

namespace ombrix::shell {

class EventQueue {
 public:
  // `wake` asks the UI thread to drain the queue soon; false when the loop has ended.
  explicit EventQueue(std::function<bool()> wake) : wake_(std::move(wake)) {}
  // Queues `e` and wakes the UI thread, or hands `e` back when the wake-up cannot be posted.
  std::optional<UserEvent> push(UserEvent e);
  // The oldest queued event (UI thread).
  std::optional<UserEvent> pop();
  size_t size() const;

 private:
  mutable std::mutex m_;
  std::deque<std::pair<uint64_t, UserEvent>> q_;
  uint64_t next_ = 0;
  std::function<bool()> wake_;
};

// A cloneable handle on the loop's queue, given to every thread and handler that posts.
struct EventProxy {
  std::shared_ptr<EventQueue> queue;
};

// Queues `e` for the UI thread; hands it back when the loop has ended (or there is no loop).
std::optional<UserEvent> post_event(const EventProxy& proxy, UserEvent e);

}  // namespace ombrix::shell
