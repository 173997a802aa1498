// URLs as web browsers read them: the WHATWG basic URL parser and serialiser (special and
// non-special schemes, IDN hosts through UTS #46, IPv4 numbers, IPv6, percent-encoding), and the
// application/x-www-form-urlencoded parser and serialiser used for queries and form bodies.
// Input text is UTF-8; bytes that are not UTF-8 are read as U+FFFD.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::core {

// A parsed URL. Every text is in its serialised (percent-encoded, ASCII) form.
struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username, password;
  // The serialised host: a domain in ASCII lower case, dotted IPv4, "[v6]", an opaque host, or ""
  // (the empty host of "file:///" and "sc://"). Absent for URLs without authority ("sc:x").
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // absent when missing or equal to the scheme's default port
  // The serialised path: "/a/b" for a hierarchical path (possibly ""), or the opaque path text
  // when opaque_path is set ("javascript:x" has the opaque path "x").
  std::string path;
  std::optional<std::string> query, fragment;  // without the leading '?' / '#'
  bool opaque_path = false;

  bool operator==(const Url&) const = default;
};

// Parses `input`, relative to `base` when given. Nothing when the text is not a valid URL.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);
// Convenience: parses `base` first, then `input` against it.
std::optional<Url> parse_url(std::string_view input, std::string_view base);

// The scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21), or nothing.
std::optional<uint16_t> default_port(std::string_view scheme);
// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// The serialisation; `exclude_fragment` drops "#...".
std::string href(const Url& url, bool exclude_fragment = false);
// The getters of the script API, with the same texts.
std::string origin(const Url& url);  // "scheme://host[:port]" or "null"
std::string protocol(const Url& url);  // "https:"
std::string host(const Url& url);      // "example.com:8080"
std::string hostname(const Url& url);  // "example.com"
std::string port(const Url& url);      // "8080" or ""
std::string pathname(const Url& url);  // "/a/b"
std::string search(const Url& url);    // "?q=1", or "" for no or an empty query
std::string hash(const Url& url);      // "#top", or "" for no or an empty fragment

// The host parser on its own: a serialised host, or nothing for a text that is not a valid host.
// `special` selects domain parsing (IDN, IPv4) over the opaque hosts of other schemes.
std::optional<std::string> parse_host(std::string_view input, bool special = true);

// application/x-www-form-urlencoded, as URLSearchParams reads and writes it. The parser takes the
// text without a leading '?'; it never fails (bad percent escapes stay as they are, bytes that are
// not UTF-8 become U+FFFD).
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs form_urlencoded_parse(std::string_view input);
std::string form_urlencoded_serialize(const FormPairs& pairs);

// Percent-decoding of bytes ("%41" -> "A"; a '%' without two hex digits stays).
std::string percent_decode(std::string_view input);

}  // namespace ombrix::core
