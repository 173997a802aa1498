// Installation for the current user and its removal: the copied executable, the desktop entries,
// the removal record and the install id.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "install/surroundings.h"

namespace ombrix::install {

// The desktop entries and the removal record.
std::filesystem::path applications_entry();  // $XDG_DATA_HOME/applications/ombrix.desktop
std::filesystem::path desktop_folder();      // XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
std::filesystem::path desktop_entry();       // desktop_folder()/ombrix.desktop
std::filesystem::path uninstall_record();    // the data folder's uninstall.json
// The text of a desktop entry starting `exe` (Exec quoted by the desktop-entry rules) whose
// windows have the class `app_id`, with the action "uninstall" that asks before it removes the
// installation.
std::string desktop_entry_text(const std::filesystem::path& exe, const std::filesystem::path& icon,
                               std::string_view app_id);
// The removal record: the eleven values in their order.
core::ordered_json uninstall_values(const std::filesystem::path& exe, const std::filesystem::path& folder,
                                    std::string_view date, std::optional<uint64_t> exe_size);

// Copies the running executable into install_dir() with the product's mark as its icon, writes
// the menu entry (and the desktop one when `desktop`), the removal record and the install id.
// The installed executable's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> install_for_user(bool desktop,
                                                                                 const Surroundings& around);
// The id when the file holds a valid one (36 characters, 8-4-4-4-12 hex), lower-cased.
std::optional<std::string> read_install_id(const std::filesystem::path& file);
// Keeps an existing id, else writes a new random one (the first valid id on disk wins).
[[nodiscard]] std::expected<std::string, std::string> ensure_install_id();
// {"dest","install_id","installed","version"} as compact JSON text.
std::string install_info();
// Removes the entries, the record and the install folder (only when it is our install folder,
// never through a link); the data folder stays.
void uninstall();
// Whether `dir` may be removed as the install folder: a real folder (not a link) of this user
// holding the regular file "ombrix".
bool is_our_install_folder(const std::filesystem::path& dir);

}  // namespace ombrix::install
