#pragma once
// Starting a helper process (a chain node, the browser) that cannot outlive the test that started it.
//
// A test killed from outside (ctest's timeout, a signal, a crash) runs no destructor, so a node or a
// browser it started would be left behind holding ports and memory. The child asks the kernel to end it
// when the starting thread ends (PR_SET_PDEATHSIG), so start these from the thread that owns them for
// their whole life (a test's body or fixture), not from a short-lived worker thread.

#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrix::testkit {

struct SpawnIo {
  int stdout_fd = -1;       // dup'ed onto 1 when >= 0
  int stderr_fd = -1;       // dup'ed onto 2 when >= 0
  std::string output_file;  // when set (and no fd given), 1 and 2 append to this file
};

// Starts argv[0] with argv and envp (envp empty: this process's environment). Returns the pid, or -1
// with errno set.
pid_t spawn_tied(const std::vector<std::string>& argv, const std::vector<std::string>& envp = {},
                 const SpawnIo& io = {});

}  // namespace ombrix::testkit
