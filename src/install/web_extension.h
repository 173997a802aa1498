// The web-process extension the program carries, placed beside the executable (or in a private
// per-user folder) for the web context to load.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace ombrix::install {

// The folder beside the executable that holds the web-process extension ("ombrix-web").
std::filesystem::path extension_dir_for(const std::filesystem::path& exe);

// Makes sure the extension carried inside the program lies beside the executable `exe`, writing it
// (atomically) when it is missing or its bytes differ from ours, so an updated build never runs an
// older extension. When the executable's folder cannot be written, the extension goes into a
// private per-user folder instead, which the web context then points at. Returns the extension
// folder, or the error when neither could be written (start-up then goes on without it).
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_web_extension(const std::filesystem::path& exe);

}  // namespace ombrix::install
