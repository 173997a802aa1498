// The form files of the hand-over (handover.h), on the UI process's side.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "core/data_dir.h"
#include "core/log.h"
#include "shield/handover.h"

namespace ombrix::shield {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderPrefix = "shield-";
constexpr std::string_view kFileSuffix = ".form";

// The process id in a folder name "shield-<pid>", or 0.
pid_t folder_pid(const std::string& name) {
  if (!name.starts_with(kFolderPrefix)) return 0;
  long pid = 0;
  const char* b = name.data() + kFolderPrefix.size();
  const char* e = name.data() + name.size();
  auto [p, ec] = std::from_chars(b, e, pid);
  return ec == std::errc() && p == e && pid > 0 ? pid_t(pid) : 0;
}

// The number in a file name "<n>.form", or 0.
uint64_t file_number(const std::string& name) {
  if (!name.ends_with(kFileSuffix)) return 0;
  uint64_t n = 0;
  const char* b = name.data();
  const char* e = name.data() + name.size() - kFileSuffix.size();
  auto [p, ec] = std::from_chars(b, e, n);
  return ec == std::errc() && p == e ? n : 0;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

FormStore::FormStore() {
  const fs::path mine = core::private_temp_dir(std::string(kFolderPrefix) + std::to_string(::getpid()));
  if (mine.empty()) {
    core::log_warn("ombrix::shield", "ombrix-shield: no private folder for the engine forms");
    return;
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mine.parent_path(), ec)) {
    const pid_t pid = folder_pid(e.path().filename().string());
    if (pid && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
  for (const auto& e : fs::directory_iterator(mine, ec)) fs::remove_all(e.path(), ec);
  dir_ = mine;
}

FormStore::~FormStore() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string FormStore::put(std::string_view form) {
  std::lock_guard lk(mu_);
  if (dir_.empty()) return {};
  const uint64_t n = next_++;
  const fs::path file = dir_ / (std::to_string(n) + std::string(kFileSuffix));
  const fs::path part = dir_ / (std::to_string(n) + ".part");
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400);
  if (fd < 0) return {};
  const bool written = write_all(fd, form);
  if (::close(fd) != 0 || !written || ::rename(part.c_str(), file.c_str()) != 0) {
    ::unlink(part.c_str());
    return {};
  }
  // Keep this file and the one before it: a process started just before this one was written may
  // still be about to open that one.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const uint64_t k = file_number(e.path().filename().string());
    if (k && k + 1 < n) fs::remove(e.path(), ec);
  }
  return file.string();
}

}  // namespace ombrix::shield
