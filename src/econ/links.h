// Links that the two boards store: the floor board's canonical link (an X handle or a cleaned
// http(s) address), and the listing board's profile (site, X, Telegram, Discord, bio, logo) as a
// compact JSON meta text. Pure functions: no chain access, no files.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "econ/error.h"

namespace ombrix::econ {

inline constexpr size_t kHandleMaxBytes = 32;
inline constexpr size_t kBoardLinkMaxBytes = 256;
inline constexpr size_t kMetaMaxBytes = 512;

// "@" and a lower-cased handle, or an http(s) address without "www.", fragment, tracking keys and
// a lone trailing "/". Anything else is NeedUrl.
[[nodiscard]] std::expected<std::string, EconError> outbid_clean_url(std::string_view text);
// The decoded (key, value) pairs of a query that survive the tracking-key removal, in order.
std::vector<std::pair<std::string, std::string>> outbid_kept_pairs(std::string_view query);

// The address a board row opens: an "@" handle on X's profile origin, an http(s) link as it is,
// anything else (a row written straight to the contract) nothing.
std::string outbid_href(std::string_view url);

struct QuzListLinks {
  std::string site, twitter, telegram, discord, bio, logo;
  bool operator==(const QuzListLinks&) const = default;
};

// One link trimmed; refused (NeedUrl) with a NUL, "<" or line feed, a javascript: or data:
// start, or (web) a "://" scheme other than http(s). Empty stays empty.
[[nodiscard]] std::expected<std::string, EconError> quzlist_clean_link(std::string_view text, bool web);
// The page's link object as the stored meta text: compact JSON of the set fields under one-letter
// keys, at most 512 bytes ("meta too long"); empty when nothing is set or the text is no object.
[[nodiscard]] std::expected<std::string, EconError> quzlist_build_meta(std::string_view text);
// The six texts of a meta text or link object; all empty when it is not a JSON object.
QuzListLinks quzlist_parse_links(std::string_view text);
// The first key holding a text that is not blank, trimmed and cut to `at_most` characters.
std::string quzlist_link_field(const core::json& object, std::initializer_list<const char*> keys, size_t at_most);

}  // namespace ombrix::econ
