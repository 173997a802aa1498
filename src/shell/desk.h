// The shell's side of the desk: the one Desk of the process (and the blob vault beside it) on the
// UI thread, the desk's part of start-up, the page commands that end in the desk, the browsing
// record fed from the page view, and the desk and star pushes of the chrome state.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "deskstore/desk.h"
#include "shell/event.h"

namespace ombrix::shell {

// The process's desk (UI thread only). Loaded by desk_start().
desk::Desk& the_desk();

// Start-up: desk_load. Returns the address of the first tab: the last recorded page when
// `restore_last` is on and it is set, else the home page.
std::string desk_start();

// The desk snapshot with "install_id" set from a well-formed install id file.
nlohmann::json desk_state_json();
// "window.__setDesk(...)" on the page view (built-in pages only) and "window.__setStar(...)" on the
// toolbar for the page view's address.
void push_desk_state();
void push_star(bool starred);
void push_chrome_state();

// Carries out the desk's page commands (star, clear, cookies, cookie-del, pref, the zoom commands'
// storage, boost, earn-toggle, earn-submit, desk); false for every other event.
bool handle_desk_event(const UserEvent& e);

// The page view finished loading `url`; its title at that moment is the last one it reported.
void desk_page_loaded(const std::string& url);
// The page view's title changed.
void desk_title_changed(const std::string& title);

// The "pref" command on the desk's preferences: what each key takes (see desk.cpp). True when the
// key is one of the desk's.
bool apply_pref(desk::Desk& d, const std::string& key, const nlohmann::json& value);

}  // namespace ombrix::shell
