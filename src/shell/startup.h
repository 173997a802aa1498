// The program's start-up: crash hooks, the extension beside the executable, the command line,
// logging, the window and its four views, the loop state, then the event loop.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/layout.h"

namespace ombrix::shell {

struct Options {
  std::vector<std::string> args;  // the arguments after the program name
  std::optional<std::filesystem::path> screenshot;  // --screenshot PATH
  std::filesystem::path exe;                         // the running executable
};
// Collects the command line. An argument that is not valid UTF-8 is an internal error.
Options parse_options(int argc, char** argv);

// The state the event loop owns once start-up is done (UI thread only).
struct Browser {
  RadioLayout radio;
  double zoom = 1.0;
  std::string first_url;
  std::array<bool, 4> start_loaded{};  // each view has finished loading its start page
  std::optional<std::filesystem::path> screenshot;
};
Browser& browser();

// Runs start-up up to the event loop (steps that end the process end it here).
void start_browser(const Options& options, int argc, char** argv);
// The window's close request: ends the loop with exit code 0.
void close_browser();
// Runs the event loop; returns the process exit code.
int run_browser();

}  // namespace ombrix::shell
