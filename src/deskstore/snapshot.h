// The desk snapshot: the one object through which built-in pages see the desk, in display-ready
// form (newest history and all bookmarks with display forms and stars, the open earn window and
// its value, receipts, totals as numbers and dollar texts, preferences, identity state).
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "deskstore/desk.h"

namespace ombrix::desk {

inline constexpr size_t SNAPSHOT_HISTORY_MAX = 200;

// Reads the desk, the environment, "install_id" and "id.json" of the data folder; changes nothing.
nlohmann::json desk_snapshot(const Desk& desk);

// A minor-unit amount (10^-6 dollar) as a dollar text with three decimals ("0.005").
std::string dollar_text(u128 minor);

// The install id file's content, trimmed; nothing when unreadable, not UTF-8 or blank.
std::optional<std::string> install_id_text(const std::filesystem::path& path);
// A 36-character UUID text in lower case; nothing for anything else.
std::optional<std::string> read_install_id(const std::filesystem::path& path);

}  // namespace ombrix::desk
