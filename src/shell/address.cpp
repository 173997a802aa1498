#include "shell/address.h"

#include <algorithm>

#include "core/digest.h"
#include "core/endpoints.h"
#include "core/query.h"
#include "core/text.h"
#include "core/url.h"
#include "platform/platform.h"
#include "rhc/scan/search.h"
#include "shell/pages.h"
#include "shell/security.h"
#include "shell/wallet_link.h"

namespace ombrix::shell {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool is_hex_id(std::string_view s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && (s.size() == 42 || s.size() == 66) &&
         core::all_hex_digits(s.substr(2));
}

std::string_view drop_at(std::string_view s) {
  while (s.starts_with('@')) s.remove_prefix(1);
  return s;
}

// "block 12", "blk#12", "scan: 12" (any case, blanks around the mark).
bool is_block_query(std::string_view text) {
  std::string t = core::ascii_lower(text);
  std::string_view s = t;
  bool word = false;
  for (std::string_view w : {"block", "blk", "scan"})
    if (s.starts_with(w)) {
      s.remove_prefix(w.size());
      word = true;
      break;
    }
  if (!word) return false;
  auto blanks = [&] {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r' || s[0] == '\f' || s[0] == '\v'))
      s.remove_prefix(1);
  };
  blanks();
  if (s.starts_with('#')) s.remove_prefix(1);
  if (s.starts_with(':')) s.remove_prefix(1);
  blanks();
  return is_digits(s);
}

// The host of an https address, when it has one.
std::optional<std::string> host_of(std::string_view address) {
  auto u = core::parse_url(address);
  if (!u || !u->host) return std::nullopt;
  return u->host;
}

}  // namespace

SearchNames search_names() {
  SearchNames n;
  auto u = core::parse_url(core::endpoint("search"));
  if (!u || !u->host) return n;
  n.home = core::origin(*u) + "/";
  std::string h = *u->host;
  if (h.starts_with("www.")) h.erase(0, 4);
  n.domain = h;
  n.bare = h.substr(0, h.find('.'));
  return n;
}

namespace {

bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// "name.tld" followed by nothing or by "/", ":", "?" or "#"; the host may be an IDN name, which
// must then be a valid host for the URL parser.
bool host_like(std::string_view text) {
  size_t end = text.find_first_of("/:?#");
  std::string_view host = text.substr(0, end);
  size_t dot = host.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view tld = host.substr(dot + 1);
  bool ascii = std::all_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x80; });
  if (ascii) {
    if (!std::all_of(host.begin(), host.end(), word_char)) return false;
    return tld.size() >= 2 && std::all_of(tld.begin(), tld.end(), [](char c) {
             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
  }
  // Non-ASCII labels: the host must survive IDN processing, and the top label stay a name.
  for (unsigned char c : host)
    if (c < 0x80 && !word_char(c)) return false;
  auto parsed = core::parse_host(host, true);
  if (!parsed) return false;
  std::string_view p = *parsed;
  std::string_view ptld = p.substr(p.rfind('.') + 1);
  if (ptld.starts_with("xn--")) return true;
  return ptld.size() >= 2 && std::all_of(ptld.begin(), ptld.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// An IP literal or "localhost" with an optional port, then nothing or a path, query or fragment:
// "http" for a loopback host (localhost, 127.0.0.0/8, [::1]), "https" for any other; nothing when
// the text does not start with such a host.
std::optional<std::string_view> ip_or_localhost_scheme(std::string_view text) {
  size_t end;
  if (text.starts_with('[')) {
    end = text.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    ++end;
  } else {
    end = std::min(text.find_first_of(":/?#"), text.size());
  }
  std::string_view host = text.substr(0, end), rest = text.substr(end);
  if (rest.starts_with(':')) {
    size_t digits = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view port = rest.substr(1, digits - 1);
    if (!is_digits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535) return std::nullopt;
    rest.remove_prefix(digits);
  }
  if (!rest.empty() && rest.find_first_of("/?#") != 0) return std::nullopt;
  if (core::ascii_lower(host) == "localhost") return "http";
  if (host.starts_with('[')) {
    auto v6 = core::parse_host(host, true);
    if (!v6) return std::nullopt;
    return *v6 == "[::1]" ? "http" : "https";
  }
  // Dotted decimal: four numbers of 0 to 255, without leading zeros.
  int parts = 0;
  unsigned first = 0;
  for (size_t i = 0; i <= host.size();) {
    size_t dot = std::min(host.find('.', i), host.size());
    std::string_view n = host.substr(i, dot - i);
    if (!is_digits(n) || n.size() > 3 || (n.size() > 1 && n[0] == '0')) return std::nullopt;
    unsigned v = static_cast<unsigned>(std::stoul(std::string(n)));
    if (v > 255) return std::nullopt;
    if (parts++ == 0) first = v;
    i = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return first == 127 ? "http" : "https";
}

}  // namespace

std::string local_url(std::string_view page) {
  return std::string(platform::kLocalOrigin) + "/" + std::string(page);
}

std::string lock_url(std::string_view next, std::string_view mode) {
  std::string n = next.empty() ? std::string("home") : std::string(next);
  if (mode == "set") return local_url("lock.html?mode=set&next=" + n);
  return local_url("lock.html?next=" + n);
}

std::optional<std::string> gate_url(std::string_view name) {
  if (!wallet_exists()) return std::nullopt;
  if (!passcode_exists()) return lock_url(name, "set");
  if (!wallet_unlocked()) return lock_url(name, "");
  return std::nullopt;
}

std::string alias_url(std::string_view name) {
  if (name == "dwex" || name == "family") return core::endpoint("trenches.site");
  auto named = page_named(name);
  if (!named) return local_url("pane.html?id=" + std::string(name));
  const Page& page = *named->page;
  std::string url(page.file);
  if (!named->query.empty()) url += "?" + std::string(named->query);
  switch (page.gate) {
    case Gate::None:
      break;
    case Gate::Unlock:
      if (auto g = gate_url(name)) return *g;
      break;
    case Gate::Wallet:
      if (!wallet_exists()) return local_url("login.html?next=" + std::string(name));
      if (auto g = gate_url(name)) return *g;
      break;
    case Gate::SignIn:
      if (wallet_exists())
        if (auto g = gate_url("wallet")) return *g;
      break;
    case Gate::Lock:
      return lock_url("home", wallet_exists() && !passcode_exists() ? "set" : "");
  }
  return local_url(url);
}

std::string resolve_input(std::string_view text) {
  std::string_view t = core::trim_bytes(text, core::kAsciiSpace);
  // A built-in page's own address is loaded as it is. The local origin is written in the internal
  // scheme too ("ombrix://ombrix.localhost/pay.html"), but it is no "ombrix://name" alias: read as
  // one, its host and path would name no page and land on the fallback pane.
  if (is_internal_url(t)) return std::string(t);
  constexpr std::string_view kPrefix = "ombrix://";
  if (!t.starts_with(kPrefix)) {
    std::string_view name = drop_at(t);
    if (is_hood_name(name)) return local_url("explorer.html?q=" + std::string(name));
    if (rhc::scan::is_scan_query(t)) return local_url("explorer.html?q=" + std::string(t));
    return normalise_url(t);
  }
  std::string_view rest = t.substr(kPrefix.size());
  auto q = rest.find('?');
  std::string_view name = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  // The home page typed as an address is never gated, and the gas view takes no query.
  if (name.empty() || name == "home") return local_url("home.html?v=wordmark");
  if (name == "gas" || name == "gwei") return local_url("explorer.html?tab=gas");
  std::string url = alias_url(name);
  if (!query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + std::string(query);
  return url;
}

std::string uri_component(std::string_view text) { return core::percent_encode(text, "!*'()"); }

bool is_hood_name(std::string_view text) {
  std::string t = core::ascii_lower(drop_at(core::trim_bytes(text, core::kAsciiSpace)));
  return t.size() > 5 && t.ends_with(".hood");
}

std::string explorer_tx_url(std::string_view hash) {
  if (hash.empty()) return {};
  return core::endpoint("explorer.46630") + "/tx/" + std::string(hash);
}

std::string normalise_url(std::string_view text) {
  auto u = core::parse_url(text);
  if (!u || !u->host) return std::string(text);
  auto site = host_of(core::endpoint("site"));
  if (!site || site->empty()) return std::string(text);
  if (core::ascii_lower(*u->host) != "www." + *site) return std::string(text);
  u->host = *site;
  return core::href(*u);
}

std::string go_address(std::string_view text) {
  std::string_view t = core::trim_bytes(text, core::kAsciiSpace);
  SearchNames search = search_names();
  if (t.empty()) return search.home;
  // An address is sent as typed; a text that only starts like one ("http://[::1") is searched for.
  if ((t.starts_with("ombrix://") || t.starts_with("http://") || t.starts_with("https://")) && core::parse_url(t))
    return std::string(t);
  std::string_view name = t;
  if (name.starts_with('@')) name.remove_prefix(1);
  name = name.substr(0, name.find_first_of("/?#"));
  if (core::ascii_lower(name).ends_with(".hood")) return "ombrix://scan?q=" + uri_component(name);
  // What the explorer's classifier takes (a block number, "#42", "usdg", a hash or an address)
  // opens the explorer before any keyword or web search.
  if (is_hex_id(t) || is_block_query(t) || rhc::scan::is_scan_query(t)) return "ombrix://scan?q=" + uri_component(t);
  std::string low = core::ascii_lower(t);
  std::string partner = core::endpoint("trenches.site");
  std::string partner_host = host_of(partner).value_or("");
  if (low == "dwex" || low == "family" || (!partner_host.empty() && low == partner_host) || low == "devi durazide" ||
      low == "live-trenches")
    return partner;
  if (auto target = keyword_target(low)) return "ombrix://" + std::string(*target);
  // A host-like text becomes an address only when it makes one; any other text is searched for.
  if (auto scheme = ip_or_localhost_scheme(t)) {
    std::string address = std::string(*scheme) + "://" + std::string(t);
    if (core::parse_url(address)) return address;
  }
  bool engine = !search.bare.empty() &&
                (low == search.bare || low == search.domain || low.starts_with(search.bare + "."));
  if (host_like(t) || engine) {
    std::string_view rest = t;
    if (rest.starts_with("//")) rest.remove_prefix(2);
    std::string address = "https://" + std::string(rest);
    if (core::parse_url(address)) return address;
  }
  return core::endpoint("search") + uri_component(t);
}

}  // namespace ombrix::shell
