/*
 * Flattens the desk into one JSON object and provides the text helpers that go with it.
 * desk_snapshot first collects the distinct hosts of the open window and the match keys of the
 * bookmarks, then builds the rows, the window and the totals, and finally adds identity data read
 * from the data folder. Address forms come from the memo behind derived(), which lives from one
 * call to the next.
 */
#include "deskstore/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "deskstore/browse.h"
#include "deskstore/earn.h"
#include "deskstore/urls.h"
#include "identity/attestation.h"

namespace ombrix::desk {

using nlohmann::json;

namespace {

// Snapshot amounts are 64-bit JSON integers; a hand-edited total beyond that shows as the largest.
uint64_t u64_of(u128 v) {
  return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                  : static_cast<uint64_t>(v);
}

// JSON has no spelling for NaN or infinity, so both are shown as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Turns a zoom factor into whole percent, 1.25 giving 125. NaN gives 0, and infinities end at the
// limits of int64_t.
int64_t zoom_pct(double zoom) {
  if (std::isnan(zoom)) return 0;
  double r = std::round(zoom * 100.0);  // halves away from zero
  // The constant is 2^63, one more than int64_t can hold, so equality must be caught as well:
  // converting an out-of-range double to an integer is undefined.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

json prefs_json(const Prefs& p) {
  return json{
      {"zoom", finite_or_null(p.zoom)},
      {"homepage", p.homepage},
      {"ctrl_scroll_zoom", p.ctrl_scroll_zoom},
      {"show_zoom_chip", p.show_zoom_chip},
      {"restore_last", p.restore_last},
      {"adblock", p.adblock},
      {"adblock_privacy", p.adblock_privacy},
      {"adblock_annoyances", p.adblock_annoyances},
      {"adblock_cosmetic", p.adblock_cosmetic},
      {"boost", p.boost},
      {"theme", p.theme},
      {"lock_timeout_secs", p.lock_timeout_secs},
  };
}

// What a snapshot derives from one address. Bookmarks rarely change between two snapshots, so the
// derived forms are kept per address (per thread, bounded) instead of parsing every bookmark on
// every chrome push.
struct Derived {
  std::string match_key, display;
  std::optional<std::string> site;
};

// The returned reference survives later inserts, because unordered_map does not move its elements,
// but not the clear() of a full memo. Finish with one result before asking for the next. Keeping
// results is sound because all three forms are computed from the address alone.
const Derived& derived(const std::string& url) {
  thread_local std::unordered_map<std::string, Derived> memo;
  if (auto it = memo.find(url); it != memo.end()) return it->second;
  if (memo.size() >= 16384) memo.clear();
  return memo.emplace(url, Derived{url_match_key(url), display_url(url), site_key(url)}).first->second;
}

json receipt_json(const Receipt& r) {
  return json{
      {"id", r.id},
      {"ts", r.ts},
      {"from", r.from},
      {"to", r.to},
      {"visits", r.visits},
      {"hosts", r.hosts},
      {"https", r.https},
      {"host_list", r.host_list},
      {"usdg_minor", u64_of(r.usdg_minor)},
      {"qusd_minor", u64_of(r.qusd_minor)},
      {"status", r.status},
      {"hash", r.hash},
  };
}

}  // namespace

// The amount is divided as a double and rounded to three decimals, so 1234567 gives "1.235". Use
// the minor-unit fields where exact amounts matter.
std::string dollar_text(u128 minor) { return fmt::format("{:.3f}", static_cast<double>(minor) / 1000000.0); }

std::optional<std::string> install_id_text(const std::filesystem::path& path) {
  // The result has two layers: the outer one reports a failed read, the inner one may hold no
  // content. Both are tested before the text is touched.
  auto bytes = core::read_user_file(path, "limit.file.small");
  if (!bytes || !*bytes || !core::valid_utf8(**bytes)) return std::nullopt;
  std::string_view t = core::trim_space(**bytes);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> read_install_id(const std::filesystem::path& path) {
  auto bytes = core::read_user_file(path, "limit.file.small");
  if (!bytes || !*bytes) return std::nullopt;
  const std::string& s = **bytes;
  // Nothing is trimmed here, unlike in install_id_text: a UUID followed by a newline has 37 bytes
  // and is refused.
  if (s.size() != 36) return std::nullopt;
  for (size_t i = 0; i < 36; ++i) {
    char c = s[i];
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Hyphens must stand at 8, 13, 18 and 23, the 8-4-4-4-12 grouping, and hex digits everywhere
    // else. The cast matters because isxdigit is undefined for negative char values.
    if (hyphen_place ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return core::ascii_lower(s);
}

json desk_snapshot(const Desk& desk) {
  std::vector<std::string> hosts;
  hosts.reserve(desk.visits.size());
  for (const auto& v : desk.visits) hosts.push_back(v.host);
  // Sorted so that unique, which merges only neighbours, removes all repeats. This list is not cut
  // to RECEIPT_HOSTS_MAX, so it can be longer than the one in the sealed receipt.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());

  // is_starred for every shown row, with each bookmark's key computed once.
  std::unordered_set<std::string> starred_keys;
  starred_keys.reserve(desk.bookmarks.size());
  for (const auto& b : desk.bookmarks) starred_keys.insert(derived(b.url).match_key);

  json history = json::array();
  // Rows are stored oldest first, so walking backwards puts the newest on top and lets the limit
  // cut off the oldest.
  for (auto it = desk.history.rbegin(); it != desk.history.rend() && history.size() < SNAPSHOT_HISTORY_MAX; ++it) {
    const Derived& d = derived(it->url);
    // A blank address is never starred, even if a blank bookmark has put the same key into the
    // set.
    bool starred = !core::trim_space(it->url).empty() && starred_keys.contains(d.match_key);
    history.push_back(json{{"url", it->url},
                           {"title", it->title},
                           {"host", it->host},
                           {"ts", it->ts},
                           {"starred", starred},
                           {"display", d.display}});
  }

  json bookmarks = json::array();
  for (auto it = desk.bookmarks.rbegin(); it != desk.bookmarks.rend(); ++it) {
    const Derived& d = derived(it->url);
    bookmarks.push_back(json{{"url", it->url},
                             {"title", it->title},
                             {"ts", it->ts},
                             {"host", d.site.value_or("")},
                             {"display", d.display},
                             {"starred", true}});
  }

  json receipts = json::array();
  // No reversal is needed here: earn_submit inserts each new receipt at the front.
  for (const auto& r : desk.receipts) receipts.push_back(receipt_json(r));

  // Uses the same rate as earn_submit, so the value shown for the open window is the one its
  // receipt gets: 5 visits give 5000, shown as "0.005".
  u128 window_minor = static_cast<u128>(desk.visits.size()) * MINOR_PER_VISIT;
  // Stays null without visits, which also keeps front() below from being called on an empty list.
  json window = nullptr;
  if (!desk.visits.empty()) {
    uint64_t from = desk.visits.front().ts, to = from, https = 0;
    for (const auto& v : desk.visits) {
      from = std::min(from, v.ts);
      to = std::max(to, v.ts);
      if (v.https) ++https;
    }
    window = json{{"visits", desk.visits.size()}, {"hosts", hosts.size()}, {"host_list", hosts},
                  {"https", https},  {"from", from}, {"to", to},
                  {"qusd_minor", u64_of(window_minor)}, {"qusd", dollar_text(window_minor)}};
  }

  auto dir = core::data_dir();
  auto proof = identity::load_attestation(dir, identity::trusted_issuers());
  // A loaded proof counts only with both a handle and an id. kyc_handle below is filled from any
  // loaded proof, so it can be present while kyc_proven is false.
  bool kyc_proven = proof && !proof->subject_handle.empty() && !proof->id.empty();
  auto install_id = install_id_text(dir / "install_id");

  return json{
      {"opt_in", desk.opt_in},
      {"pending_visits", desk.visits.size()},
      {"window_qusd", dollar_text(window_minor)},
      {"window_qusd_minor", u64_of(window_minor)},
      {"pending_usdg", dollar_text(desk.pending_usdg_minor)},
      {"pending_usdg_minor", u64_of(desk.pending_usdg_minor)},
      {"pending_qusd", dollar_text(desk.pending_usdg_minor)},
      {"pending_qusd_minor", u64_of(desk.pending_usdg_minor)},
      {"paid_usdg", dollar_text(desk.paid_usdg_minor)},
      {"paid_qusd", dollar_text(desk.paid_usdg_minor)},
      {"rate", "$0.001 / host session"},
      {"bookmarks", std::move(bookmarks)},
      {"history", std::move(history)},
      {"receipts", std::move(receipts)},
      {"hosts_unsubmitted", hosts},
      {"window", std::move(window)},
      {"install_id", install_id ? json(*install_id) : json(nullptr)},
      {"prefs", prefs_json(desk.prefs)},
      {"zoom", finite_or_null(desk.prefs.zoom)},
      {"zoom_pct", zoom_pct(desk.prefs.zoom)},
      {"last_url", desk.last_url},
      {"kyc_proven", kyc_proven},
      {"kyc_handle", proof ? json(proof->subject_handle) : json(nullptr)},
      {"kyc_url", core::endpoint("tallyx.start")},
      {"earn_error", desk.earn_error ? json(*desk.earn_error) : json(nullptr)},
  };
}

}  // namespace ombrix::desk
