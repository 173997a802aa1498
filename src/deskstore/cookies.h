// The cookie manager's logic, apart from the web view's cookie store: how a cookie is listed for
// the cookie page, which cookies belong to a site, the first-party cookie of the local origin, and
// the list object the page receives. The shell feeds it the cookies of the page view's store and
// carries out the deletions it picks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::desk {

struct Cookie {
  std::string name, value;
  std::optional<std::string> domain, path;
  std::optional<bool> http_only, secure;
  std::optional<double> expires;  // Unix seconds; none for a session cookie
  std::string same_site;          // "Strict", "Lax", "None" or "" when not stated
};

inline constexpr size_t COOKIE_VALUE_SHOWN = 72;
inline constexpr uint64_t FIRST_PARTY_COOKIE_SECS = 157680000;  // five years of 365 days

// {name, value (72 characters then "…"), domain without one leading dot, path ("/"), http_only,
// secure, session, same_site, expires (Unix seconds, negative as 0; null for a session cookie)}.
nlohmann::json cookie_json(const Cookie& c);
// {ok: true, count, page, cookies, profile}.
nlohmann::json cookie_list_json(const std::vector<Cookie>& cookies, std::string_view page, std::string_view profile);

// The cookies that belong to a site, in list order: the host (trimmed, leading dots removed, ASCII
// lower case) equals the cookie's domain, is a parent of it, or is below it.
std::vector<Cookie> cookies_of_site(const std::vector<Cookie>& cookies, std::string_view host);

// The first-party cookie "ombrix=1p" of the local origin's host, path "/", Lax, expiring five
// years after `now_secs`.
Cookie first_party_cookie(uint64_t now_secs);

}  // namespace ombrix::desk
