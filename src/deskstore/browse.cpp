#include "deskstore/browse.h"

#include <algorithm>

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "deskstore/urls.h"
#include "platform/platform.h"

namespace ombrix::desk {

namespace {

// Seconds from `then` to `now`; a time in the future counts as 0.
uint64_t age(uint64_t now, uint64_t then) { return then > now ? 0 : now - then; }

// While the person takes part in earn: one visit per site per VISIT_SESSION_SECS. True when a
// visit was added.
bool note_visit(Desk& desk, const std::string& site, bool https, uint64_t now) {
  if (!desk.opt_in) return false;
  for (const auto& v : desk.visits)
    if (v.host == site && age(now, v.ts) <= VISIT_SESSION_SECS) return false;
  desk.visits.push_back(Visit{site, https, now});
  if (desk.visits.size() > VISITS_MAX) desk.visits.erase(desk.visits.begin(), desk.visits.end() - VISITS_MAX);
  return true;
}

}  // namespace

void record_navigation(Desk& desk, std::string_view url, std::string_view title) {
  uint64_t now = core::unix_secs();
  if (is_untracked_url(url)) return;
  std::string c = canonical_url(url);
  if (is_untracked_url(c)) return;
  std::string site = site_key(c).value_or("unknown");
  if (site.starts_with("ombrix:")) return;
  std::string t = row_title(title, c, site);
  std::string key = url_match_key(c);
  bool https = c.starts_with("https://");

  bool replaced = false;
  if (!desk.history.empty()) {
    HistoryRow& last = desk.history.back();
    bool same_page = url_match_key(last.url) == key;
    bool hop = !same_page && last.host == site && age(now, last.ts) <= HOP_SECS && is_redirect_hop(last.url);
    if (same_page || hop) {
      last.title = merge_title(last.title, t, site);
      last.url = c;
      last.host = site;
      last.ts = now;
      replaced = true;
    }
  }
  if (!replaced) {
    desk.history.push_back(HistoryRow{c, t, site, now});
    if (desk.history.size() > HISTORY_MAX)
      desk.history.erase(desk.history.begin(), desk.history.end() - HISTORY_MAX);
  }

  note_visit(desk, site, https, now);
  desk.last_url = c;
  desk_save(desk);
}

void record_tab_switch(Desk& desk, std::string_view url, std::string_view title) {
  uint64_t now = core::unix_secs();
  std::string c = canonical_url(url);
  if (is_untracked_url(url) || is_untracked_url(c)) return;
  std::string site = site_key(c).value_or("unknown");
  if (site.starts_with("ombrix:")) return;
  const std::string key = url_match_key(c);
  auto row = std::find_if(desk.history.rbegin(), desk.history.rend(),
                          [&](const HistoryRow& r) { return url_match_key(r.url) == key; });
  if (row == desk.history.rend() || age(now, row->ts) > VISIT_SESSION_SECS) {
    record_navigation(desk, url, title);
    return;
  }
  const bool visited = note_visit(desk, site, c.starts_with("https://"), now);
  if (!visited && desk.last_url == c) return;
  desk.last_url = c;
  desk_save(desk);
}

void set_history_title(Desk& desk, std::string_view url, std::string_view title) {
  if (core::trim_space(title).empty()) return;
  if (is_untracked_url(url)) return;
  std::string key = url_match_key(url);
  for (auto it = desk.history.rbegin(); it != desk.history.rend(); ++it) {
    if (url_match_key(it->url) != key) continue;
    std::string m = merge_title(it->title, title, it->host);
    if (m != it->title) {
      it->title = std::move(m);
      desk_save(desk);
    }
    return;
  }
}

bool toggle_star(Desk& desk, std::string_view url, std::string_view title) {
  uint64_t now = core::unix_secs();
  if (core::trim_space(url).empty()) {
    desk_save(desk);
    return false;
  }
  std::string u = internal_page_url(url).value_or(canonical_url(url));
  if (u.empty()) {
    desk_save(desk);
    return false;
  }
  std::string key = url_match_key(u);
  for (auto it = desk.bookmarks.begin(); it != desk.bookmarks.end(); ++it) {
    if (url_match_key(it->url) == key) {
      desk.bookmarks.erase(it);
      desk_save(desk);
      return false;
    }
  }
  std::string site = site_key(u).value_or(u);
  desk.bookmarks.push_back(Bookmark{u, row_title(title, u, site), now});
  desk_save(desk);
  return true;
}

bool is_starred(const std::vector<Bookmark>& bookmarks, std::string_view url) {
  if (core::trim_space(url).empty()) return false;
  std::string key = url_match_key(url);
  for (const auto& b : bookmarks)
    if (url_match_key(b.url) == key) return true;
  return false;
}

void clear_history(Desk& desk) {
  desk.history.clear();
  desk_save(desk);
}
void clear_bookmarks(Desk& desk) {
  desk.bookmarks.clear();
  desk_save(desk);
}
void clear_visits(Desk& desk) {
  desk.visits.clear();
  desk_save(desk);
}

bool set_homepage(Desk& desk, std::string_view url) {
  std::string_view t = core::trim_space(url);
  std::string home = t.empty() ? Prefs{}.homepage : std::string(t);
  if (!platform::loadable_url(home)) {
    core::log_line("home page refused: " + std::string(home.substr(0, 200)));
    return false;
  }
  desk.prefs.homepage = std::move(home);
  desk_save(desk);
  return true;
}

void set_theme(Desk& desk, std::string_view theme) {
  desk.prefs.theme = core::ascii_iequal(theme, "light") ? "light" : "dark";
  desk_save(desk);
}

}  // namespace ombrix::desk
