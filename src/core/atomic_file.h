// Crash-safe file replacement and reading.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::core {

// Replaces `path` with `bytes` so that a crash at any point leaves either the old or the new
// content: a temporary sibling created exclusively, written, fsync'd, renamed over the file, then
// the folder fsync'd. Missing parent folders are created 0700. The error text names the step.
[[nodiscard]] std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned mode = 0600);

// The whole file, or nothing when it does not exist; an error text when it exists but cannot be read.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path);

// Moves an unreadable file aside as "<name>.bad-<unix seconds>" (a numbered suffix when that name
// is taken) so nothing writes over it. Returns the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

}  // namespace ombrix::core
