// Pieces of the platform layer that both backends share: view names and header lookups.

#include "platform/platform.h"

namespace ombrix::platform {

namespace {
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
  return "?";
}

std::optional<std::string_view> SchemeRequest::header(std::string_view name) const {
  return find_header(headers, name);
}
std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace ombrix::platform
