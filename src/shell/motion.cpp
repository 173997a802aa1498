// Chooses between the animated and the still form of the decorative motion (see motion.h).
#include "shell/motion.h"

#include <array>
#include <cstdlib>

#include "core/log.h"
#include "platform/platform.h"

namespace ombrix::shell {

namespace {

bool contains_nocase(std::string_view text, std::string_view word) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

std::string quoted(std::string_view renderer) {
  return renderer.empty() ? std::string("no GL") : "renderer \"" + std::string(renderer) + "\"";
}

bool g_software_gl = false;  // written once by start-up on the UI thread, before the views

}  // namespace

bool software_renderer(std::string_view gl_renderer) {
  // Mesa's CPU drivers (llvmpipe, softpipe, the old swrast "Software Rasterizer"), Google's
  // SwiftShader, and drivers that call themselves software outright.
  static constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swiftshader", "swrast",
                                                                "software"};
  if (gl_renderer.find_first_not_of(" \t") == std::string_view::npos) return true;
  for (auto w : kSoftware)
    if (contains_nocase(gl_renderer, w)) return true;
  return false;
}

MotionChoice choose_motion(std::string_view gl_renderer, std::string_view forced) {
  const bool software = software_renderer(gl_renderer);
  if (forced == "still") return {Motion::Still, software, "still, as OMBRIX_MOTION asks (" + quoted(gl_renderer) + ")"};
  if (forced == "full") return {Motion::Full, software, "full, as OMBRIX_MOTION asks (" + quoted(gl_renderer) + ")"};
  std::string ignored = forced.empty() ? "" : "; OMBRIX_MOTION=\"" + std::string(forced) + "\" ignored";
  if (software) return {Motion::Still, true, "still: software rendering, " + quoted(gl_renderer) + ignored};
  return {Motion::Full, false, "full: hardware " + quoted(gl_renderer) + ignored};
}

void apply_motion() {
  const char* forced = std::getenv("OMBRIX_MOTION");
  const std::string renderer = platform::gl_renderer();
  MotionChoice c = choose_motion(renderer, forced ? forced : "");
  platform::set_animations(c.motion == Motion::Full);
  core::log_line("motion " + c.reason);
  // Whatever the pages' motion, a software GL composites the window faster on the CPU.
  g_software_gl = c.software;
  if (g_software_gl && platform::draw_window_on_cpu()) core::log_line("window drawn with cairo");
  // and paints the documents for less memory than through the GL's buffers.
  if (g_software_gl && platform::paint_pages_on_cpu()) core::log_line("pages painted on the CPU");
}

bool software_gl() { return g_software_gl; }

}  // namespace ombrix::shell
