#include "core/task_crew.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"

namespace ombrix::core {

namespace {
struct Item {
  std::function<void()> task;
  size_t* left;  // the batch's tasks not finished yet, guarded by the crew's mutex
};
}  // namespace

struct TaskCrew::State {
  explicit State(size_t k) : keep(k) {}
  const size_t keep;
  std::mutex mu;
  std::condition_variable work;      // a task was queued, or the crew closes
  std::condition_variable finished;  // a task of some batch finished
  std::condition_variable gone;      // a thread ended
  std::deque<Item> queue;
  // Threads idle or on their way to a queued task: a thread counts here from the moment it is
  // started or has finished its task (before its batch learns so) until it takes a task.
  size_t waiting = 0;
  size_t started = 0;
  size_t running = 0;
  bool closing = false;
};

void TaskCrew::serve(State* s) {
  std::unique_lock lk(s->mu);
  for (;;) {
    s->work.wait(lk, [s] { return !s->queue.empty() || s->closing; });
    if (s->queue.empty()) break;  // closing
    Item item = std::move(s->queue.front());
    s->queue.pop_front();
    --s->waiting;
    lk.unlock();
    item.task();
    item.task = nullptr;  // what the task holds goes before its batch returns
    lk.lock();
    const bool stay = s->waiting < s->keep && !s->closing;
    if (stay) ++s->waiting;
    if (--*item.left == 0) s->finished.notify_all();
    if (!stay) break;
  }
  if (--s->running == 0) s->gone.notify_all();
}

TaskCrew::TaskCrew(size_t keep) : s_(new State(keep)) {}

TaskCrew::~TaskCrew() {
  {
    std::unique_lock lk(s_->mu);
    s_->closing = true;
    s_->work.notify_all();
    s_->gone.wait(lk, [&] { return s_->running == 0; });
  }
  delete s_;
}

void TaskCrew::run_all(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  size_t left = tasks.size();
  std::unique_lock lk(s_->mu);
  // Every task gets a thread now: a task queued behind another batch's would wait for it.
  const size_t free = s_->waiting > s_->queue.size() ? s_->waiting - s_->queue.size() : 0;
  for (size_t i = free; i < tasks.size(); ++i) {
    try {
      std::thread(serve, s_).detach();
    } catch (const std::system_error&) {
      OMBRIX_PANIC("a worker thread could not be started");
    }
    ++s_->started;
    ++s_->running;
    ++s_->waiting;
  }
  for (auto& t : tasks) s_->queue.push_back(Item{std::move(t), &left});
  s_->work.notify_all();
  s_->finished.wait(lk, [&] { return left == 0; });
}

size_t TaskCrew::threads_started() const {
  std::lock_guard lk(s_->mu);
  return s_->started;
}

size_t TaskCrew::threads_waiting() const {
  std::lock_guard lk(s_->mu);
  return s_->waiting;
}

}  // namespace ombrix::core
