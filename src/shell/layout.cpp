#include "shell/layout.h"

#include <algorithm>
#include <cmath>

namespace ombrix::shell {

namespace {
constexpr double kRail = 64, kToolbar = 84, kRadio = 78, kRadioCollapsed = 52, kMargin = 14, kMinPage = 200;
constexpr double kFloatMin = 240, kFloatMax = 360;
}  // namespace

const platform::Rect& ViewRects::of(platform::ViewId v) const {
  switch (v) {
    case platform::ViewId::Sidebar: return sidebar;
    case platform::ViewId::Toolbar: return toolbar;
    case platform::ViewId::Page: return page;
    case platform::ViewId::Radio: return radio;
  }
  return page;
}

ViewRects view_layout(double W, double H, const RadioLayout& st) {
  const double r = st.collapsed ? kRadioCollapsed : kRadio;
  const double w = std::max(W - kRail, kMinPage);
  ViewRects out;
  out.sidebar = {0, 0, kRail, H};
  out.toolbar = {kRail, 0, w, kToolbar};
  if (!st.floating) {
    out.radio = {kRail, std::max(H - r, kToolbar), w, r};
    out.page = {kRail, kToolbar, w, std::max(H - kToolbar - r, kMinPage)};
    return out;
  }
  const double f = std::min(std::max(W - 92, kFloatMin), kFloatMax);
  out.page = {kRail, kToolbar, w, std::max(H - kToolbar, kMinPage)};
  const double left = kRail + kMargin, top = kToolbar + kMargin;
  const double right = std::max(W - f - kMargin, left), bottom = std::max(H - r - kMargin, top);
  switch (st.corner) {
    case 1: out.radio = {left, bottom, f, r}; break;
    case 2: out.radio = {left, top, f, r}; break;
    case 3: out.radio = {right, top, f, r}; break;
    default: out.radio = {right, bottom, f, r}; break;
  }
  return out;
}

uint8_t radio_corner(std::string_view text) {
  if (text == "bl") return 1;
  if (text == "tl") return 2;
  if (text == "tr") return 3;
  return 0;
}

double zoom_step_in(double z) {
  for (double s : kZoomLadder)
    if (s > z + 0.001) return s;
  return kZoomLadder.back();
}

double zoom_step_out(double z) {
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it)
    if (*it < z - 0.001) return *it;
  return kZoomLadder.front();
}

double clamp_zoom(double z) {
  if (!std::isfinite(z)) return 1.0;
  double r = std::round(z * 100.0) / 100.0;  // std::round: halves away from zero
  return std::clamp(r, 0.25, 5.0);
}

}  // namespace ombrix::shell
