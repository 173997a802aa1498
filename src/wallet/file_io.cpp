#include "wallet/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/random.h"

namespace ombrix::wallet::detail {

namespace fs = std::filesystem;

fs::path temp_sibling(const fs::path& dir, std::string_view prefix) {
  uint8_t r[8];
  core::random_fill(r);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r[i]);
  return dir / (std::string(prefix) + hex + ".tmp");
}

std::expected<void, std::string> write_temp(const fs::path& tmp, std::string_view bytes) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string("create temporary file: ") + std::strerror(errno));
  size_t off = 0;
  std::string err;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = std::string("write: ") + (n < 0 ? std::strerror(errno) : "no progress");
      break;
    }
    off += static_cast<size_t>(n);
  }
  if (err.empty() && ::fsync(fd) != 0) err = std::string("flush: ") + std::strerror(errno);
  if (::close(fd) != 0 && err.empty()) err = std::string("close: ") + std::strerror(errno);
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

std::expected<void, std::string> commit_temp(const fs::path& tmp, const fs::path& target) {
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(std::string("replace: ") + std::strerror(errno));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace ombrix::wallet::detail
