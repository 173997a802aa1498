// Query texts as the local API reads them ("a=1&b=x%2Fy", without the '?'): the value of one key,
// the lenient decoding the explorer and the route service apply to it, and the encoding of a value. Form bodies and page
// URLs use the stricter form parser of url.h.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::core {

// The raw value of the first piece (split at every '&', then at its first '=') whose name is `key`
// byte for byte (case-sensitive, the name is not decoded) and whose value is not empty. A piece
// without '=' or with an empty value is skipped, so a later piece of the same name can still match.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);

// Decodes a query value byte by byte; it never fails. '+' is a space. '%' followed by at least two
// bytes reads those two as a hex number (one leading '+' is allowed, so "%+9" is 9): '?' when they
// are no hex number, a zero byte when they are not UTF-8 on their own; the three bytes are consumed.
// A '%' with fewer than two bytes after it stays; every other byte is copied.
std::string query_decode(std::string_view value);

// query_decode of query_value.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

// For a query value or a path segment: ASCII letters, digits, "-._~" and the bytes of `also_keep`
// stay, every other byte becomes '%' and two upper-case hex digits ("/" is "%2F"). query_decode
// reads it back. (The script function encodeURIComponent also keeps "!*'()".)
std::string percent_encode(std::string_view text, std::string_view also_keep = {});

}  // namespace ombrix::core
