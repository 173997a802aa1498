/*
 * Derives the per-user data path from the environment and creates folders with mode 0700. Creating
 * and checking are separate steps: mkdir may find something already there, so an lstat check
 * afterwards decides whether it can be used. create_private_dirs passes the reason for a refusal
 * on as an error code, while private_temp_dir reduces it to an empty path.
 */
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
    // With HOME=/home/u and the other variables unset, the result is /home/u/.local/share/ombrix.
    base = *h / ".local" / "share";
  } else {
    base = ".";
  }
  return base.empty() ? fs::path("ombrix") : base / "ombrix";
}

namespace {

// Numbering starts at 1 because an error_code with value 0 reads as success.
enum class FolderProblem { Link = 1, NotFolder, OtherOwner, Writable };

class FolderCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "folder"; }
  std::string message(int c) const override {
    switch (static_cast<FolderProblem>(c)) {
      case FolderProblem::Link: return "the folder is a link";
      case FolderProblem::NotFolder: return "not a folder";
      case FolderProblem::OtherOwner: return "the folder belongs to another user";
      case FolderProblem::Writable: return "others can write in the folder";
    }
    return "unfit folder";
  }
};

std::error_code folder_error(FolderProblem p) {
  // Static because an error_code refers to its category without owning it, and categories compare
  // by address.
  static const FolderCategory category;
  return {static_cast<int>(p), category};
}

// `dir` and its missing parents, created 0700.
std::error_code make_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  // A root folder is its own parent, so the comparison ends the recursion there; a one-part
  // relative path has an empty parent.
  if (!parent.empty() && parent != dir) {
    if (auto e = make_private_dirs(parent)) return e;
  }
  // EEXIST passes because another process may have created the folder since the test above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::error_code own_folder_problem(const fs::path& dir) {
  struct stat st {};
  // lstat looks at a link itself, where stat would report its target.
  if (::lstat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (S_ISLNK(st.st_mode)) return folder_error(FolderProblem::Link);
  if (!S_ISDIR(st.st_mode)) return folder_error(FolderProblem::NotFolder);
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return folder_error(FolderProblem::OtherOwner);
  // Only write access counts here: 0755 passes, while 0775 leaves the group bit 0020 and fails.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder_error(FolderProblem::Writable);
  return {};
}

std::error_code create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  if (auto e = make_private_dirs(dir)) return e;
  return own_folder_problem(dir);
}

static bool private_folder_ok(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  // Stricter than own_folder_problem: the superuser's folders fail, and so does mere read access,
  // as 0755 leaves 0055.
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
    // The user id keeps the roots of different users apart in a shared temporary folder.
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
