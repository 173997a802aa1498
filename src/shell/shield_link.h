// The shell's side of the Shield: making it at start-up, handing its state to the page view's
// web processes, counting the blocks they report, the cosmetic scripts on page loads, the
// "shield-dom" command, the Shield preferences and the status the pages read.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/event.h"
#include "shield/shield.h"

namespace ombrix::shell {

// The private folder the engine forms for the page view's web processes are written to (made on
// the first call; empty when it cannot be made). The web processes are given read access to it.
std::filesystem::path shield_form_dir();
// Start-up, after the desk is loaded: the Shield from the desk's four Shield preferences, its
// hook into the page view (the address slot holds the first tab already) and its first refresh.
void shield_start();
// The same with a given Shield and list refresher (tests pass their own): `refresh` runs once
// now and again whenever a preference change calls for new lists.
void shield_attach(shield::ShieldHandle s, std::function<void(const shield::ShieldHandle&)> refresh);
// Forgets the Shield and removes its form folder (at exit, and in tests).
void shield_detach();
// The Shield; null before shield_start.
shield::Shield* the_shield();

// The page view started or finished loading `url` (the address slot is set already): the
// cosmetic style sheet for an ordinary site.
void shield_page_load(const std::string& url);
// The "shield-dom" command: hide rules for the reported ids and classes on the current page.
void shield_dom(const ev::ShieldDom& c);
// A Shield preference was stored in the desk: the new settings to the Shield and the page view's
// web processes, and a list refresh when they call for one.
void shield_prefs_stored();
// {enabled, privacy, annoyances, cosmetic, blocked, ready, last}; an empty object before start.
nlohmann::json shield_status_json();

}  // namespace ombrix::shell
