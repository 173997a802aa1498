#include "kit/x_window.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/browser_driver.h"

namespace ombrix::testkit {

std::optional<std::string> command_output(const std::string& cmd) {
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 256> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

std::string visible_window(const std::string& title) {
  auto ids = command_output("xdotool search --onlyvisible --name '^" + title + "$'");
  if (!ids) return "";
  return ids->substr(0, ids->find('\n'));
}

std::optional<WindowGeometry> window_geometry(const std::string& id) {
  auto g = command_output("xdotool getwindowgeometry --shell " + id);
  if (!g) return std::nullopt;
  const std::string text = "\n" + *g;
  auto value = [&](const char* key) -> std::optional<int> {
    auto at = text.find(std::string("\n") + key + "=");
    if (at == std::string::npos) return std::nullopt;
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
        return g && std::abs(g->x - (sw - g->w) / 2) <= 1 && std::abs(g->y - (sh - g->h) / 2) <= 1;
      },
      timeout);
  return centred ? g : std::nullopt;
}

bool picture_screen(const std::filesystem::path& png) {
  return std::system(("import -window root '" + png.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ombrix::testkit
