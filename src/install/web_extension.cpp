// Placing the web-process extension the program carries.
#include "install/web_extension.h"

#include <string_view>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "platform/platform.h"

namespace ombrix::install {

namespace fs = std::filesystem;

fs::path extension_dir_for(const fs::path& exe) { return exe.parent_path() / "ombrix-web"; }

namespace {

// True when `path` already holds exactly `bytes`.
bool holds(const fs::path& path, std::string_view bytes) {
  auto r = core::read_file_bounded(path, bytes.size());  // anything else is written again
  return r && *r && **r == bytes;
}

std::expected<void, std::string> write_extension(const fs::path& dir) {
  const fs::path file = dir / std::string(platform::web_extension_name());
  const std::string_view bytes = platform::web_extension_bytes();
  // Web processes load the library from here: the folder must be this user's alone, or another
  // user could put their own in its place.
  if (auto e = core::create_private_dirs(dir)) return std::unexpected(dir.string() + ": " + e.message());
  if (holds(file, bytes)) return {};
  // Written when missing, and also when it differs: an extension left by another build would be
  // loaded into every web process.
  if (auto w = core::write_atomic(file, bytes, 0644); !w) return std::unexpected(w.error());
  core::log_line("wrote " + std::string(platform::web_extension_name()) + " beside exe");
  return {};
}

}  // namespace

std::expected<fs::path, std::string> ensure_web_extension(const fs::path& exe) {
  if (exe.empty()) return std::unexpected(std::string("no executable path"));
  const fs::path dir = extension_dir_for(exe);
  auto w = write_extension(dir);
  if (w) return dir;
  core::log_line("write extension beside exe: " + w.error());
  const fs::path private_dir = core::private_temp_dir("ombrix-web");
  if (private_dir.empty()) return std::unexpected(w.error());
  if (auto p = write_extension(private_dir); !p) {
    core::log_line("private extension write: " + p.error());
    return std::unexpected(p.error());
  }
  core::log_line("extension in " + private_dir.string());
  return private_dir;
}

}  // namespace ombrix::install
