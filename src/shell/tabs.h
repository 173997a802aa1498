// The tab list of the page view. A tab is not a web view: it is an address history with a
// position, and switching tabs loads the chosen tab's current address into the one page view.
// Lives on the UI thread only; no operation touches a web view. An operation that returns an
// address means "the page view must now load it"; none means "the page view stays as it is".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::shell {

// The most tabs the window holds. A new tab asked for beyond it is refused: the person has far
// more than anyone reads, or a page is opening them on its own.
inline constexpr size_t kMaxTabs = 100;

struct Tab {
  std::string title;                 // the last title an outside page reported; empty otherwise
  std::vector<std::string> history;  // never empty while the tab exists
  uint64_t id = 0;                   // unique in the process, never reused
  size_t pos = 0;                    // the current entry
};

struct Tabs {
  std::vector<Tab> tabs;  // display order, never empty
  size_t active = 0;
  uint64_t next_id = 1;
  // Set each time the shell itself loads an address into the page view; cleared by the next
  // page-loaded event, which then adds no entry (see settle).
  bool navigating = false;
  // The address a tab switch has the page view load (select, select_index, cycle, and close when
  // another tab comes to the front); cleared by the next page-loaded event.
  std::optional<std::string> switched_to;
  // Set with the navigating mark when the shell's load is the error page standing in for an
  // address that failed: the failed load's own finish report, which may still be on its way, is
  // not the page the view will show, and settles nothing.
  bool error_page_due = false;

  // One tab (id 1) holding `first`.
  static Tabs create(std::string first);

  // Shell loads in the active tab: drops the forward entries; appends `url` unless it is the
  // current entry already (then the title is kept). Here and in commit and settle, the error page
  // counts as the address that failed (error_page.h): a tab never holds the error page itself.
  void navigate(const std::string& url);
  // A navigation the page made itself: recorded like navigate, unless the navigating mark is set.
  void commit(const std::string& url);
  // The load the shell started finished with the page view at `url`. Where that is not the
  // current entry (a redirect, or a navigation of the page's own that overtook the shell's before
  // it finished), `url` takes the current entry's place: the tab holds what the view shows.
  void settle(const std::string& url);
  std::optional<std::string> back();
  std::optional<std::string> forward();
  // Appends a new active tab holding `url` and returns it; nothing (and no change) while
  // kMaxTabs are open.
  std::optional<std::string> open(const std::string& url);
  // Closes the tab `id` (none: the active one). The last tab is reset to `home` instead.
  std::optional<std::string> close(std::optional<uint64_t> id, const std::string& home);
  std::optional<std::string> select(uint64_t id);
  std::optional<std::string> select_index(uint64_t index);
  std::optional<std::string> cycle(bool backwards);
  // Stores an outside page's title; ignored while the active tab shows a built-in page.
  void set_title(const std::string& title);

  // The active tab's current address ("" when it has none).
  std::string current_url() const;
  const Tab& active_tab() const { return tabs[active]; }
  // {"active": id, "tabs": [{"chrome", "id", "title", "url"}, ...]} for the toolbar.
  nlohmann::json list_json() const;

 private:
  // The active tab's address, noted as the one a tab switch loads.
  std::string switch_to_active();
};

// The title the toolbar shows for a tab.
std::string tab_display_title(const Tab& tab);

}  // namespace ombrix::shell
