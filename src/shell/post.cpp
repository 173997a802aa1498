#include "shell/post.h"

#include <algorithm>

namespace ombrix::shell {

std::optional<UserEvent> EventQueue::push(UserEvent e) {
  uint64_t seq;
  {
    std::lock_guard lk(m_);
    seq = next_++;
    q_.emplace_back(seq, std::move(e));
  }
  if (wake_ && wake_()) return std::nullopt;
  // The loop is gone: take the event back out (later posts may stand behind it).
  std::lock_guard lk(m_);
  auto it = std::find_if(q_.begin(), q_.end(), [seq](const auto& p) { return p.first == seq; });
  if (it == q_.end()) return std::nullopt;  // already taken by a last drain
  UserEvent back = std::move(it->second);
  q_.erase(it);
  return back;
}

std::optional<UserEvent> EventQueue::pop() {
  std::lock_guard lk(m_);
  if (q_.empty()) return std::nullopt;
  UserEvent e = std::move(q_.front().second);
  q_.pop_front();
  return e;
}

size_t EventQueue::size() const {
  std::lock_guard lk(m_);
  return q_.size();
}

std::optional<UserEvent> post_event(const EventProxy& proxy, UserEvent e) {
  if (!proxy.queue) return e;
  return proxy.queue->push(std::move(e));
}

}  // namespace ombrix::shell
