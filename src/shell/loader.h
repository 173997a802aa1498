// The web-process extension beside the executable, and the other files the program keeps there.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrix::shell {

// The running executable's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_exe_path();
// The folder beside the executable that holds the web-process extension ("ombrix-web").
std::filesystem::path extension_dir_for(const std::filesystem::path& exe);

// Makes sure the extension carried inside the program lies beside the executable `exe`, writing it when
// it is missing or differs from ours. When it cannot be written there, the program and the
// extension are copied into a private temporary folder, that copy is started with the same
// arguments, and this process ends with exit code 0. Returns the extension folder, or the error
// when no copy could be started either (start-up then goes on without the extension).
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_web_extension(const std::filesystem::path& exe,
                                                                      const std::vector<std::string>& args);

// Deletes a leftover staged update ("ombrix.next") beside the executable.
void clear_stale_next(const std::filesystem::path& exe);

}  // namespace ombrix::shell
