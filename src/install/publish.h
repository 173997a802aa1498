// The release step: the running executable copied into a channel folder beside its signed manifest.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrix::install {

// Publishes the running executable into `target` (the data folder's channel
// when empty), signed with the key file named by OMBRIX_PUBLISH_KEY (mode 0600). Returns the line
// for standard output, or the failure text.
[[nodiscard]] std::expected<std::string, std::string> publish(const std::filesystem::path& target);
// The target folder of `--publish`: the argument after it unless absent or beginning with "-".
std::filesystem::path publish_target(const std::vector<std::string>& args);

}  // namespace ombrix::install
