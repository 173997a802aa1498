/*
 * Appends time-stamped lines to the plain log and supplies the log and crash paths. log_line
 * builds the escaped line in memory before opening the file, and calls share no descriptor or
 * buffer.
 */
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/log.h"

namespace ombrix::core {

std::filesystem::path log_path() {
  auto dir = data_dir();
  (void)create_private_dirs(dir);
  return dir / "ombrix.log";
}

void append_log_text(std::string& out, std::string_view msg) {
  for (char ch : msg) {
    // Unsigned, so that UTF-8 bytes from 0x80 up compare as large values and pass unchanged
    // instead of looking like control bytes.
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\t') {
      out += '\t';
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      // High half first: 0x1b gives 1, then 11, which is 'b'.
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    }
  }
}

void log_line(std::string_view msg) {
  std::string line;
  line.reserve(msg.size() + 24);
  line += '[';
  line += std::to_string(unix_secs());
  line += "] ";
  append_log_text(line, msg);
  line += '\n';
  auto path = log_path();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: with O_APPEND the kernel places it whole at the end.
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    // An interrupted write is retried from the same offset; other failures drop the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::filesystem::path crash_dir() {
  auto dir = data_dir() / "crashes";
  (void)create_private_dirs(dir);
  return dir;
}

}  // namespace ombrix::core
