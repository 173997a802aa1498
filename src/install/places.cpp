// The program's own files and folders, and starting an executable from its folder.
#include "install/places.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "platform/platform.h"

namespace ombrix::install {

namespace fs = std::filesystem;

// Answers where the program's executable and folders are, creates folders, and starts executables
// detached in their own folder. exe_dir builds on current_exe_path and falls back to the working
// folder, as install_dir does when neither LOCALAPPDATA nor a home folder is known. The channel
// and staging paths are only computed; making the folders is left to the callers.
std::expected<fs::path, std::string> current_exe_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

fs::path exe_dir() {
  auto exe = current_exe_path();
  if (!exe || !exe->has_parent_path()) return ".";
  return exe->parent_path();
}

fs::path install_dir() {
  if (const char* l = std::getenv("LOCALAPPDATA")) return fs::path(l) / "Programs" / "ombrix";
  if (auto h = core::home_dir()) return *h / ".local" / "lib" / "ombrix";
  return fs::path(".") / "Programs" / "ombrix";
}

fs::path channel_dir() { return core::data_dir() / "channel"; }
fs::path staging_dir() { return core::data_dir() / "staging"; }

namespace {

// Parents are made before children, and an existing folder ends the recursion. The umask can only
// take bits away from 0755, so mkdir gives group and others no write permission. EEXIST is
// accepted because another process may make the folder between the check and the call.
std::error_code make_open_dirs(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto e = make_open_dirs(dir.parent_path())) return e;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category());
  return {};
}

}  // namespace

std::error_code make_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  if (auto e = make_open_dirs(dir)) return e;
  return core::own_folder_problem(dir);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  // When just one path is missing the answer is false, which lets publish copy into a channel
  // folder that has no executable yet.
  if (ea && eb) return true;
  return !ea && !eb && ca == cb;
}

void copy_sibling_file(const fs::path& from, const fs::path& to, std::string_view name) {
  if (!core::is_regular_file(from / name) || same_file(from / name, to / name)) return;
  std::error_code ec;
  fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, ec);
}

std::expected<void, std::string> relaunch(const fs::path& exe) {
  // A bare file name has no parent path, so the working folder is used.
  auto r = platform::spawn_detached(exe, {"--app"}, exe.has_parent_path() ? exe.parent_path() : fs::path("."));
  if (!r) return std::unexpected("relaunch: " + r.error());
  return {};
}

std::expected<void, std::string> launch_exe(const fs::path& exe) {
  core::log_line("launch " + exe.string());
  return platform::spawn_detached(exe, {}, exe.has_parent_path() ? exe.parent_path() : fs::path("."));
}

}  // namespace ombrix::install
