// Where the four views sit in the window, the radio corner names, and the zoom ladder.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace ombrix::shell {

struct RadioLayout {
  bool floating = false;
  bool collapsed = false;
  uint8_t corner = 0;  // 0 bottom-right, 1 bottom-left, 2 top-left, 3 top-right
};

struct ViewRects {
  platform::Rect sidebar, toolbar, page, radio;
  const platform::Rect& of(platform::ViewId v) const;
};

// The rectangles for an inner size of w by h logical pixels.
ViewRects view_layout(double w, double h, const RadioLayout& radio);
// "bl" 1, "tl" 2, "tr" 3, anything else 0.
uint8_t radio_corner(std::string_view text);

inline constexpr std::array<double, 17> kZoomLadder = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
double zoom_step_in(double z);
double zoom_step_out(double z);
// A stored or requested factor made usable: not finite gives 1.0; else rounded to two decimals
// (halves away from zero) and clamped to 0.25..5.0.
double clamp_zoom(double z);

}  // namespace ombrix::shell
