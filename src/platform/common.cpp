// Pieces of the platform layer that both backends share: view names, header lookups, the check
// of the addresses views load, the icon folder's layout, the Authorize dialog's geometry and the
// confirmation windows' guard against stray clicks.

#include "platform/platform.h"

#include <algorithm>

#include "core/log.h"
#include "core/url.h"

namespace ombrix::platform {

namespace {
// Folds only the ASCII letters, whatever the locale: 'A' is 65 and becomes 97. Bytes from 128 up
// must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The first match wins when a header is repeated. The result is a view, not a copy, so the headers
// must outlive it.
std::optional<std::string_view> find_header(const std::vector<Header>& hs, std::string_view name) {
  for (const auto& [n, v] : hs)
    if (iequal(n, name)) return std::string_view(v);
  return std::nullopt;
}
}  // namespace

std::string_view view_name(ViewId v) {
  switch (v) {
    case ViewId::Sidebar: return "sidebar";
    case ViewId::Toolbar: return "toolbar";
    case ViewId::Page: return "page";
    case ViewId::Radio: return "radio";
  }
  // Reached only by a value outside the four cases.
  return "?";
}

// ".png" is appended rather than set as the extension, because a name may hold a dot:
// "ombrix.Setup" must give "ombrix.Setup.png".
std::filesystem::path icon_file_in(const std::filesystem::path& dir, std::string_view name) {
  return dir / "hicolor" / "256x256" / "apps" / (std::string(name) + ".png");
}

bool loadable_url(std::string_view url) {
  auto u = core::parse_url(url);
  if (!u) return false;
  if (u->scheme == "http" || u->scheme == "https" || u->scheme == kScheme) return true;
  // Of the about: addresses only about:blank passes.
  return u->scheme == "about" && u->opaque_path && u->path == "blank";
}

bool admit_load(ViewId view, std::string_view url) {
  if (loadable_url(url)) return true;
  constexpr size_t kShown = 200;
  // At most 200 bytes of the address are logged, with "..." marking a cut, so a very long one
  // cannot flood the log.
  std::string line = "load refused in the " + std::string(view_name(view)) + " view: " +
                     std::string(url.substr(0, kShown)) + (url.size() > kShown ? "..." : "");
  core::log_line(line);
  return false;
}

std::optional<std::string_view> SchemeRequest::header(std::string_view name) const {
  return find_header(headers, name);
}
std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace ombrix::platform

namespace ombrix::platform {

// Lengths are given for 96 dpi and scaled; a lower dpi counts as 96. The height is the sum of the
// parts, so the prompt gets exactly the clamped text height. At 96 dpi with text 100 high, the
// height is 396, reject spans 262 to 306, authorize 316 to 360, and the prompt 146 to 246.
AuthorizeLayout authorize_layout(int32_t text_height, uint32_t dpi) {
  const int64_t d = dpi < 96 ? 96 : dpi;
  // Multiplies in 64 bits before dividing, and rounds down: 18 at 120 dpi gives 22.
  auto s = [d](int64_t len) { return static_cast<int32_t>(len * d / 96); };
  AuthorizeLayout l;
  l.width = s(420);
  l.pad = s(18);
  l.icon = s(36);
  const int32_t button = s(44), gap = s(10), half = static_cast<int32_t>(d / 2), sixth = static_cast<int32_t>(d / 6);
  l.text_height = std::clamp(text_height, half, s(220));
  const int32_t pad = l.pad, w = l.width;
  l.height = l.text_height + 4 * pad + gap + s(22) + s(40) + sixth + half + 2 * button;
  const int32_t h = l.height;
  l.strip = {pad, pad, w - pad, pad + static_cast<int32_t>(d / 32)};
  l.name = {2 * pad + half, 2 * pad, w - 2 * pad, 2 * pad + l.icon};
  l.label = {2 * pad, 2 * pad + half, w - 2 * pad, 2 * pad + half + pad};
  l.heading = {2 * pad, 2 * pad + half + s(22), w - 2 * pad, 2 * pad + half + s(22) + s(34)};
  l.reject = {2 * pad, h - 2 * pad - 2 * button - gap, w - 2 * pad, h - 2 * pad - button - gap};
  l.authorize = {2 * pad, h - 2 * pad - button, w - 2 * pad, h - 2 * pad};
  l.prompt = {2 * pad, l.heading.top + s(40), w - 2 * pad, l.reject.top - sixth};
  return l;
}

// The gap between the buttons belongs to neither and gives None. Coordinates must be in the
// layout's scaled pixels.
AuthorizeButton authorize_button_at(const AuthorizeLayout& l, int32_t x, int32_t y) {
  if (l.reject.contains(x, y)) return AuthorizeButton::Reject;
  if (l.authorize.contains(x, y)) return AuthorizeButton::Authorize;
  return AuthorizeButton::None;
}

}  // namespace ombrix::platform

namespace ombrix::platform {

// Starts the guard afresh, so both the delay and the pointer movement are needed again each time.
void ClickGuard::shown(uint64_t now_ms, std::optional<Point> pointer) {
  shown_ms_ = now_ms;
  rest_ = pointer;
  moved_ = false;
}

// When shown had no position, the first one reported becomes the resting point and does not count
// as movement. After (5,5), another (5,5) changes nothing, while (6,5) sets moved_ until the next
// shown.
void ClickGuard::pointer_at(int64_t x, int64_t y) {
  if (!shown_ms_ || moved_) return;
  if (!rest_) rest_.emplace(x, y);
  else if (*rest_ != std::pair{x, y}) moved_ = true;
}

// The order test comes first because the subtraction is unsigned: shown at 1000 and asked at 990,
// it would wrap to a huge value and pass the delay.
bool ClickGuard::takes_clicks(uint64_t now_ms) const {
  return shown_ms_ && moved_ && now_ms >= *shown_ms_ && now_ms - *shown_ms_ >= kConfirmClickDelayMs;
}

}  // namespace ombrix::platform
