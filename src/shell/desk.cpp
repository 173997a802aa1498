#include "shell/desk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blob/blob.h"
#include "core/data_dir.h"
#include "core/json.h"
#include "deskstore/browse.h"
#include "deskstore/earn.h"
#include "deskstore/snapshot.h"
#include "identity/attestation.h"
#include "platform/platform.h"
#include "shell/cookies.h"
#include "shell/layout.h"
#include "shell/security.h"
#include "shell/startup.h"

namespace ombrix::shell {

using nlohmann::json;
using platform::ViewId;

namespace {

struct DeskShell {
  desk::Desk desk = desk::new_desk();
  std::optional<blob::BlobVault> vault;
  std::string page_title;  // the page view's last reported title
};

DeskShell& state() {
  static DeskShell s;
  return s;
}

std::string page_address() {
  auto u = platform::view_url(ViewId::Page);
  return u ? *u : std::string();
}

bool is_cookie_page(const std::string& url) { return url.find("cookies.html") != std::string::npos; }

void apply_theme(const desk::Desk& d) { platform::set_dark_theme(d.prefs.theme != "light"); }

void store_zoom(double z) {
  desk::Desk& d = the_desk();
  d.prefs.zoom = z;
  desk::desk_save(d);
}

uint64_t lock_timeout_of(const json& v) {
  uint64_t secs = 900;
  if (v.is_number_unsigned()) {
    secs = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    secs = v.get<int64_t>() < 0 ? 0 : static_cast<uint64_t>(v.get<int64_t>());
  } else if (v.is_number_float()) {
    double f = v.get<double>();
    if (std::isnan(f) || f <= 0) secs = 0;
    else if (f >= 18446744073709551616.0) secs = std::numeric_limits<uint64_t>::max();
    else secs = static_cast<uint64_t>(f);
  }
  if (secs == 0) return 0;
  return std::clamp<uint64_t>(secs, 60, 86400);
}

bool kyc_proven() {
  auto proof = identity::load_attestation(core::data_dir(), identity::trusted_issuers());
  return proof && !proof->subject_handle.empty() && !proof->id.empty();
}

void after_clear() {
  push_chrome_state();
  std::string page = page_address();
  if (is_cookie_page(page)) push_cookies(page);
}

}  // namespace

desk::Desk& the_desk() { return state().desk; }

void blob_start() {
  auto v = blob::blob_open();
  state().vault = v ? std::move(*v) : blob::blob_open_fallback(v.error());
  boost_snapshot();
}

void boost_snapshot() {
  auto& s = state();
  if (!s.desk.prefs.boost || !s.vault) return;
  std::string text = desk::desk_to_compact_text(s.desk);
  (void)blob::blob_put(*s.vault, "desk", "memory",
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void push_blobs() {
  auto& s = state();
  if (!s.vault) return;
  (void)run_page_script(ViewId::Page,
                        "window.__setBlobs && window.__setBlobs(" + core::dump_compact(blob::blob_status(*s.vault)) + ")");
}

std::string desk_start() {
  desk::Desk& d = the_desk();
  d = desk::desk_load();
  apply_theme(d);
  if (d.prefs.restore_last && !d.last_url.empty()) return d.last_url;
  return d.prefs.homepage;
}

json desk_state_json() {
  json s = desk::desk_snapshot(the_desk());
  if (s.is_object())
    if (auto id = desk::read_install_id(core::data_dir() / "install_id")) s["install_id"] = *id;
  return s;
}

void push_desk_state() {
  (void)run_page_script(ViewId::Page, "window.__setDesk && window.__setDesk(" + core::dump_compact(desk_state_json()) + ")");
}

void push_star(bool starred) {
  (void)run_page_script(ViewId::Toolbar,
                        std::string("window.__setStar && window.__setStar(") + (starred ? "true" : "false") + ")");
}

void push_chrome_state() {
  push_star(desk::is_starred(the_desk().bookmarks, page_address()));
  push_desk_state();
}

bool apply_pref(desk::Desk& d, const std::string& key, const json& value) {
  auto flag = [&](bool& b) { b = !(value.is_boolean() && !value.get<bool>()); };
  desk::Prefs& p = d.prefs;
  if (key == "ctrl_scroll_zoom") flag(p.ctrl_scroll_zoom);
  else if (key == "show_zoom_chip") flag(p.show_zoom_chip);
  else if (key == "boost") flag(p.boost);
  else if (key == "adblock") flag(p.adblock);
  else if (key == "adblock_privacy") flag(p.adblock_privacy);
  else if (key == "adblock_annoyances") flag(p.adblock_annoyances);
  else if (key == "adblock_cosmetic") flag(p.adblock_cosmetic);
  else if (key == "restore_last") p.restore_last = value.is_boolean() && value.get<bool>();
  else if (key == "theme") {
    if (value.is_string()) desk::set_theme(d, value.get_ref<const std::string&>());
    else desk::set_theme(d, value.is_boolean() && !value.get<bool>() ? "dark" : "light");
    return true;
  } else if (key == "homepage") {
    if (!value.is_string()) return false;
    desk::set_homepage(d, value.get_ref<const std::string&>());
    return true;
  } else if (key == "lock_timeout_secs" || key == "lock_timeout") {
    p.lock_timeout_secs = lock_timeout_of(value);
  } else {
    return false;
  }
  desk::desk_save(d);
  return true;
}

bool handle_desk_event(const UserEvent& e) {
  desk::Desk& d = the_desk();
  if (auto* s = e.as<ev::Star>()) {
    bool starred = s->url && !s->url->empty()
                       ? desk::toggle_star(d, *s->url, s->title.value_or(""))
                       : desk::toggle_star(d, page_address(), state().page_title);
    push_star(starred);
    push_desk_state();
    boost_snapshot();
    return true;
  }
  if (auto* c = e.as<ev::Clear>()) {
    const std::string& what = c->what;
    bool cookies = what == "all" || what == "cookies";
    if (what == "history" || what == "all") desk::clear_history(d);
    if (what == "bookmarks" || what == "all") desk::clear_bookmarks(d);
    if (what == "visits" || what == "all") desk::clear_visits(d);
    if (cookies) clear_cookies([] { seed_cookie(after_clear); });
    else after_clear();
    boost_snapshot();
    return true;
  }
  if (e.is<ev::Cookies>()) {
    push_cookies(page_address());
    return true;
  }
  if (auto* c = e.as<ev::CookieDel>()) {
    auto then = [] { push_cookies(page_address()); };
    if (c->host && !c->host->empty()) cookie_del(*c->host, then);
    else if (!c->name.empty() || !c->domain.empty()) delete_cookie(c->name, c->domain, c->path, then);
    else clear_cookies([then] { seed_cookie(then); });
    return true;
  }
  if (auto* p = e.as<ev::Pref>()) {
    if (apply_pref(d, p->key, p->value) && p->key == "theme") apply_theme(d);
    boost_snapshot();
    return true;
  }
  if (e.is<ev::Boost>()) {
    d.prefs.boost = !d.prefs.boost;
    desk::desk_save(d);
    if (d.prefs.boost) {
      boost_snapshot();
      if (state().vault) blob::blob_reload_cache(*state().vault);
      push_blobs();
    }
    push_chrome_state();
    return true;
  }
  if (e.is<ev::EarnToggle>()) {
    d.opt_in = !d.opt_in;
    desk::desk_save(d);
    push_chrome_state();
    boost_snapshot();
    return true;
  }
  if (e.is<ev::EarnSubmit>()) {
    desk::earn_submit(d, kyc_proven());
    push_chrome_state();
    boost_snapshot();
    return true;
  }
  if (e.is<ev::Blobs>()) {
    push_blobs();
    return true;
  }
  if (e.is<ev::BlobSnap>()) {
    boost_snapshot();
    if (state().vault) blob::blob_reload_cache(*state().vault);
    push_blobs();
    return true;
  }
  if (e.is<ev::Desk>()) {
    push_desk_state();
    if (is_cookie_page(page_address())) push_cookies(page_address());
    return true;
  }
  // The zoom commands are applied by the shell; the desk stores the factor they leave.
  if (e.is<ev::ZoomIn>() || e.is<ev::ZoomOut>() || e.is<ev::ZoomReset>() || e.is<ev::ZoomSet>()) {
    store_zoom(browser().zoom);
    return false;
  }
  return false;
}

void desk_page_loaded(const std::string& url) {
  desk::record_navigation(the_desk(), url, state().page_title);
  push_chrome_state();
  if (url.find("memory.html") != std::string::npos) push_blobs();
}

void desk_title_changed(const std::string& title) {
  state().page_title = title;
  desk::set_history_title(the_desk(), page_address(), title);
}

}  // namespace ombrix::shell
