#include "core/data_dir.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix::core {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::nullopt;
  return fs::path(h);
}

fs::path data_dir() {
  fs::path base;
  if (const char* v = std::getenv("LOCALAPPDATA")) {
    base = v;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else if (auto h = home_dir()) {
    base = *h / ".local" / "share";
  } else {
    base = ".";
  }
  return base.empty() ? fs::path("ombrix") : base / "ombrix";
}

std::error_code create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto e = create_private_dirs(parent)) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

static bool private_folder_ok(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

fs::path private_temp_dir(const std::string& name) {
  fs::path root;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r && fs::is_directory(r)) {
    root = fs::path(r) / "ombrix";
  } else {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    root = tmp / ("ombrix-" + std::to_string(::getuid()));
  }
  // The root must be ours and private before anything is placed inside it.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!private_folder_ok(root)) return {};
  fs::path dir = root / name;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!private_folder_ok(dir)) return {};
  return dir;
}

}  // namespace ombrix::core
