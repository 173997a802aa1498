/*
 * Carries out the desk commands: stars, clearing, cookies, earning, and the vault copy of the
 * desk. The desk itself lives in the loop state and the vault in a local static. A command
 * typically changes the desk, calls boost_snapshot to copy it into the vault, then pushes the new
 * state to the views. desk_start has to run before blob_start, because the first snapshot reads
 * the desk's preferences and content. Cookie work ends later, in callbacks that refresh the cookie
 * page.
 */
#include "shell/desk.h"

#include <optional>
#include <span>

#include "blob/blob.h"
#include "core/data_dir.h"
#include "deskstore/browse.h"
#include "deskstore/earn.h"
#include "deskstore/snapshot.h"
#include "identity/attestation.h"
#include "platform/platform.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/cookies.h"
#include "shell/page_hooks.h"
#include "shell/loop.h"
#include "shell/security.h"
#include "shell/shield_link.h"

namespace ombrix::shell {

using nlohmann::json;
using platform::ViewId;

namespace {

// Empty until blob_start fills it, so users test it first.
std::optional<blob::BlobVault>& vault() {
  static std::optional<blob::BlobVault> v;
  return v;
}

std::string active_url() { return loop_state().tabs.current_url(); }

// The page view's address as the engine has it now: a new page's title arrives after the engine
// committed its address but before the tab list records the load.
std::string view_address() {
  auto u = platform::view_url(ViewId::Page);
  return u ? *u : active_url();
}

// The last title the page view reported, with the address it was reported for.
struct SeenTitle {
  std::string url, title;
};
SeenTitle& seen_title() {
  static SeenTitle t;
  return t;
}
bool is_cookie_page(const std::string& url) { return url.find("cookies.html") != std::string::npos; }

// Reads the attestation anew on each call, and a proof counts only when both its handle and its id
// are filled in.
bool kyc_proven() {
  auto proof = identity::load_attestation(core::data_dir(), identity::trusted_issuers());
  return proof && !proof->subject_handle.empty() && !proof->id.empty();
}

void push_cookie_page_if_shown() {
  std::string url = active_url();
  if (is_cookie_page(url)) push_cookies(url);
}

void push_blobs() { run_in_page(set_blobs_script(blob_status_json())); }

}  // namespace

desk::Desk& the_desk() { return loop_state().desk; }

std::string desk_start() {
  desk::Desk& d = the_desk();
  d = desk::desk_load();
  platform::set_dark_theme(!is_light_theme(d.prefs.theme));
  // Restoring needs a recorded address; with the preference on but nothing recorded, the homepage
  // opens.
  if (d.prefs.restore_last && !d.last_url.empty()) return d.last_url;
  return resolve_input(d.prefs.homepage);
}

void blob_start() {
  auto v = blob::blob_open();
  // A failed open still leaves a vault in place, the fallback built from the error, so later calls
  // find one either way.
  vault() = v ? std::move(*v) : blob::blob_open_fallback(v.error());
  boost_snapshot();
}

// Does nothing while Boost is off or before the vault exists. The result of the put is dropped, so
// a failed copy does not stop the command that asked for it.
void boost_snapshot() {
  if (!the_desk().prefs.boost || !vault()) return;
  std::string text = desk::desk_to_compact_text(the_desk());
  (void)blob::blob_put(*vault(), "desk", "memory",
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void blob_reload() {
  if (vault()) blob::blob_reload_cache(*vault());
}

json blob_status_json() { return vault() ? blob::blob_status(*vault()) : json::object(); }

json desk_state_json() {
  json s = desk::desk_snapshot(the_desk());
  // The folder downloads go to (the JSON writers show bytes that are not UTF-8 as U+FFFD).
  if (s.is_object()) s["downloads"] = download_folder().string();
  // Each addition tests for an object, because assigning by key to another JSON kind would throw.
  // The shield and install_id members are absent when there is no shield or no readable id.
  if (s.is_object() && the_shield()) s["shield"] = shield_status_json();
  if (s.is_object())
    if (auto id = desk::read_install_id(core::data_dir() / "install_id")) s["install_id"] = *id;
  return s;
}

bool active_tab_starred() { return desk::is_starred(the_desk().bookmarks, active_url()); }

// Without an address in the command, the active tab's address and title are used. The snapshot
// follows the toggle so that the vault copy includes the change.
void desk_star(const ev::Star& c) {
  bool on = c.url && !c.url->empty()
                ? desk::toggle_star(the_desk(), *c.url, c.title.value_or(""))
                : desk::toggle_star(the_desk(), active_url(), loop_state().tabs.active_tab().title);
  run_in_view(ViewId::Toolbar, star_push(on));
  boost_snapshot();
  push_chrome_state();
}

// "all" passes through every branch. Cookies are cleared first, then the first-party cookie is
// planted again, and only then is the page refreshed, so its list shows the planted cookie.
void desk_clear(const ev::Clear& c) {
  desk::Desk& d = the_desk();
  const std::string& what = c.what;
  if (what == "history" || what == "all") desk::clear_history(d);
  if (what == "bookmarks" || what == "all") desk::clear_bookmarks(d);
  if (what == "visits" || what == "all") desk::clear_visits(d);
  boost_snapshot();
  push_chrome_state();
  if (what == "all" || what == "cookies")
    clear_cookies([] { seed_cookie(push_cookie_page_if_shown); });
  else
    push_cookie_page_if_shown();
}

// The page that sent the cookie command, else the active tab's address: a page asks for the jar
// while it loads, before the tab list has recorded it.
namespace {
std::string cookie_asker() {
  auto sender = current_page();
  return sender && !sender->url.empty() ? sender->url : active_url();
}
}  // namespace

void desk_cookies() { push_cookies(cookie_asker()); }

void desk_cookie_del(const ev::CookieDel& c) {
  // The asker is taken now, since another page may be current by the time the deletion reports
  // back.
  auto then = [asker = cookie_asker()] { push_cookies(asker); };
  // A host wins over name and domain. A command with none of the three clears the whole jar and
  // then plants the first-party cookie again.
  if (c.host && !c.host->empty()) cookie_del(*c.host, then);
  else if (!c.name.empty() || !c.domain.empty()) delete_cookie(c.name, c.domain, c.path, then);
  else clear_cookies([then] { seed_cookie(then); });
}

void desk_earn_toggle() {
  desk::Desk& d = the_desk();
  d.opt_in = !d.opt_in;
  // The flag is changed directly on the desk, so it is saved here before the vault copy and the
  // push.
  desk::desk_save(d);
  boost_snapshot();
  push_chrome_state();
}

void desk_earn_submit() {
  desk::earn_submit(the_desk(), kyc_proven());
  boost_snapshot();
  push_chrome_state();
}

void desk_push() {
  run_in_page(set_desk_script(desk_state_json()));
  push_cookie_page_if_shown();
}

void desk_blobs() { push_blobs(); }

void desk_blob_snap() {
  // The order matters: the copy is written, the cache is reloaded, and only then is the status
  // sent, so the page sees the new blob.
  boost_snapshot();
  blob_reload();
  push_blobs();
}

void desk_page_loaded(const std::string& url, bool tab_switch) {
  const SeenTitle& t = seen_title();
  // A title reported for a different address is not used; the load is then recorded with an empty
  // one, so a page does not inherit its predecessor's title.
  const std::string title = t.url == url ? t.title : std::string();
  if (tab_switch) desk::record_tab_switch(the_desk(), url, title);
  else desk::record_navigation(the_desk(), url, title);
  if (url.find("memory.html") != std::string::npos) push_blobs();
}

void desk_title_changed(const std::string& title) {
  std::string url = view_address();
  // Kept with its address so that desk_page_loaded can pick it up when the title arrives before
  // the load is recorded.
  seen_title() = {url, title};
  desk::set_history_title(the_desk(), url, title);
}

}  // namespace ombrix::shell
