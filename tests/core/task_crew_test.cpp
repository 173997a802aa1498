// The crew of kept worker threads: a batch runs all its tasks at once, later batches reuse the
// threads, concurrent batches do not queue behind each other, and threads beyond the kept number end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/task_crew.h"

namespace ombrix::core {
namespace {

// A meeting point for `n` tasks: each arrives and waits for the others (at most 10 s). Tasks run
// one after another would never all meet.
class Meeting {
 public:
  explicit Meeting(size_t n) : n_(n) {}
  void arrive() {
    std::unique_lock lk(mu_);
    ++here_;
    cv_.notify_all();
    if (!cv_.wait_for(lk, std::chrono::seconds(10), [&] { return here_ >= n_; })) missed_ = true;
  }
  bool all_met() {
    std::lock_guard lk(mu_);
    return here_ == n_ && !missed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t n_, here_ = 0;
  bool missed_ = false;
};

std::vector<std::function<void()>> meeting_tasks(Meeting& m, size_t n) {
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < n; ++i) tasks.emplace_back([&m] { m.arrive(); });
  return tasks;
}

TEST(TaskCrew, ABatchRunsAllItsTasksAtOnceAndLaterBatchesStartNoThread) {
  struct Case {
    size_t keep, batch;
  };
  for (auto c : {Case{8, 8}, Case{8, 3}, Case{2, 5}}) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", batch " << c.batch);
    TaskCrew crew(c.keep);
    for (int round = 0; round < 4; ++round) {
      Meeting m(c.batch);
      crew.run_all(meeting_tasks(m, c.batch));
      EXPECT_TRUE(m.all_met()) << "round " << round;
    }
    // The first batch starts its threads; those kept serve every later one. A crew that keeps
    // fewer than a batch needs starts the rest each round.
    const size_t per_round = c.batch > c.keep ? c.batch - c.keep : 0;
    EXPECT_EQ(crew.threads_started(), c.batch + 3 * per_round);
    EXPECT_EQ(crew.threads_waiting(), std::min(c.keep, c.batch));
  }
}

TEST(TaskCrew, ConcurrentBatchesEachGetTheirOwnThreads) {
  TaskCrew crew(8);
  crew.run_all({});  // nothing to run: returns at once
  EXPECT_EQ(crew.threads_started(), 0u);
  Meeting warm(8);
  crew.run_all(meeting_tasks(warm, 8));
  // Two batches of eight whose sixteen tasks must all meet: eight threads are kept, eight more start.
  Meeting both(16);
  std::thread other([&] { crew.run_all(meeting_tasks(both, 8)); });
  crew.run_all(meeting_tasks(both, 8));
  other.join();
  EXPECT_TRUE(both.all_met());
  EXPECT_EQ(crew.threads_started(), 16u);
  EXPECT_EQ(crew.threads_waiting(), 8u);  // the eight beyond the kept number ended
}

TEST(TaskCrew, RunAllReturnsOnlyOnceEveryTaskHasReturned) {
  TaskCrew crew(4);
  std::mutex mu;
  int done = 0;
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 4; ++i)
    tasks.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
      std::lock_guard lk(mu);
      ++done;
    });
  crew.run_all(std::move(tasks));
  std::lock_guard lk(mu);
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace ombrix::core
