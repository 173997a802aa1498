// The basic URL parser as a state machine over code points, following the WHATWG URL Standard
// step by step (without the state override used by setters), the serialiser and getters, and
// the form-urlencoded parser and serialiser. Hosts are parsed in url_host.cpp.
#include "core/url.h"

#include <algorithm>

#include "core/url_detail.h"

namespace ombrix::core {
using namespace urldetail;
namespace {

// ---------------------------------------------------------------------------------------------
// Paths

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segs;
  if (path.empty()) return segs;
  for (auto s : split(std::string_view(path).substr(1), '/')) segs.emplace_back(s);
  return segs;
}

std::string join_path(const std::vector<std::string>& segs) {
  std::string out;
  for (const auto& s : segs) {
    out.push_back('/');
    out += s;
  }
  return out;
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port,
  File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

bool is_c0_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::string percent_decode(std::string_view input) { return percent_decode_bytes(input); }

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  std::u32string decoded = utf8_decode(raw);
  size_t b = 0, e = decoded.size();
  while (b < e && is_c0_or_space(decoded[b])) ++b;
  while (e > b && is_c0_or_space(decoded[e - 1])) --e;
  std::u32string input;
  input.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (decoded[i] != '\t' && decoded[i] != '\n' && decoded[i] != '\r') input.push_back(decoded[i]);

  Url url;
  std::vector<std::string> path;
  State state = State::SchemeStart;
  std::u32string buffer;   // scheme, authority, host, port and file host states
  std::string segment;     // path state (already percent-encoded)
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  const size_t n = input.size();

  auto at = [&](size_t i) -> char32_t { return i < n ? input[i] : kEof; };
  auto remaining_starts = [&](size_t p, char32_t c) { return at(p + 1) == c; };
  auto shorten = [&]() {
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  };
  auto copy_base_path = [&]() { path = split_path(base->path); };

  // The pointer may step back one before the start ("decrease pointer by 1" then the loop's
  // increase), so it is kept signed.
  for (long long p = 0;; ++p) {
    char32_t c = p >= 0 ? at(static_cast<size_t>(p)) : kEof;
    size_t up = static_cast<size_t>(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = utf8_encode(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(up, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts(up, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          copy_base_path();
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts(up, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_cp(password_token_seen ? url.password : url.username, cp, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<long long>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto h = host_parse(buffer, !special);
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto h = host_parse(buffer, !special);
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t v = 0;
            for (char32_t d : buffer) {
              v = v * 10 + (d - '0');
              if (v > 65535) return std::nullopt;
            }
            auto def = default_port(url.scheme);
            if (def && *def == v) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(v);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        special = true;
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          copy_base_path();
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(up))) {
              shorten();
            } else {
              path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            auto base_path = split_path(base->path);
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(up)) &&
                !base_path.empty() && is_normalized_windows_drive_letter(base_path[0]))
              path.push_back(base_path[0]);
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.size() == 2 && is_windows_drive_letter(utf8_encode(buffer))) {
            // A drive letter after "file://" is the start of the path, not a host.
            segment = utf8_encode(buffer);
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto h = host_parse(buffer, false);
            if (!h) return std::nullopt;
            if (*h == "localhost") h = "";
            url.host = std::move(*h);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(segment)) {
            shorten();
            if (!slash) path.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            path.emplace_back();
          } else if (!is_single_dot(segment)) {
            if (url.scheme == "file" && path.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
            path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          encode_cp(segment, c, Set::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ' && (at(up + 1) == '?' || at(up + 1) == '#')) {
          // Encoded, so that the URL without its query or fragment does not end in a space
          // that reading it back would trim.
          url.path += "%20";
        } else if (c != kEof) {
          encode_cp(url.path, c, Set::C0);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          encode_cp(*url.query, c, special ? Set::SpecialQuery : Set::Query);
        }
        break;

      case State::Fragment:
        if (c != kEof) encode_cp(*url.fragment, c, Set::Fragment);
        break;
    }
    if (p >= 0 && static_cast<size_t>(p) >= n) break;
  }
  if (!url.opaque_path) url.path = join_path(path);
  return url;
}

std::optional<Url> parse_url(std::string_view input, std::string_view base) {
  auto b = parse_url(base);
  if (!b) return std::nullopt;
  return parse_url(input, &*b);
}

std::string href(const Url& url, bool exclude_fragment) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Keeps "sc:/.//p" from reading back as a URL with a host.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (!exclude_fragment && url.fragment) out += "#" + *url.fragment;
  return out;
}

std::string origin(const Url& url) {
  const auto& s = url.scheme;
  if (s == "blob") {
    auto inner = parse_url(url.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin(*inner);
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out = s + "://" + url.host.value_or("");
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
  }
  return "null";
}

std::string protocol(const Url& url) { return url.scheme + ":"; }

std::string host(const Url& url) {
  if (!url.host) return "";
  if (!url.port) return *url.host;
  return *url.host + ":" + std::to_string(*url.port);
}

std::string hostname(const Url& url) { return url.host.value_or(""); }

std::string port(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string pathname(const Url& url) { return url.path; }

std::string search(const Url& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : "";
}

std::string hash(const Url& url) {
  return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}

FormPairs form_urlencoded_parse(std::string_view input) {
  FormPairs out;
  for (auto seq : split(input, '&')) {
    if (seq.empty()) continue;
    size_t eq = seq.find('=');
    std::string name(seq.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    out.emplace_back(utf8_encode(utf8_decode(percent_decode_bytes(name))),
                     utf8_encode(utf8_decode(percent_decode_bytes(value))));
  }
  return out;
}

std::string form_urlencoded_serialize(const FormPairs& pairs) {
  std::string out;
  auto encode = [&](const std::string& s) {
    for (char32_t c : utf8_decode(s)) {
      if (c == ' ') {
        out.push_back('+');
      } else {
        encode_cp(out, c, Set::Form);
      }
    }
  };
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    encode(name);
    out.push_back('=');
    encode(value);
  }
  return out;
}

}  // namespace ombrix::core
