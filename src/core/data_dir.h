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

// Creates `dir` and its missing parents with mode 0700 (existing folders are left as they are),
// then makes sure `dir` is a folder of this program's own (own_folder_problem): an error whose
// message says what is wrong with it when it is not.
std::error_code create_private_dirs(const std::filesystem::path& dir);

// What makes `dir` unfit to be written into: it is a link, no folder, another user's (a folder of
// the superuser, who can change anything anyway, passes), or writable by its group or by others;
// nothing when it is fit, and an error code of the system when it cannot be looked at.
std::error_code own_folder_problem(const std::filesystem::path& dir);

// A private per-user folder for files the Windows build keeps in "the temporary folder":
// `$XDG_RUNTIME_DIR/ombrix/<name>` when that exists, else `<tmp>/ombrix-<uid>/<name>`, created
// 0700 and checked with lstat to be a real folder owned by this user. Empty path on failure.
std::filesystem::path private_temp_dir(const std::string& name);

}  // namespace ombrix::core
