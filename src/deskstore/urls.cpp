#include "deskstore/urls.h"

#include <array>
#include <cstdint>

#include "core/text.h"
#include "core/url.h"

namespace ombrix::desk {

using core::ascii_iequal;
using core::ascii_lower;
using core::first_chars;

namespace {

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

constexpr std::string_view SCHEME_PREFIX = "ombrix://";

std::string page_alias(std::string name) {
  if (name.empty()) return "home";
  if (name == "quzpay") return "pay";
  return name;
}

// A page of the local origin: the text between the first "<host>/" and the next one, without its
// query, trailing slashes and ".html" endings.
std::string local_origin_page(std::string_view t) {
  // Without the marker, rest stays empty and page_alias turns it into the home page.
  std::string marker = std::string(LOCAL_HOST) + "/";
  std::string_view rest;
  if (auto at = t.find(marker); at != std::string_view::npos) {
    rest = t.substr(at + marker.size());
    if (auto next = rest.find(marker); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  // The query goes first because it would hide the slashes and ".html" at the end: "pay.html?x=1"
  // becomes "pay.html", then "pay".
  if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  // Whatever follows this prefix is dropped, so all such addresses share one page address.
  if (starts_with(rest, "didavod")) return "ombrix://didavod";
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (ends_with(rest, ".html")) rest.remove_suffix(5);
  return std::string(SCHEME_PREFIX) + page_alias(std::string(rest));
}

bool is_http(const core::Url& u) { return u.scheme == "http" || u.scheme == "https"; }

// Replaces the host when the host parser accepts the new text.
void set_host(core::Url& u, const std::string& h) {
  // If the parser refuses the text, the old host stays and the address remains usable.
  if (auto parsed = core::parse_host(h, core::is_special_scheme(u.scheme))) u.host = *parsed;
}

// The serialisation, without the final "/" of a bare root that has no query.
std::string serialise_root_trimmed(const core::Url& u) {
  std::string s = core::href(u, true);
  if ((u.path == "/" || u.path.empty()) && !u.query && !s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool is_tracking_param(std::string_view name) {
  static constexpr std::array<std::string_view, 13> names = {
      "_ga", "_gl", "gclid", "dclid", "yclid", "gbraid", "wbraid",
      "fbclid", "mc_eid", "mc_cid", "twclid", "igshid", "msclkid"};
  // Names are compared in lower case, so UTM_Source is dropped like utm_source.
  std::string n = ascii_lower(name);
  if (starts_with(n, "utm_")) return true;
  for (auto t : names)
    if (n == t) return true;
  return false;
}

bool is_ipv4_text(std::string_view h) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    unsigned v = 0;
    while (i < h.size() && h[i] >= '0' && h[i] <= '9' && i - start < 3) v = v * 10 + (h[i++] - '0');
    if (i == start || v > 255 || (i - start > 1 && h[start] == '0')) return false;
    ++parts;
    if (i == h.size()) return parts == 4;
    if (h[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// Sign-in steps: paths that give a sign-in flow away wherever they appear, then host-bound
// paths. The hosts are the known identity providers' sign-in hosts.
constexpr std::array<std::string_view, 14> SIGNIN_PATHS = {
    "/checkcookie", "/setsid", "/servicelogin", "/signin/oauth", "/signin/identifier",
    "/signin/challenge", "/signin/continue", "/v3/signin/", "/accounts/setsid", "/rotatecookies",
    "/o/oauth2/", "/oauth2/auth", "/oauth/authorize", "/oauth/v2/"};

// Host and path are joined and searched for as one text, so the path must follow the host directly
// and acts as a prefix.
struct HostPath {
  std::string_view host, path;
};
constexpr std::array<HostPath, 13> SIGNIN_HOSTS = {{
    {"accounts.google.com", "/"},
    {"accounts.youtube.com", "/accounts/"},
    {"login.microsoftonline.com", "/"},
    {"login.live.com", "/oauth"},
    {"appleid.apple.com", "/auth"},
    {"www.facebook.com", "/login.php"},
    {"api.twitter.com", "/oauth"},
    {"x.com", "/i/oauth"},
    {"myaccount.google.com", "/info/"},
    {"myaccount.google.com", "/signin/"},
    {"myaccount.google.com", "/v3/"},
    {"myaccount.google.com", "/servicelogin"},
    {"myaccount.google.com", "/checkcookie"},
}};

// A title that says something about the page: not blank-equal-to-site, not the new-tab caption.
bool is_real_title(std::string_view t, std::string_view site) {
  return !t.empty() && !ascii_iequal(t, site) && t != "New Tab";
}

}  // namespace

std::optional<std::string> internal_page_url(std::string_view url) {
  std::string_view t = core::trim_space(url);
  if (t.size() >= SCHEME_PREFIX.size() && starts_with(t, SCHEME_PREFIX)) {
    std::string_view rest = t.substr(SCHEME_PREFIX.size());
    // The local origin shares the internal scheme: "ombrix://ombrix.localhost/x.html" is page x.
    if (starts_with(rest, LOCAL_HOST) &&
        (rest.size() == LOCAL_HOST.size() || rest[LOCAL_HOST.size()] == '/' ||
         rest[LOCAL_HOST.size()] == '?' || rest[LOCAL_HOST.size()] == '#'))
      return local_origin_page(t);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
    return std::string(SCHEME_PREFIX) + page_alias(std::string(rest));
  }
  if (t.find(LOCAL_HOST) != std::string_view::npos) return local_origin_page(t);
  return std::nullopt;
}

namespace {

// The canonical form as a parsed http(s) address, or the final text for everything else.
struct Canonical {
  std::optional<core::Url> url;  // set for http and https
  std::string text;              // set otherwise
};

Canonical canonicalise(std::string_view url) {
  std::string_view t = core::trim_space(url);
  if (auto internal = internal_page_url(t)) return {std::nullopt, *internal};
  auto u = core::parse_url(t);
  if (!u || !is_http(*u)) return {std::nullopt, std::string(t)};
  u->fragment.reset();
  // A user name or password in the address would otherwise be kept in the history in clear text.
  u->username.clear();
  u->password.clear();
  if (u->host) set_host(*u, ascii_lower(*u->host));
  if (u->port && *u->port == core::default_port(u->scheme)) u->port.reset();
  if (u->query) {
    core::FormPairs kept;
    // The query is split and written again even if nothing is dropped, so different encodings of
    // the same pairs come out alike.
    for (auto& p : core::form_urlencoded_parse(*u->query))
      if (!is_tracking_param(p.first)) kept.push_back(std::move(p));
    // Resetting the query, rather than leaving it empty, avoids a lone "?" at the end.
    if (kept.empty()) u->query.reset();
    else u->query = core::form_urlencoded_serialize(kept);
  }
  if (u->path.size() > 1 && u->path.back() == '/') {
    while (!u->path.empty() && u->path.back() == '/') u->path.pop_back();
    // A path of slashes only, such as "//", is emptied by the loop and restored here to the root.
    if (u->path.empty()) u->path = "/";
  }
  return {std::move(u), {}};
}

}  // namespace

std::string canonical_url(std::string_view url) {
  Canonical c = canonicalise(url);
  return c.url ? serialise_root_trimmed(*c.url) : c.text;
}

std::string url_match_key(std::string_view url) {
  Canonical c = canonicalise(url);
  // An http(s) canonical form is used as parsed: serialising and parsing it again gives the same
  // address, so the second parse is skipped.
  std::optional<core::Url> u = std::move(c.url);
  if (!u) {
    if (starts_with(c.text, SCHEME_PREFIX)) return c.text;
    u = core::parse_url(c.text);
    // Text that does not parse can still be matched, ignoring ASCII case.
    if (!u) return ascii_lower(c.text);
  }
  if (u->host) {
    std::string_view h = *u->host;
    size_t strip = 0;
    while (h.substr(strip, 4) == "www.") strip += 4;
    // h views the host that set_host overwrites; ascii_lower makes a separate string first, so the
    // view is not read after the change.
    if (strip) set_host(*u, ascii_lower(h.substr(strip)));
    else if (h.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos) set_host(*u, ascii_lower(h));
  }
  // Matters for schemes other than http(s), whose text canonicalise returns with the fragment
  // still in it.
  u->fragment.reset();
  return serialise_root_trimmed(*u);
}

std::optional<std::string> site_key(std::string_view url) {
  if (url.size() >= SCHEME_PREFIX.size() && starts_with(url, SCHEME_PREFIX)) {
    std::string_view rest = url.substr(SCHEME_PREFIX.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    return "ombrix:" + std::string(rest);
  }
  auto u = core::parse_url(url);
  if (!u) return std::nullopt;
  if (is_http(*u)) {
    if (!u->host) return std::nullopt;
    std::string_view h = *u->host;
    while (!h.empty() && h.back() == '.') h.remove_suffix(1);
    std::string host = ascii_lower(h);
    if (is_ipv4_text(host) || (host.size() > 2 && host.front() == '[' && host.back() == ']')) return host;
    size_t last = host.rfind('.');
    if (last == std::string::npos) return host;
    // Finds the dot before the last one, so "news.example.com" gives "example.com". The test for 0
    // keeps last - 1 from wrapping around when the only dot comes first.
    size_t prev = host.rfind('.', last == 0 ? std::string::npos : last - 1);
    if (last == 0 || prev == std::string::npos) return host;
    return host.substr(prev + 1);
  }
  return u->scheme + ":" + (u->host ? *u->host : std::string());
}

bool is_untracked_url(std::string_view url) {
  std::string_view t = core::trim_space(url);
  if (t.empty()) return true;
  // The patterns below are in lower case, so the address is lowered once and compared with all of
  // them.
  std::string l = ascii_lower(t);
  for (std::string_view p : {"about:", "blob:", "data:", "javascript:", "chrome-error", "ombrix://"})
    if (starts_with(l, p)) return true;
  if (l.find(LOCAL_HOST) != std::string::npos) return true;
  for (auto p : SIGNIN_PATHS)
    if (l.find(p) != std::string::npos) return true;
  for (const auto& hp : SIGNIN_HOSTS) {
    // "login.live.com/oauth" therefore also matches longer paths that begin with "/oauth" on that
    // host.
    std::string pat = std::string(hp.host) + std::string(hp.path);
    if (l.find(pat) != std::string::npos) return true;
  }
  return false;
}

bool is_redirect_hop(std::string_view url) {
  if (is_untracked_url(url)) return true;
  auto u = core::parse_url(url);
  if (!u) return false;
  if (u->query && u->query->size() > 80) return true;
  if (!u->query && (u->path == "/" || u->path.empty())) return true;
  return u->query && u->query->find("continue=") != std::string::npos;
}

// Shows host and path only, leaving out scheme, port, query and fragment. A path over 48 bytes is
// cut there and ends in an ellipsis; text that does not parse is shown unchanged.
std::string display_url(std::string_view url) {
  if (auto internal = internal_page_url(url)) return *internal;
  auto u = core::parse_url(url);
  if (!u) return std::string(url);
  std::string host = u->host ? *u->host : std::string();
  if (u->path.empty() || u->path == "/") return host;
  if (u->path.size() <= 48) return host + u->path;
  return host + u->path.substr(0, 48) + "\u2026";
}

std::string row_title(std::string_view title, std::string_view url, std::string_view site) {
  std::string_view t = core::trim_space(title);
  // Blank titles, the site's own name and "New Tab" fall through, so the row gets the built-in
  // page's name or else the site.
  if (is_real_title(t, site)) return first_chars(t, 120);
  if (auto internal = internal_page_url(url)) return internal->substr(SCHEME_PREFIX.size());
  return std::string(site);
}

std::string merge_title(std::string_view old_title, std::string_view new_title, std::string_view site) {
  // A real new title wins, then a real old one: "Weather" followed by "New Tab" stays "Weather".
  // If neither is real, the new text is used unless it is empty.
  if (is_real_title(new_title, site)) return first_chars(new_title, 120);
  if (is_real_title(old_title, site)) return std::string(old_title);
  if (!new_title.empty()) return std::string(new_title);
  return std::string(old_title);
}

}  // namespace ombrix::desk
