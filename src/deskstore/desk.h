// The desk store: the user's preferences, bookmarks, history, earn visits and receipts in one
// record, persisted as "desk.json" in the data folder. One Desk exists per process; it belongs to
// the user-interface thread, and every change is followed by desk_save.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/u128.h"

namespace ombrix::desk {

using core::u128;

struct Prefs {
  double zoom = 1.0;
  std::string homepage = "ombrix://home";
  bool ctrl_scroll_zoom = true;
  bool show_zoom_chip = true;
  bool restore_last = false;
  bool adblock = true;
  bool adblock_privacy = true;
  bool adblock_annoyances = true;
  bool adblock_cosmetic = true;
  bool boost = false;
  std::string theme = "dark";
  uint64_t lock_timeout_secs = 900;
  bool operator==(const Prefs&) const = default;
};

struct Bookmark {
  std::string url, title;
  uint64_t ts = 0;
  bool operator==(const Bookmark&) const = default;
};

struct HistoryRow {
  std::string url, title, host;
  uint64_t ts = 0;
  bool operator==(const HistoryRow&) const = default;
};

struct Visit {
  std::string host;
  bool https = false;
  uint64_t ts = 0;
  bool operator==(const Visit&) const = default;
};

struct Receipt {
  uint64_t id = 0;
  uint64_t ts = 0;
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t visits = 0;
  uint32_t hosts = 0;
  uint32_t https = 0;
  std::vector<std::string> host_list;
  u128 usdg_minor = 0;
  u128 qusd_minor = 0;
  std::string status;
  std::string hash;
  bool operator==(const Receipt&) const = default;
};

inline constexpr size_t HISTORY_MAX = 400;
inline constexpr size_t VISITS_MAX = 2000;
inline constexpr size_t RECEIPTS_MAX = 50;

struct Desk {
  bool opt_in = false;
  std::vector<Bookmark> bookmarks;
  std::vector<HistoryRow> history;    // oldest first
  std::vector<Visit> visits;          // the open earn window, oldest first
  std::vector<Receipt> receipts;      // newest first
  u128 pending_usdg_minor = 0;
  u128 paid_usdg_minor = 0;
  uint64_t next_receipt = 0;          // a file without the key reads 0; new_desk() starts at 1
  Prefs prefs;
  std::string last_url;
  // Never written: the last message of the earn-submit operation.
  std::optional<std::string> earn_error;
  bool operator==(const Desk&) const = default;
};

// The desk of a first start (or of a file that cannot be used).
Desk new_desk();

// "desk.json" in the data folder.
std::filesystem::path desk_path();

// The file form: pretty-printed with two spaces, keys in declaration order, no final line feed.
std::string desk_to_file_text(const Desk& desk);
// The same members without any white space (the Boost copy in the blob vault).
std::string desk_to_compact_text(const Desk& desk);

// The strict reader: the whole text is accepted or refused as a unit. The error says why (for
// diagnostics only; callers treat every refusal alike).
[[nodiscard]] std::expected<Desk, std::string> desk_from_text(std::string_view text);

// Writes the desk to desk_path() by atomic replace. A failure is logged with its reason and
// otherwise ignored: the record in memory stays authoritative and the next save writes it again.
// Returns whether the file was written.
bool desk_save(const Desk& desk);

// Start-up: the desk from desk.json after migrating its rows (a new desk when the file is missing).
// A file that exists but cannot be used is moved aside ("desk.json.bad-<unix seconds>") so the next
// save cannot destroy it. Never fails.
Desk desk_load();

}  // namespace ombrix::desk
