// Where the program's own files are: its names and version, the running executable, the install,
// staging and channel folders, making folders and copying beside the executable, and starting an
// executable from its folder.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ombrix::install {

inline constexpr std::string_view kVersion = "1.1.13";
inline constexpr std::string_view kTarget = "x86_64-linux-gnu";
inline constexpr std::string_view kExeName = "ombrix";
inline constexpr std::string_view kNextName = "ombrix.next";

// The running executable's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_exe_path();
std::filesystem::path exe_dir();      // the running executable's folder, else "."
std::filesystem::path staging_dir();  // the data folder's "staging" (mode 0700): ombrix.next and its manifest
std::filesystem::path install_dir();  // LOCALAPPDATA/Programs/ombrix when set, else ~/.local/lib/ombrix
std::filesystem::path channel_dir();  // the data folder's "channel"

// Creates `dir` and its missing parents with mode 0755 whatever the umask, so that a folder the
// updater made never counts as one others can write. Existing folders are left as they are, but
// `dir` itself must be one of this user's own that only its owner can write (core::own_folder_problem).
std::error_code make_dirs(const std::filesystem::path& dir);
// Whether two paths name the same file (canonical forms equal, or neither can be made canonical).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// Copies `name` from `from` into `to` when it is a regular file there; failures ignored.
void copy_sibling_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view name);

// Processes start through platform::spawn_detached: a new session, standard streams on
// /dev/null, no inherited descriptors, the arguments as a vector.
// Starts `exe` with "--app" in its own folder; "relaunch: {}" on failure.
[[nodiscard]] std::expected<void, std::string> relaunch(const std::filesystem::path& exe);
// Logs "launch {}" and starts `exe` without arguments in its own folder.
[[nodiscard]] std::expected<void, std::string> launch_exe(const std::filesystem::path& exe);

}  // namespace ombrix::install
