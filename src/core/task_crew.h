// A crew of unnamed worker threads for fan-outs that recur: each batch runs every task on a
// thread of its own, all at once, and returns when all have finished. A thread that finishes its
// task waits for the next batch instead of ending, so a caller that fans out every few seconds
// pays for its threads once, not once a round. A batch that finds too few threads waiting starts
// the missing ones; several batches may run at the same time. Up to `keep` waiting threads stay;
// one beyond that ends after its task.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

namespace ombrix::core {

class TaskCrew {
 public:
  explicit TaskCrew(size_t keep);
  TaskCrew(const TaskCrew&) = delete;
  TaskCrew& operator=(const TaskCrew&) = delete;
  // Meant to live as long as the process (its threads borrow it): never destroyed while in use.
  ~TaskCrew();

  // Runs each task on its own thread, all at once; returns when every one has returned. A thread
  // that cannot be started is an unrecoverable internal error.
  void run_all(std::vector<std::function<void()>> tasks);

  // Threads started since the crew was made, and those waiting for work now.
  size_t threads_started() const;
  size_t threads_waiting() const;

 private:
  struct State;
  static void serve(State* s);
  State* s_;
};

}  // namespace ombrix::core
