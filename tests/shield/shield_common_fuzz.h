// What the Shield's fuzz targets share: the requests and pages every engine is asked about, and
// the comparison of two engines' answers.
#pragma once
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shield/engine.h"

namespace ombrix::shield::fuzz {

// Feeds two engines the same questions and stops at the first answer that differs. Requests come
// from a fixed table and from lines cut out of the fuzz input; same_answers puts both sets through
// check, then walks the fixed pages for element hiding. The exceptions that cosmetic_resources
// returns for a page go into hidden_class_id_selectors, so the two calls run in that order. Types
// stay text here until parse_request_type.
struct Request {
  std::string url, page, type, method;
};

inline const std::vector<Request>& fixed_requests() {
  static const std::vector<Request> r = {
      {"https://ads.example.com/x.js", "https://site.org/", "script", ""},
      {"https://cdn.example.net/ads/top.js", "https://www.example.net/", "script", ""},
      {"https://a.com/static/top-ad-banner.png", "https://site.org/", "image", ""},
      {"https://a.com/banner/x/y/img?1", "https://site.org/", "image", ""},
      {"https://any.net/lib.js", "https://www.google.de/search", "script", ""},
      {"wss://chat.any.net/", "https://chat.s.org/", "websocket", ""},
      {"https://x.net/api", "https://site.org/", "xhr", "POST"},
      {"https://a.com/pop12.js", "https://site.org/", "script", ""},
      {"https://a.com/AdX1", "https://site.org/", "image", ""},
      {"https://imp.test/a", "https://site.org/", "image", ""},
      {"https://allow.test/ok.js", "https://site.org/", "script", ""},
      {"https://ads.example.com/x.js", "https://www.trusted.org/", "document", ""},
      {"http://127.0.0.1:8080/ad.gif", "", "other", "GET"},
      {"not an address", "https://site.org/", "image", ""},
  };
  return r;
}

inline const std::vector<std::string>& fixed_pages() {
  static const std::vector<std::string> p = {"https://s.org/", "https://m.s.org/", "https://www.google.de/",
                                             "https://nohide.org/", "https://other.net/", ""};
  return p;
}

// Requests written one a line as "url page type method" (tab-separated; missing parts empty).
inline std::vector<Request> read_requests(std::string_view text) {
  std::vector<Request> out;
  // At most 16 requests are read. A final newline adds none, but a blank line between others gives
  // a request with four empty parts.
  while (!text.empty() && out.size() < 16) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // With no newline left, nl + 1 would wrap to 0 and the same line would be read again, so this
    // case empties the text instead.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    Request r;
    std::string* parts[] = {&r.url, &r.page, &r.type, &r.method};
    // A line "u<TAB>p" gives url "u" and page "p"; type and method then read from an empty view.
    // Text after a fourth tab is dropped.
    for (std::string* part : parts) {
      size_t tab = line.find('\t');
      *part = std::string(line.substr(0, tab));
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    out.push_back(std::move(r));
  }
  return out;
}

inline bool same_verdict(const std::optional<Verdict>& a, const std::optional<Verdict>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides hold a value or neither does by now, so testing `a` alone covers two refusals,
  // which count as equal.
  return !a || (a->outcome == b->outcome && a->important == b->important && a->rule == b->rule);
}

// `b` answers every request and page as `a` does.
inline bool same_answers(const Engine& a, const Engine& b, const std::vector<Request>& extra) {
  for (const auto* list : {&fixed_requests(), &extra})
    for (const Request& r : *list) {
      const RequestType t = parse_request_type(r.type);
      if (!same_verdict(a.check(r.url, r.page, t, r.method), b.check(r.url, r.page, t, r.method))) return false;
    }
  const std::vector<std::string> classes{"ad-box", "story", "promo"}, ids{"sidebar-ad", "banner"};
  for (const std::string& page : fixed_pages()) {
    auto x = a.cosmetic_resources(page), y = b.cosmetic_resources(page);
    if (x.hide_selectors != y.hide_selectors || x.exceptions != y.exceptions || x.generichide != y.generichide) return false;
    // Each engine is given its own exceptions, which the line above has found equal.
    if (a.hidden_class_id_selectors(classes, ids, x.exceptions) != b.hidden_class_id_selectors(classes, ids, y.exceptions))
      return false;
  }
  return a.all_selectors() == b.all_selectors();
}

}  // namespace ombrix::shield::fuzz
