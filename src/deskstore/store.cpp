// desk_load and the migration of rows that older versions stored.
#include <system_error>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "deskstore/desk.h"
#include "deskstore/migrate.h"
#include "core/text.h"
#include "deskstore/urls.h"

namespace ombrix::desk {

namespace fs = std::filesystem;

namespace {

// A desk.json left in "data/" under the working folder by older layouts is copied in once, when
// the data folder has none.
void carry_over_old_file(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  // symlink_status does not follow links, so even a dangling link at the path counts as an
  // existing file and stops the copy.
  if (!ec) return;
  fs::path old = fs::path("data") / "desk.json";
  if (!fs::is_regular_file(old, ec)) return;
  auto bytes = core::read_file_bounded(old, core::limit("limit.file.desk"));
  if (!bytes || !*bytes) return;
  (void)core::write_atomic(path, **bytes);
}

// Moves the file out of the way so that its content is kept when the fresh desk is saved later.
// The log line appears only if the move worked.
void keep_unusable(const fs::path& path, const std::string& why) {
  auto moved = core::move_aside(path);
  if (moved) core::log_line("desk: desk.json cannot be used (" + why + "), kept as " + moved->filename().string());
}

}  // namespace

bool migrate_history(Desk& d) {
  std::vector<HistoryRow> out;
  out.reserve(d.history.size());
  std::string last_key;  // url_match_key of out.back()
  for (auto& row : d.history) {
    // Checked before and after rewriting. The raw text still has the fragment that canonical_url
    // drops, while parsing can bring out a pattern the raw text did not show.
    if (is_untracked_url(row.url)) continue;
    std::string url = canonical_url(row.url);
    if (is_untracked_url(url)) continue;
    std::string host = site_key(url).value_or(row.host);
    // When site_key finds no site, the stored host is kept, and that may still carry the "ombrix:"
    // mark of a built-in page.
    if (host.starts_with("ombrix:")) continue;
    std::string title = row_title(row.title, url, host);
    std::string key = url_match_key(url);
    // Compares with the last kept row, so A, B, A stays three rows, while A, a dropped row, A
    // becomes one.
    if (!out.empty() && last_key == key) {
      HistoryRow& last = out.back();
      // merge_title reads host, so this must run before host is moved away below.
      last.title = merge_title(last.title, title, host);
      last.url = std::move(url);
      last.host = std::move(host);
      last.ts = std::max(last.ts, row.ts);
      continue;
    }
    out.push_back(HistoryRow{std::move(url), std::move(title), std::move(host), row.ts});
    last_key = std::move(key);
  }
  // Only the count is compared; rewritten addresses or titles alone do not report a change. It
  // must be read before the move replaces the list.
  bool changed = out.size() != d.history.size();
  d.history = std::move(out);
  return changed;
}

bool migrate_bookmarks(Desk& d) {
  std::vector<Bookmark> out;
  out.reserve(d.bookmarks.size());
  std::unordered_set<std::string> keys;
  for (const auto& b : d.bookmarks) {
    if (core::trim_space(b.url).empty()) continue;
    std::string url = internal_page_url(b.url).value_or(canonical_url(b.url));
    std::string key = url_match_key(url);
    // Looks across the whole list, not just at neighbours, and the first bookmark of a page wins.
    // Built-in pages are kept here, unlike in the history.
    if (keys.contains(key)) continue;
    std::string site = site_key(url).value_or(url);
    std::string title = row_title(b.title, url, site);
    keys.insert(std::move(key));
    out.push_back(Bookmark{std::move(url), std::move(title), b.ts});
  }
  bool changed = out.size() != d.bookmarks.size();
  // Runs only if the counts match. Then nothing was dropped, and index i means the same bookmark
  // in both lists.
  for (size_t i = 0; !changed && i < out.size(); ++i)
    changed = out[i].url != d.bookmarks[i].url || out[i].title != d.bookmarks[i].title;
  d.bookmarks = std::move(out);
  return changed;
}

Desk desk_load() {
  fs::path path = desk_path();
  carry_over_old_file(path);
  auto bytes = core::read_user_file(path, "limit.file.desk");
  if (!bytes) {
    keep_unusable(path, bytes.error());
    return new_desk();
  }
  // The read succeeded but gave no content, so there is nothing to move aside.
  if (!*bytes) return new_desk();
  auto parsed = desk_from_text(**bytes);
  if (!parsed) {
    keep_unusable(path, parsed.error());
    return new_desk();
  }
  Desk d = std::move(*parsed);
  // Both results are stored first because joining the calls with || would skip the bookmarks
  // whenever the history had changed.
  bool history_changed = migrate_history(d);
  bool bookmarks_changed = migrate_bookmarks(d);
  if (history_changed || bookmarks_changed) desk_save(d);
  return d;
}

}  // namespace ombrix::desk
