/*
 * Replaces files atomically, reads them with a size bound, and clears up what interrupted writes
 * leave behind. The readers share one opening step that accepts only regular files and one loop
 * that stops past the bound. They return three outcomes: content, an empty optional for a missing
 * file, or an error text. read_user_file adds a policy on top, moving a file of the wrong kind or
 * size aside so that it reads as missing. The temporary names made by write_atomic and the
 * patterns the cleanup recognises have to change together.
 */
#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/random.h"

namespace ombrix::core {

namespace fs = std::filesystem;

// Reads errno, so it must run before any close or unlink, which may overwrite it.
static std::string err(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::expected<void, std::string> write_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
  fs::path dir = path.parent_path();
  // A bare file name has no parent path, and an empty path cannot be created or opened.
  if (dir.empty()) dir = ".";
  if (auto ec = create_private_dirs(dir)) return std::unexpected("create folder: " + ec.message());

  uint8_t r[6];
  random_fill(r);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
  // Gives names such as ".manifest.json.0a1b2c3d4e5f.tmp". It sits in the target's own folder
  // because rename works only within one filesystem; is_leftover_temp_name expects exactly these
  // 12 hex digits.
  fs::path tmp = dir / ("." + path.filename().string() + suffix + ".tmp");

  // O_EXCL refuses a name that is already taken, even by a link. The mode, reduced by the umask,
  // becomes that of the final file; the mode of the replaced file is not carried over.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(err("create temporary file"));
  size_t off = 0;
  // write may take fewer bytes than asked, so the loop goes on from the offset. Empty input skips
  // it and produces an empty file.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = err("write");
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(e);
    }
    off += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a power loss could leave the final name
  // pointing at incomplete content.
  if (::fsync(fd) != 0) {
    auto e = err("flush");
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto e = err("replace");
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  // Makes the rename itself durable. The new content is already in place by now, so a failure here
  // is not reported.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::string larger_than(uint64_t max_bytes) { return "larger than " + std::to_string(max_bytes) + " bytes"; }

namespace {

// The rest of `fd`, which is closed here; an error text once more than `max_bytes` have been read
// (at most max_bytes + 1 are).
std::expected<std::optional<std::string>, std::string> read_rest(int fd, uint64_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    // Asks for one byte past the bound to tell a full file from an oversized one. With a bound of
    // 100 the first read wants 101: a 100-byte file gives 100 and then end of file, a larger one
    // gives 101 and is refused. The size never exceeds the bound at this point, so the subtraction
    // cannot wrap.
    if (max_bytes - out.size() < want) want = static_cast<size_t>(max_bytes - out.size()) + 1;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = err("read");
      ::close(fd);
      return std::unexpected(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) {
      ::close(fd);
      return std::unexpected(larger_than(max_bytes));
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

// What open_regular found: the descriptor and the file's size, or -1 with the error (and whether
// nothing is there at all).
struct Opened {
  // Set only after all checks have passed, so a negative value means that error holds the reason.
  int fd = -1;
  uint64_t size = 0;
  std::string error;
  bool missing = false;
  bool not_regular = false;
};

Opened open_regular_fd(const fs::path& path) {
  Opened o;
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    o.missing = errno == ENOENT;
    o.error = err("open");
    return o;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) o.error = err("stat");
  else if (!S_ISREG(st.st_mode)) {
    o.error = "not a regular file";
    o.not_regular = true;
  }
  if (!o.error.empty()) {
    ::close(fd);
    return o;
  }
  // A regular file's reads never wait; the descriptor goes on as an ordinary blocking one.
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  o.fd = fd;
  o.size = static_cast<uint64_t>(st.st_size);
  return o;
}

}  // namespace

std::expected<int, std::string> open_regular(const fs::path& path) {
  Opened o = open_regular_fd(path);
  if (o.fd < 0) return std::unexpected(std::move(o.error));
  return o.fd;
}

std::expected<std::optional<std::string>, std::string> read_file_bounded(const fs::path& path, uint64_t max_bytes) {
  Opened o = open_regular_fd(path);
  if (o.fd < 0) {
    if (o.missing) return std::optional<std::string>{};
    return std::unexpected(std::move(o.error));
  }
  // A quick refusal by reported size. read_rest still counts, since the size may change or, as for
  // many /proc files, be given as 0.
  if (o.size > max_bytes) {
    ::close(o.fd);
    return std::unexpected(larger_than(max_bytes));
  }
  return read_rest(o.fd, max_bytes);
}

std::expected<std::optional<std::string>, std::string> read_user_file(const fs::path& path, std::string_view bound) {
  const uint64_t max_bytes = limit(bound);
  Opened o = open_regular_fd(path);
  std::string refused;
  if (o.fd < 0) {
    if (o.missing) return std::optional<std::string>{};
    if (!o.not_regular) return std::unexpected(std::move(o.error));
    refused = std::move(o.error);
  } else if (o.size > max_bytes) {
    ::close(o.fd);
    refused = larger_than(max_bytes);
  } else {
    auto r = read_rest(o.fd, max_bytes);
    // Only the wording separates an exceeded bound from a read failure, so both sides must build
    // the text with larger_than.
    if (r || r.error() != larger_than(max_bytes)) return r;
    refused = r.error();  // it grew while read
  }
  auto moved = move_aside(path);
  if (!moved) {
    log_line(path.filename().string() + " cannot be used (" + refused + ") and stays: " + moved.error());
    // Returned as an error and not as missing, so the caller can tell that the file is still
    // there.
    return std::unexpected(std::move(refused));
  }
  log_line(path.filename().string() + " cannot be used (" + refused + "), kept as " + moved->filename().string());
  return std::optional<std::string>{};
}

std::expected<fs::path, std::string> move_aside(const fs::path& path) {
  std::string base = path.string() + ".bad-" + std::to_string(unix_secs());
  fs::path target = base;
  // rename would silently replace an existing target, so taken names get ".1", ".2" and so on.
  // symlink_status also counts a link that leads nowhere as taken.
  for (int i = 1; fs::exists(fs::symlink_status(target)); ++i) target = base + "." + std::to_string(i);
  if (::rename(path.c_str(), target.c_str()) != 0) return std::unexpected(err("move aside"));
  return target;
}

namespace {

bool lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// `name` ends with "<sep><n hex>.tmp" after at least one character of its own.
bool ends_with_hex_tmp(std::string_view name, char sep, size_t n) {
  constexpr std::string_view kTmp = ".tmp";
  // The 2 stands for the separator and one character before it. With n = 12 the shortest match has
  // 18 characters, and the index below cannot go under zero.
  if (!name.ends_with(kTmp) || name.size() < kTmp.size() + n + 2) return false;
  std::string_view stem = name.substr(0, name.size() - kTmp.size());
  return stem[stem.size() - n - 1] == sep && lower_hex(stem.substr(stem.size() - n));
}

}  // namespace

bool is_leftover_temp_name(std::string_view name) {
  // Dropping the leading dot first means that the remaining name needs a character of its own, so
  // "..0a1b2c3d4e5f.tmp" does not match.
  if (name.starts_with('.') && name.size() > 1 && ends_with_hex_tmp(name.substr(1), '.', 12)) return true;
  // The exact length leaves no room between prefix and digits: "wallet-" takes 7 + 16 + 4 = 27
  // characters.
  for (std::string_view prefix : {"wallet-", "passcode-"})
    if (name.size() == prefix.size() + 16 + 4 && name.starts_with(prefix) && ends_with_hex_tmp(name, '-', 16))
      return true;
  return !name.starts_with('.') && ends_with_hex_tmp(name, '.', 16);
}

std::vector<std::string> remove_leftover_temp_files(const fs::path& dir, std::chrono::seconds min_age) {
  std::vector<std::string> removed;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return removed;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!is_leftover_temp_name(name)) continue;
    struct stat st {};
    // lstat does not follow links, so a link with a matching name is left alone.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto changed = fs::last_write_time(entry.path(), ec);
    // With a minimum of 60 seconds, a file changed 59 seconds ago stays and one changed 60 seconds
    // ago goes. A time in the future gives a negative age, which also stays for any minimum of
    // zero or more.
    if (ec || now - changed < min_age) continue;
    if (::unlink(entry.path().c_str()) == 0) removed.push_back(name);
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace ombrix::core
