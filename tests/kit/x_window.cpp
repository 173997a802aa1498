/*
 * Drives and observes X windows by running command-line tools through the shell and reading their
 * output. The waiting functions repeat a search or a measurement through
 * BrowserProcess::wait_until until it gives the wanted state. A search that failed is kept apart
 * from one that found nothing, so that a passing error is retried and never taken for an absent
 * window. Clicking builds on waiting for the window, and centring on repeated geometry readings.
 */
#include "kit/x_window.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "kit/browser_driver.h"

namespace ombrix::testkit {

CommandResult run_command(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  std::array<char, 256> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // The output is read to its end before pclose waits for the command, so a command that writes
  // much cannot block on a full pipe.
  return {::pclose(p), std::move(out)};
}

std::optional<std::string> command_output(const std::string& cmd) {
  auto r = run_command(cmd + " 2>/dev/null");
  // Status 0 means a normal exit with code 0; a non-zero exit code, a signal and a failed popen
  // (-1) all give nothing.
  return r.status == 0 ? std::optional(std::move(r.output)) : std::nullopt;
}

namespace {

// The ids an xdotool search finds, or nothing when the search failed: xdotool gives a whole
// search up when any window of the display goes away while it looks, so one search is only
// good inside a wait.
std::optional<std::vector<std::string>> search(const std::string& criteria) {
  // Standard error is merged into the output on purpose: the next line tells a failure from an
  // empty result by whether any text was written. After 10 seconds timeout ends the search with a
  // non-zero code, which counts as failed.
  const auto [status, out] = run_command("timeout 10 xdotool search " + criteria + " 2>&1");
  // Exit code 1 with no text is a search that worked and matched nothing, so it yields an empty
  // list. Exit code 1 with a message yields nullopt.
  const bool found_none = WIFEXITED(status) && WEXITSTATUS(status) == 1 && out.empty();
  if (status != 0 && !found_none) return std::nullopt;
  std::vector<std::string> ids;
  // Splits the output into lines, skipping empty ones and accepting a last line without a newline.
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    if (nl > at) ids.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  return ids;
}

std::optional<std::vector<std::string>> titled(const std::string& title) {
  // The name is a regular expression, so without the anchors a longer title containing this one
  // would match too.
  return search("--onlyvisible --name '^" + title + "$'");
}

}  // namespace

std::string wait_window(const std::string& title, std::chrono::milliseconds timeout) {
  std::string id;
  BrowserProcess::wait_until(
      [&] {
        auto ids = titled(title);
        // A failed search and an empty one both keep the wait going. When several windows share
        // the title, the first one listed is taken.
        if (ids && !ids->empty()) id = ids->front();
        return !id.empty();
      },
      timeout);
  return id;
}

bool wait_window_gone(const std::string& title, std::chrono::milliseconds timeout) {
  return BrowserProcess::wait_until(
      [&] {
        auto ids = titled(title);
        // Needs a search that succeeded and found none; a failed search says nothing about the
        // window.
        return ids && ids->empty();
      },
      timeout);
}

size_t visible_windows() {
  std::optional<std::vector<std::string>> ids;
  // The empty pattern matches any name, and depth 1 keeps the search to direct children of the
  // root window. An empty list is a valid answer and ends the wait; only failed searches are
  // repeated.
  BrowserProcess::wait_until([&] { return (ids = search("--onlyvisible --maxdepth 1 --name ''")).has_value(); },
                             std::chrono::seconds(30));
  return ids ? ids->size() : 0;
}

bool click_in_window(const std::string& title, int x, int y) {
  const std::string id = wait_window(title, std::chrono::seconds(30));
  // The --sync option waits for the focus to arrive, so the outer timeout bounds a window that
  // never takes it.
  return !id.empty() && command_output("timeout 30 xdotool windowfocus --sync " + id + " mousemove --window " + id +
                                       " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

std::optional<WindowGeometry> window_geometry(const std::string& id) {
  auto g = command_output("xdotool getwindowgeometry --shell " + id);
  if (!g) return std::nullopt;
  // The added newline puts one before the first line too, so a key is found only at the start of a
  // line.
  const std::string text = "\n" + *g;
  auto value = [&](const char* key) -> std::optional<int> {
    auto at = text.find(std::string("\n") + key + "=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the newline, the key and the equals sign: for "\nWIDTH=400" the number starts 7
    // characters after the match.
    return std::atoi(text.c_str() + at + std::strlen(key) + 2);
  };
  auto x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
  if (!x || !y || !w || !h) return std::nullopt;
  return WindowGeometry{*x, *y, *w, *h};
}

std::optional<WindowGeometry> wait_centred(const std::string& id, std::chrono::milliseconds timeout,
                                           std::string* last) {
  int sw = 0, sh = 0;
  auto screen = command_output("xdotool getdisplaygeometry");
  if (!screen || std::sscanf(screen->c_str(), "%d %d", &sw, &sh) != 2) return std::nullopt;
  std::optional<WindowGeometry> g;
  const bool centred = BrowserProcess::wait_until(
      [&] {
        g = window_geometry(id);
        if (last)
          *last = g ? "at " + std::to_string(g->x) + "," + std::to_string(g->y) + " size " + std::to_string(g->w) +
                          "x" + std::to_string(g->h) + " on a " + std::to_string(sw) + "x" + std::to_string(sh) + " screen"
                    : "no geometry for window " + id;
        // One pixel of slack absorbs the rounding of halves. On a screen 1280 wide, a window 401
        // wide should start at 439 (879 / 2 rounded down), and 438 to 440 are accepted.
        return g && std::abs(g->x - (sw - g->w) / 2) <= 1 && std::abs(g->y - (sh - g->h) / 2) <= 1;
      },
      timeout);
  return centred ? g : std::nullopt;
}

bool picture_screen(const std::filesystem::path& png) {
  return std::system(("import -window root '" + png.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ombrix::testkit
