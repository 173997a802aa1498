// A process killed with SIGKILL in the middle of repeated desk saves leaves a desk.json that
// loads with what was saved last or before, never an empty or broken desk.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "deskstore/desk.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

TEST(DeskCrash, SigkillDuringSavesNeverLeavesAnEmptyDesk) {
  testkit::TempDataDir data;
  std::mt19937 rng(12345);
  for (int round = 0; round < 12; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      Desk d = new_desk();
      for (uint64_t i = 0;; ++i) {
        d.history.push_back({"https://example.com/" + std::to_string(i), std::string(200, 't'), "example.com", i});
        if (d.history.size() > 400) d.history.erase(d.history.begin());
        d.next_receipt = i + 1;
        desk_save(d);
        char b = 1;
        if (::write(fds[1], &b, 1) != 1) ::_exit(0);
      }
    }
    ::close(fds[1]);
    // Let the child finish a random number of saves, then kill it wherever it is.
    int saves = std::uniform_int_distribution<int>(1, 40)(rng);
    char b;
    for (int i = 0; i < saves; ++i) ASSERT_EQ(::read(fds[0], &b, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);

    auto text = testkit::slurp(data.data() / "desk.json");
    auto d = desk_from_text(text);
    ASSERT_TRUE(d) << "round " << round << ": " << d.error();
    EXPECT_FALSE(d->history.empty());
    EXPECT_GE(d->next_receipt, static_cast<uint64_t>(saves));
  }
}

}  // namespace
}  // namespace ombrix::desk
