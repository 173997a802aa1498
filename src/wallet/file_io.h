// The wallet's crash-safe file replacement, in two steps so a caller can check the temporary file
// before it replaces the real one. Internal to the wallet module.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrix::wallet::detail {

// "<prefix>" + 16 lower-case hex digits of a fresh random 64-bit value + ".tmp", in `dir`.
std::filesystem::path temp_sibling(const std::filesystem::path& dir, std::string_view prefix);

// Creates `tmp` exclusively (0600), writes all of `bytes` (retrying interrupted writes), fsyncs
// and closes it. On failure the temporary file is removed.
[[nodiscard]] std::expected<void, std::string> write_temp(const std::filesystem::path& tmp, std::string_view bytes);

// Moves `tmp` over `target` and fsyncs the folder, so the replace is on disk when this returns.
[[nodiscard]] std::expected<void, std::string> commit_temp(const std::filesystem::path& tmp, const std::filesystem::path& target);

}  // namespace ombrix::wallet::detail
