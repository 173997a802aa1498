// The browsing record: history rows, earn visits, the last address, stars, history titles, the
// home page, the theme and the clear operations. Each runs on the user-interface thread, changes
// the one Desk in place and saves it (a navigation that is not recorded and a title change that
// changes nothing do not save).
#pragma once
#include <string_view>
#include <vector>

#include "deskstore/desk.h"

namespace ombrix::desk {

// A row may be replaced by the next page of its site within this many seconds when it was a hop.
inline constexpr uint64_t HOP_SECS = 8;
// One visit per site per host session of this length.
inline constexpr uint64_t VISIT_SESSION_SECS = 1800;

// The page view finished loading `url`; `title` is the tab's title at that moment.
void record_navigation(Desk& desk, std::string_view url, std::string_view title);
// The page view shows again the page of a tab the person switched to. A page with a row younger
// than VISIT_SESSION_SECS is still that visit: the row stands where it is and only the last
// address and the visit rule are applied (no save when nothing changed). A page without one is
// revisited after the session, or never recorded: recorded as record_navigation records it.
void record_tab_switch(Desk& desk, std::string_view url, std::string_view title);
// A page's title changed; `url` is the active tab's address ("" when it has none).
void set_history_title(Desk& desk, std::string_view url, std::string_view title);
// Stars or unstars the page; true when it is starred afterwards. Always saves.
bool toggle_star(Desk& desk, std::string_view url, std::string_view title);
bool is_starred(const std::vector<Bookmark>& bookmarks, std::string_view url);

void clear_history(Desk& desk);
void clear_bookmarks(Desk& desk);
void clear_visits(Desk& desk);
// Blank stores "ombrix://home"; anything else is stored trimmed when a view may load it
// (platform::loadable_url). A refused address is logged and leaves the setting as it was: false.
bool set_homepage(Desk& desk, std::string_view url);
// "light" for exactly "light" in any letter case, else "dark".
void set_theme(Desk& desk, std::string_view theme);

}  // namespace ombrix::desk
