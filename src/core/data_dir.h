// The per-user data folder and private folders.
#pragma once
#include <filesystem>
#include <optional>
#include <system_error>

namespace ombrix::core {

// The user's home folder: `$HOME` when set and not empty, else nothing. Reads the environment on
// every call.
std::optional<std::filesystem::path> home_dir();

// The data folder: `LOCALAPPDATA` when set (even empty, giving the relative "ombrix"), else
// `$XDG_DATA_HOME`, else `~/.local/share`, else "."; then "ombrix". Reads the environment on
// every call and creates nothing.
std::filesystem::path data_dir();

// Creates `dir` and its missing parents with mode 0700 (existing folders are left as they are).
std::error_code create_private_dirs(const std::filesystem::path& dir);

// A private per-user folder for files the Windows build keeps in "the temporary folder":
// `$XDG_RUNTIME_DIR/ombrix/<name>` when that exists, else `<tmp>/ombrix-<uid>/<name>`, created
// 0700 and checked with lstat to be a real folder owned by this user. Empty path on failure.
std::filesystem::path private_temp_dir(const std::string& name);

}  // namespace ombrix::core
