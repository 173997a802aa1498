// The program's start-up: crash hooks, the extension beside the executable, the command line,
// logging, the window and its four views, the loop state, then the event loop.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/routes.h"
#include "platform/platform.h"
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
  // Start-up's steps as they end: the step's name and the monotonic clock (CLOCK_MONOTONIC, the
  // same in every process) in milliseconds, for the start-up benchmark's per-phase times.
  std::vector<std::pair<std::string, double>> phases;
};
Browser& browser();

// Additions to start-up that only the test build makes: its main installs them before
// start_browser; the ombrix executable installs none.
struct StartupHooks {
  // A program, not a person, drives the browser: a fatal error goes to standard error instead of
  // a dialog.
  bool driven = false;
  // The scheme handler the views get, given the local web host's entry.
  platform::SchemeHandler (*wrap_scheme)(platform::SchemeHandler entry) = nullptr;
  // Runs at the end of start-up, before the event loop.
  void (*started)() = nullptr;
};
void set_startup_hooks(StartupHooks hooks);

// The handlers of the local web host's rows that other subsystems answer.
host::ApiHandlers api_handlers();
// Writes the product's mark as the icon `name` into the data folder's icon folder and adds that
// folder to the icon theme (after the platform's init).
void install_app_icon(std::string_view name);
// The body of "desk-warm": starts the background services once; the thread then ends.
void warm_services();

// Runs start-up up to the event loop (steps that end the process end it here).
void start_browser(const Options& options, int argc, char** argv);
// The window's close request: ends the loop with exit code 0.
void close_browser();
// Runs the event loop; returns the process exit code.
int run_browser();
// The whole program: start-up, the event loop, then the end of the process with the loop's code
// without unwinding (worker threads are never joined and may still be running).
[[noreturn]] void browser_main(int argc, char** argv);

}  // namespace ombrix::shell
