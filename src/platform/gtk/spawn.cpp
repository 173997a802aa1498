// Detached processes for the GTK backend.
#include <cstring>
#include <fcntl.h>
#include <spawn.h>

#include "platform/platform.h"

extern char** environ;

namespace ombrix::platform {

std::expected<void, std::string> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                const std::filesystem::path& cwd) {
  // Double fork is not needed: a new session keeps the child out of our terminal's job control,
  // and we never wait for it (SIGCHLD stays default; the kernel reaps it when we end).
  std::vector<std::string> argv_s;
  argv_s.push_back(exe.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard streams on /dev/null and no other descriptor of ours: the child outlives us and
  // must hold nothing open that we own.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

}  // namespace ombrix::platform
