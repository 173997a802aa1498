// The windows of the test's X display as a person sees them: found by title and measured with
// xdotool, and pictured with ImageMagick's `import`. Needs a display (run the test under xvfb-run).
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ombrix::testkit {

// Runs a shell command: its wait status (as from waitpid) and what it wrote to standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_command(const std::string& cmd);
// Runs a shell command and gives its standard output, or nothing when it failed.
std::optional<std::string> command_output(const std::string& cmd);

// Waits until a window titled exactly `title` is visible (mapped) and gives its id ("" when
// `timeout` passed first).
std::string wait_window(const std::string& title, std::chrono::milliseconds timeout);
// Waits until no window titled exactly `title` is visible; false when `timeout` passed first.
bool wait_window_gone(const std::string& title, std::chrono::milliseconds timeout);

// How many top-level windows are visible (0 when no search answered within 30 s).
size_t visible_windows();

// Focuses the visible window titled exactly `title` and clicks at (x, y) of it, in its own
// coordinates; false when there was no such window within 30 s or xdotool failed.
bool click_in_window(const std::string& title, int x, int y);

// Where a window is on the screen and how large it is.
struct WindowGeometry {
  int x = 0, y = 0, w = 0, h = 0;
};
std::optional<WindowGeometry> window_geometry(const std::string& id);

// Waits until the window stands at the centre of the screen, where the Authorize dialog moves
// itself once its first frame is painted (it is mapped elsewhere before that). Its geometry there,
// or nothing when `timeout` passed first; `last` gets the last reading.
std::optional<WindowGeometry> wait_centred(const std::string& id, std::chrono::milliseconds timeout,
                                           std::string* last = nullptr);

// A picture of the whole screen (the root window) as a PNG; false when it could not be taken.
bool picture_screen(const std::filesystem::path& png);

}  // namespace ombrix::testkit
