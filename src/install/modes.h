// The command-line modes: which one the arguments (or the executable's name) ask for, and
// carrying it out before any browser window exists.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install/surroundings.h"

namespace ombrix::install {

// The modes, the first present in this order.
enum class Mode { Browser, PatchSwap, Publish, PatchStatus, PatchApply, Uninstall, Install, Setup };
std::string_view mode_name(Mode m);  // "browser", "patch-swap", ..., "setup"
// Whether an executable's file name marks it as the installer: its stem, trimmed and lower-cased,
// is "ombrix-setup" or begins with "ombrix-setup " or "install ".
bool installer_file_name(const std::filesystem::path& exe);
Mode cli_mode(const std::vector<std::string>& args, const std::filesystem::path& exe);
// Carries out a mode other than Browser and ends the process with its exit code.
[[noreturn]] void run_cli_mode(Mode m, const std::vector<std::string>& args, const Surroundings& around);

}  // namespace ombrix::install
