#include "deskstore/cookies.h"

#include <cmath>

#include "core/text.h"
#include "deskstore/urls.h"

namespace ombrix::desk {

using nlohmann::json;

namespace {

std::string strip_leading_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return std::string(s);
}

bool ends_with_label(std::string_view s, std::string_view suffix) {
  return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix &&
         s[s.size() - suffix.size() - 1] == '.';
}

}  // namespace

json cookie_json(const Cookie& c) {
  std::string value = c.value;
  if (value.size() > COOKIE_VALUE_SHOWN) value = core::first_chars(value, COOKIE_VALUE_SHOWN) + "\u2026";
  std::string domain = c.domain.value_or("");
  if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  json expires = nullptr;
  if (c.expires) {
    double e = std::isfinite(*c.expires) ? std::floor(*c.expires) : 0;
    expires = e < 0 ? 0 : static_cast<int64_t>(std::min(e, 9.0e18));
  }
  return json{{"name", c.name},
              {"value", value},
              {"domain", domain},
              {"path", c.path.value_or("/")},
              {"http_only", c.http_only.value_or(false)},
              {"secure", c.secure.value_or(false)},
              {"session", !c.expires.has_value()},
              {"same_site", c.same_site},
              {"expires", expires}};
}

json cookie_list_json(const std::vector<Cookie>& cookies, std::string_view page, std::string_view profile) {
  json list = json::array();
  for (const auto& c : cookies) list.push_back(cookie_json(c));
  return json{{"ok", true}, {"count", cookies.size()}, {"page", page}, {"cookies", std::move(list)},
              {"profile", profile}};
}

std::vector<Cookie> cookies_of_site(const std::vector<Cookie>& cookies, std::string_view host) {
  std::string h = core::ascii_lower(strip_leading_dots(core::trim_space(host)));
  std::vector<Cookie> out;
  for (const auto& c : cookies) {
    std::string d = core::ascii_lower(strip_leading_dots(c.domain.value_or("")));
    if (d == h || ends_with_label(d, h) || ends_with_label(h, d)) out.push_back(c);
  }
  return out;
}

Cookie first_party_cookie(uint64_t now_secs) {
  Cookie c;
  c.name = "ombrix";
  c.value = "1p";
  c.domain = std::string(LOCAL_HOST);
  c.path = "/";
  c.http_only = false;
  c.secure = false;
  c.same_site = "Lax";
  c.expires = static_cast<double>(now_secs + FIRST_PARTY_COOKIE_SECS);
  return c;
}

}  // namespace ombrix::desk
