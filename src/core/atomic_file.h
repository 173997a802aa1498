// Crash-safe file replacement and reading.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::core {

// Replaces `path` with `bytes` so that a crash at any point leaves either the old or the new
// content: a temporary sibling created exclusively, written, fsync'd, renamed over the file, then
// the folder fsync'd. Missing parent folders are created 0700. The error text names the step.
[[nodiscard]] std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned mode = 0600);

// A descriptor open for reading on `path` only when it leads (links followed) to a regular file: a
// FIFO, a device, a socket or a folder is refused as "not a regular file" without waiting on it (the
// open does not block, and the kind is looked at on the descriptor, not on the name). The caller
// closes it. Error texts name the step ("open: {error}").
[[nodiscard]] std::expected<int, std::string> open_regular(const std::filesystem::path& path);

// A regular file whole when it holds at most `max_bytes`, or nothing when it does not exist; an
// error text when it is something else (refused as open_regular refuses it), larger ("larger than
// {max_bytes} bytes", also when it grows while read: at most max_bytes + 1 bytes are read), or
// cannot be read. For files whoever supplies them can make endless or blocking.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_file_bounded(const std::filesystem::path& path,
                                                                                     uint64_t max_bytes);

// A file of the data folder (or any file the program reads back after writing it) read as the
// outside input it is: read_file_bounded with the bound limit(`bound`), a "limit.file.<kind>" of
// the settings table. A file refused for its kind (a FIFO, a device, a folder, a link to one) or
// its size is moved aside as move_aside does, with a log line, and then reads as missing (it is no
// longer there), so a fresh one is written in its place; an error text when it could not be moved.
// Other failures (a read error, no permission) leave the file where it is and are an error text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_user_file(const std::filesystem::path& path,
                                                                                  std::string_view bound);

// "larger than {max_bytes} bytes": how a read that met more than its bound says so.
std::string larger_than(uint64_t max_bytes);

// The system's text for an error number (errno).
std::string errno_text(int error);

// Whether `path` names a regular file, following links: false when it is missing, a link that
// leads nowhere, or cannot be looked at.
bool is_regular_file(const std::filesystem::path& path);

// Moves an unreadable file aside as "<name>.bad-<unix seconds>" (a numbered suffix when that name
// is taken) so nothing writes over it. Returns the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

// The names of the temporary files that this program's crash-safe writes make and that a kill
// in the middle of one leaves behind: ".<name>.<12 hex>.tmp" (write_atomic), "<name>.<16 hex>.tmp"
// (the seal key file), and "wallet-" or "passcode-" with 16 hex and ".tmp" (the wallet's files);
// the hex digits in lower case, <name> not empty.
bool is_leftover_temp_name(std::string_view name);

// Removes from `dir` itself (not its subfolders) every regular file whose name is a leftover
// temporary name and that was last changed at least `min_age` ago (a younger one may belong to a
// write still under way in another process). The names removed; nothing when `dir` is missing.
std::vector<std::string> remove_leftover_temp_files(const std::filesystem::path& dir, std::chrono::seconds min_age);

}  // namespace ombrix::core
