// An unbounded first-in, first-out channel for many producers and one consumer. The receiver
// waits without a time limit; `close()` (the last sender gone) lets it drain and then stop.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace ombrix::core {

template <class T>
class Channel {
 public:
  // Queues `v`; hands it back when the channel is closed.
  std::optional<T> send(T v) {
    {
      std::lock_guard lk(mu_);
      if (closed_) return std::optional<T>(std::move(v));
      q_.push_back(std::move(v));
    }
    cv_.notify_one();
    return std::nullopt;
  }
  // The next item; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }
  // The next item if one is waiting.
  std::optional<T> try_recv() {
    std::lock_guard lk(mu_);
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }
  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  size_t size() const {
    std::lock_guard lk(mu_);
    return q_.size();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> q_;
  bool closed_ = false;
};

}  // namespace ombrix::core
