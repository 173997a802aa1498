// A strict CSS selector checker for cosmetic rules. A style sheet joins many selectors into one
// rule, and one selector the browser cannot parse voids the whole rule, so only selectors this
// checker accepts ever reach a page. It accepts a conservative subset of Selectors Level 4 that
// both Chromium and WebKit parse (no pseudo-elements, no namespaces, no vendor prefixes).
#pragma once
#include <string_view>
#include <vector>

namespace ombrix::shield {

// True when `text` is a selector list every current engine parses.
bool valid_selector_list(std::string_view text);

// The top-level complex selectors of a valid selector list, each trimmed. Empty when invalid.
std::vector<std::string_view> split_selector_list(std::string_view text);

// For a single valid complex selector whose first compound starts with a class or an id (".ad",
// "#banner > img"), the kind ('.' or '#') and the raw name; otherwise kind 0. Names that contain
// escapes give kind 0 (the page reports unescaped names).
struct SelectorKey {
  char kind = 0;
  std::string_view name;
};
SelectorKey leading_key(std::string_view complex_selector);

}  // namespace ombrix::shield
