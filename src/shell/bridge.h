// The script bridge: the shell answers pages only by running short scripts that call page
// functions ("window.__setUrl && window.__setUrl(...)"), so a page without the function ignores the
// push. This file builds every such script text, and holds the small helpers behind them (the
// Boost warm list, its host list, the Shield's current-page slot, the wallet-page test). Which
// view and which runner each push uses is the dispatcher's business. JSON arguments are compact,
// object keys in ascending order; a text argument is a JSON string literal, never spliced raw.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::shell {

// "window.__<fn> && window.__<fn>(" + args + ")" with `args` already JSON text.
std::string page_call(std::string_view fn, std::string_view args);

std::string set_url_script(std::string_view url);
// The rail's note of the address the page view shows (the active tab's): it lights that page's item.
std::string page_shown_push(std::string_view url);
std::string econ_err_script(std::string_view which, std::string_view message);
// __onBoost: the members of the vault status ("quota", "used", "blobs", ...) with "on", "hosts"
// and "warm" set over them.
std::string on_boost_script(bool on, const nlohmann::json& vault_status, const std::vector<std::string>& hosts);
std::string set_desk_script(const nlohmann::json& desk_state);
std::string set_blobs_script(const nlohmann::json& vault_status);
std::string set_boost_script(bool on);
// __ombrixBoostWarm([urls]); the Boost clear call for an empty list.
std::string boost_warm_script(const std::vector<std::string>& urls);

std::string chain_push(std::string_view status_json);
std::string econ_push(const nlohmann::json& v);
// __econReading({reading}): the economy's reading of a write the page is about to review.
std::string econ_reading_push(const nlohmann::json& v);
std::string board_push(const nlohmann::json& v);
std::string listing_push(const nlohmann::json& v);
std::string wallet_push(const nlohmann::json& v);
std::string wallet_err_push(std::string_view message);
std::string passcode_fail_script(std::string_view message);
std::string passcode_ok_script();
std::string passcode_paint_set_script();
std::string mail_push(const nlohmann::json& v);
std::string star_push(bool on);
std::string tabs_push(const nlohmann::json& tab_list);
// The toolbar's notice of a download that ended: {"error", "folder", "name", "ok"}.
std::string download_push(const nlohmann::json& download);
std::string zoom_push(int64_t percent, bool show_chip, bool ctrl_scroll);
// Sets data-theme and "ombrix.theme", then the page's own theme hook. `theme` is "light" or "dark".
std::string theme_push(std::string_view theme);
// Run in the lock page when it loads: its keypad posts passcode-submit / passcode-set, and the
// page is painted in `mode` ("set" or "unlock").
std::string lock_wiring_script(std::string_view mode);
// {"error": e, "ok": false} to the settings page's update hook.
std::string patch_error_script(std::string_view error);

// The pages Boost warms: the partner site, then history newest first, then bookmarks newest
// first, at most 8, outside web addresses only, search and video hosts left out, each address
// once ignoring letter case. `history` and `bookmarks` are oldest first, as the desk keeps them.
std::vector<std::string> warm_urls(const std::vector<std::string>& history, const std::vector<std::string>& bookmarks);
// The host of each address, with its port when that is not the scheme's default, leading "www."
// removed; addresses without a host are left out.
std::vector<std::string> url_hosts(const std::vector<std::string>& urls);

// True when a stored theme means light: "light" in any letter case; everything else is dark.
bool is_light_theme(std::string_view theme);

// True for the wallet pages of the page table (pay, swap, wallet, bridge) on the local origin.
bool is_wallet_page(std::string_view url);

// The address the page view shows or is about to show, shared with the Shield's request filter.
void set_shield_page(std::string url);
std::string shield_page();

}  // namespace ombrix::shell
