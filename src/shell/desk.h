// The shell's side of the desk: the desk's part of start-up, the page commands that end in the
// desk or the blob vault, the browsing record fed from the page view, and the desk's pieces of the
// chrome push. The Desk itself lives in the loop state (UI thread only).
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "deskstore/desk.h"
#include "shell/event.h"

namespace ombrix::shell {

// The process's desk: loop_state().desk.
desk::Desk& the_desk();

// Start-up: desk_load into the loop state and the stored theme on the window. Returns the address
// of the first tab: the last recorded page, as it is, when `restore_last` is on and it is set, else
// the home page resolved as typed text ("ombrix://home" is the home page's address).
std::string desk_start();
// Start-up, after the desk: opens the blob vault (the private fallback folder when the normal one
// cannot be opened) and stores the Boost copy of the desk.
void blob_start();
// While Boost is on: the whole desk as compact JSON into the vault as "desk" ("memory"); errors
// are ignored. Nothing while Boost is off.
void boost_snapshot();
// Refills the vault's cache from its files.
void blob_reload();
// The vault's status object (an empty object before the vault is open).
nlohmann::json blob_status_json();

// The desk snapshot with "install_id" set from a well-formed install id file.
nlohmann::json desk_state_json();
// True when the active tab's address is bookmarked.
bool active_tab_starred();

// The page commands.
void desk_star(const ev::Star& c);
void desk_clear(const ev::Clear& c);
void desk_cookies();
void desk_cookie_del(const ev::CookieDel& c);
void desk_earn_toggle();
void desk_earn_submit();
void desk_push();       // "desk"
void desk_blobs();      // "blobs"
void desk_blob_snap();  // "blob-snap"

// The page view finished loading `url` (recorded with the title last reported for that address;
// `tab_switch`: the load of a tab switched to, recorded as a revisit) / reported a new title for
// the address it shows now.
void desk_page_loaded(const std::string& url, bool tab_switch);
void desk_title_changed(const std::string& title);

}  // namespace ombrix::shell
