/*
 * Edits the tab list and reports what the page view must load next. The shell's own loads enter
 * through navigate and a page's own through commit; settle then corrects the current entry to what
 * the view ended up showing. These three pass the address through recorded_address before
 * comparing or storing it. Every operation that brings another existing tab to the front ends in
 * switch_to_active, which notes the address in switched_to and returns it for the caller to load.
 */
#include "shell/tabs.h"

#include <algorithm>

#include "core/endpoints.h"
#include "core/text.h"
#include "core/url.h"
#include "shell/error_page.h"
#include "shell/pages.h"
#include "shell/security.h"

namespace ombrix::shell {

namespace {

// The host of an address for display, with its port when that is not the scheme's default, never
// a user name or password (which must not show, and could pose as another host); "" when it has
// none.
std::string url_host(std::string_view url) {
  auto u = core::parse_url(url);
  return u && u->host ? core::host(*u) : std::string();
}

// The title of a built-in page's file name; the origin's root serves the home page.
std::string builtin_title(std::string_view file) {
  const Page* page = page_of_file(file.empty() ? std::string_view("home.html") : file);
  return page && !page->title.empty() ? std::string(page->title) : std::string("ombrix");
}

// The first `n` code points of UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte counts as one character, so the loop always advances.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    ++count;
  }
  // A sequence cut off at the end can carry i past the text: a three-byte lead at index 4 of 5
  // bytes leaves i at 7.
  return s.substr(0, std::min(i, s.size()));
}

// The bounds check also covers an empty history, where pos is 0 and there is no entry to read.
std::string current_of(const Tab& t) { return t.pos < t.history.size() ? t.history[t.pos] : std::string(); }

}  // namespace

Tabs Tabs::create(std::string first) {
  Tabs t;
  t.tabs.push_back(Tab{"", {std::move(first)}, 1, 0});
  t.next_id = 2;
  return t;
}

void Tabs::navigate(const std::string& shown) {
  const std::string url = recorded_address(shown);
  Tab& t = tabs[active];
  if (t.history.empty()) {
    t.history.push_back(url);
    t.pos = 0;
    t.title.clear();
    return;
  }
  // The forward entries go before the comparison, so loading the current address again drops them
  // too. With a, b, c at position 1, navigating to b leaves a, b; navigating to d gives a, b, d at
  // position 2.
  t.history.resize(t.pos + 1);
  if (t.history[t.pos] == url) return;
  t.history.push_back(url);
  t.pos = t.history.size() - 1;
  t.title.clear();
}

void Tabs::commit(const std::string& shown) {
  if (navigating) return;
  const std::string url = recorded_address(shown);
  Tab& t = tabs[active];
  // Returns before the forward entries are cut, unlike navigate: a page that commits the address
  // it is already at keeps them.
  if (!t.history.empty() && t.history[t.pos] == url) return;
  if (!t.history.empty()) t.history.resize(t.pos + 1);
  t.history.push_back(url);
  t.pos = t.history.size() - 1;
}

void Tabs::settle(const std::string& shown) {
  const std::string url = recorded_address(shown);
  Tab& t = tabs[active];
  if (t.history.empty()) {
    t.history.push_back(url);
    t.pos = 0;
    return;
  }
  // Replaced in place, so the position and the forward entries survive when going back lands on an
  // address that redirects.
  t.history[t.pos] = url;
}

std::optional<std::string> Tabs::back() {
  Tab& t = tabs[active];
  if (t.pos == 0) return std::nullopt;
  --t.pos;
  t.title.clear();
  return t.history[t.pos];
}

std::optional<std::string> Tabs::forward() {
  Tab& t = tabs[active];
  // Written as pos + 1 because size() - 1 would wrap round for an empty history.
  if (t.pos + 1 >= t.history.size()) return std::nullopt;
  ++t.pos;
  t.title.clear();
  return t.history[t.pos];
}

std::optional<std::string> Tabs::open(const std::string& url) {
  if (tabs.size() >= kMaxTabs) return std::nullopt;
  tabs.push_back(Tab{"", {url}, next_id++, 0});
  active = tabs.size() - 1;
  return url;
}

std::optional<std::string> Tabs::close(std::optional<uint64_t> id, const std::string& home) {
  size_t b = active;
  if (id) {
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == *id; });
    if (it == tabs.end()) return std::nullopt;
    b = static_cast<size_t>(it - tabs.begin());
  }
  // Tested after the id lookup, so an unknown id never resets the last tab. The reset tab keeps
  // its id, and active stays 0.
  if (tabs.size() == 1) {
    Tab& t = tabs[0];
    t.history = {home};
    t.pos = 0;
    t.title.clear();
    return home;
  }
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(b));
  // After the erase, active already points at the right-hand neighbour; only closing the rightmost
  // tab steps left. With A, B, C, closing an active B shows C, and closing an active C shows B.
  if (b == active) {
    if (active >= tabs.size()) active = tabs.size() - 1;
    return switch_to_active();
  }
  // The active tab moved one place left but is still the same tab, so nothing has to load.
  if (b < active) --active;
  return std::nullopt;
}

std::optional<std::string> Tabs::select(uint64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == id; });
  if (it == tabs.end()) return std::nullopt;
  size_t i = static_cast<size_t>(it - tabs.begin());
  if (i == active) return std::nullopt;
  active = i;
  return switch_to_active();
}

std::optional<std::string> Tabs::select_index(uint64_t index) {
  // Counts from zero, and 8 or more means the last tab: with 12 tabs, 8 selects index 11, while 5
  // with three tabs changes nothing.
  uint64_t i = index >= 8 ? tabs.size() - 1 : index;
  if (i >= tabs.size() || i == active) return std::nullopt;
  active = static_cast<size_t>(i);
  return switch_to_active();
}

std::optional<std::string> Tabs::cycle(bool backwards) {
  if (tabs.size() <= 1) return std::nullopt;
  if (backwards) active = active == 0 ? tabs.size() - 1 : active - 1;
  else active = (active + 1) % tabs.size();
  return switch_to_active();
}

std::string Tabs::switch_to_active() {
  switched_to = current_url();
  return *switched_to;
}

void Tabs::set_title(const std::string& title) {
  if (is_internal_url(current_url())) return;
  tabs[active].title = title;
}

std::string Tabs::current_url() const { return current_of(tabs[active]); }

nlohmann::json Tabs::list_json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Tab& t : tabs) {
    std::string url = current_of(t);
    list.push_back({{"chrome", is_internal_url(url)}, {"id", t.id}, {"title", tab_display_title(t)}, {"url", url}});
  }
  return {{"active", tabs[active].id}, {"tabs", std::move(list)}};
}

std::string tab_display_title(const Tab& tab) {
  const std::string url = current_of(tab);
  const std::string u = core::ascii_lower(url);
  const std::string partner = url_host(core::endpoint("trenches.site"));
  // The emptiness check is needed because searching for an empty string succeeds at once, which
  // would give this title to every tab.
  if (!partner.empty() && u.find(partner) != std::string::npos) return "Devi Durazide";
  if (is_internal_url(url)) {
    // The page's file name: the path's last segment. A "/" in the query or the fragment (a Scan
    // route such as "#/tx/0x...") is not part of it.
    std::string path = u.substr(0, u.find_first_of("?#"));
    // With no "/" in the path, rfind gives npos and npos + 1 is 0, so the whole path is taken as
    // the file name.
    return builtin_title(path.substr(path.rfind('/') + 1));
  }
  if (!tab.title.empty()) return first_chars(tab.title, 32);
  if (url.empty()) return "New Tab";
  // An address without a host ("about:blank", "file:///...", plain text) shows as it is.
  if (std::string host = url_host(url); !host.empty()) return host;
  return first_chars(url, 32);
}

}  // namespace ombrix::shell
