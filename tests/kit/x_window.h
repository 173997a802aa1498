// The windows of the test's X display as a person sees them: found by title and measured with
// xdotool, and pictured with ImageMagick's `import`. Needs a display (run the test under xvfb-run).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ombrix::testkit {

// Runs a shell command and gives its standard output, or nothing when it failed.
std::optional<std::string> command_output(const std::string& cmd);

// The first visible (mapped) window titled exactly `title` ("" when there is none).
std::string visible_window(const std::string& title);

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
