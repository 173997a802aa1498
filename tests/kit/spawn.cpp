#include "kit/spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrix::testkit {

pid_t spawn_tied(const std::vector<std::string>& argv_s, const std::vector<std::string>& envp_s,
                 const SpawnIo& io) {
  if (argv_s.empty()) {
    errno = EINVAL;
    return -1;
  }
  // Everything the child touches is built before fork: between fork and exec only async-signal-safe
  // calls are allowed in a threaded program.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envp_s) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* const* env = envp_s.empty() ? environ : envp.data();
  const char* out_file = io.output_file.empty() ? nullptr : io.output_file.c_str();
  const pid_t parent = ::getpid();

  // Reports an exec failure back to the parent so a missing program reads as an error, not a pid.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return -1;

  const pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the request took hold
    if (io.stdout_fd >= 0) ::dup2(io.stdout_fd, 1);
    if (io.stderr_fd >= 0) ::dup2(io.stderr_fd, 2);
    if (out_file && io.stdout_fd < 0) {
      int fd = ::open(out_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        if (io.stderr_fd < 0) ::dup2(fd, 2);
      }
    }
    ::execve(argv[0], argv.data(), env);
    int e = errno;
    (void)!::write(status_pipe[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(status_pipe[1]);
  int child_errno = 0;
  ssize_t n;
  do n = ::read(status_pipe[0], &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (n == sizeof child_errno) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    errno = child_errno;
    return -1;
  }
  return pid;
}

}  // namespace ombrix::testkit
