// The key-file backend: 32 raw bytes in a 0600 file of a 0700 folder under the user's config
// folder. The file is created once, by linking a fully written temporary file into place, so a
// second process racing to create it can never replace the first one's key.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/data_dir.h"
#include "core/random.h"
#include "seal/backend.h"

namespace ombrix::seal::detail {

namespace fs = std::filesystem;

std::string key_file() {
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (auto h = core::home_dir()) base = *h / ".config";
  else base = ".config";
  return (base / "ombrix" / "seal.key").string();
}

namespace {

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

KeyState read_key(const std::string& path, MasterKey& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);  // a FIFO is not waited on
  if (fd < 0) return errno == ENOENT ? KeyState::Absent : KeyState::Failed;
  struct stat st {};
  // Only a private regular file of this user is trusted as the key.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
      st.st_size != 32) {
    ::close(fd);
    return KeyState::Failed;
  }
  size_t got = 0;
  while (got < 32) {
    ssize_t r = ::read(fd, key.data() + got, 32 - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return got == 32 ? KeyState::Found : KeyState::Failed;
}

}  // namespace

KeyState key_file_key(MasterKey& key, bool create) {
  std::string path = key_file();
  KeyState s = read_key(path, key);
  if (s != KeyState::Absent || !create) return s;

  fs::path dir = fs::path(path).parent_path();
  if (core::create_private_dirs(dir)) return KeyState::Failed;
  MasterKey fresh;
  core::random_fill(std::span<uint8_t>(fresh.data(), 32));
  uint8_t r[8];
  core::random_fill(r);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x%02x%02x.tmp", r[0], r[1], r[2], r[3], r[4], r[5],
                r[6], r[7]);
  std::string tmp = path + suffix;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return KeyState::Failed;
  bool ok = write_all(fd, fresh.data(), 32) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    return KeyState::Failed;
  }
  // link() fails when the name exists: whoever linked first owns the key, the other reads it.
  int lr = ::link(tmp.c_str(), path.c_str());
  int lerr = errno;
  ::unlink(tmp.c_str());
  if (lr != 0 && lerr != EEXIST) return KeyState::Failed;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return read_key(path, key);
}

}  // namespace ombrix::seal::detail
