// The address rules of the desk: the internal form of built-in pages, the canonical URL that rows
// store, the comparison key that decides "same page", the site key that groups a page with its
// site (two labels, no public-suffix list), untracked addresses and sign-in hops, the short display
// form and the row-title rules. Pure functions: no state, no failures, any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::desk {

// The host of the built-in pages' local origin ("ombrix://ombrix.localhost").
inline constexpr std::string_view LOCAL_HOST = "ombrix.localhost";

// "ombrix://<page>" for an internal address or a page of the local origin; nothing otherwise.
std::optional<std::string> internal_page_url(std::string_view url);
// Lower-case host, no default port, no user name or password, no fragment, no tracking
// parameters, no trailing slashes.
std::string canonical_url(std::string_view url);
// The canonical URL with "www." dropped from the host and the bare root's slash removed.
std::string url_match_key(std::string_view url);
// "ombrix:<page>", the last two host labels, an IP address, or "<scheme>:<host>"; nothing when the
// text does not parse or an http(s) address has no host.
std::optional<std::string> site_key(std::string_view url);
// Blank, about:, blob:, data:, javascript:, error pages, built-in pages and sign-in steps.
bool is_untracked_url(std::string_view url);
// An address the next page of the same site may replace in the history (bare roots, long queries,
// "continue=" steps, untracked addresses).
bool is_redirect_hop(std::string_view url);
// Host and path (path cut at 48 bytes with "…"); the internal form for built-in pages.
std::string display_url(std::string_view url);
// The title of a new row: the trimmed title (120 characters at most) when it is real, else the page
// name of a built-in page, else the site key.
std::string row_title(std::string_view title, std::string_view url, std::string_view site);
// The title of an existing row when a new one arrives: a real new title wins, then a real old one.
std::string merge_title(std::string_view old_title, std::string_view new_title, std::string_view site);

}  // namespace ombrix::desk
