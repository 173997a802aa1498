// What flows from the shell to the pages: worker replies, the page view's load and title
// notifications, the chain status, the full chrome push and the zoom push. Pushes into the page
// view go through the guarded runner, pinned to the document of the event being handled; the
// toolbar, sidebar and radio views get the plain script call.
#include <cmath>

#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/desk.h"
#include "shell/error_page.h"
#include "shell/inject.h"
#include "shell/loop.h"
#include "shell/secret_clip.h"
#include "shell/security.h"
#include "shell/shield_link.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "core/endpoints.h"
#include "rhc/poller.h"
#include "wallet/signer.h"

namespace ombrix::shell {

using nlohmann::json;
using platform::ViewId;

namespace {

bool filled(const json& cell) { return cell.is_object() && !cell.empty(); }

// A wallet view as it may be kept: no recovery phrase and no key, at any depth.
void strip_secrets(json& v) {
  if (v.is_object()) {
    for (const char* k : kSecretKeys) v.erase(k);
    for (auto& [k, child] : v.items()) strip_secrets(child);
  } else if (v.is_array()) {
    for (auto& child : v) strip_secrets(child);
  }
}

// The lock page's return page: the last non-empty "next" of its query, form-decoded; "home"
// without one.
std::string return_page(const std::string& url) {
  auto q = url.find('?');
  if (q == std::string::npos) return "home";
  std::string query = url.substr(q + 1);
  query = query.substr(0, query.find('?'));
  std::string found;
  size_t at = 0;
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    std::string piece = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = piece.find('=');
    if (eq != std::string::npos && piece.substr(0, eq) == "next" && eq + 1 < piece.size()) found = piece.substr(eq + 1);
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return found.empty() ? std::string("home") : form_decode(found);
}

std::string lock_mode(const std::string& url) {
  if (url.find("mode=set") != std::string::npos || (wallet_exists() && !passcode_exists())) return "set";
  return "unlock";
}

// The faucet site gets the device address as a read-only provider: run unguarded (an outside
// page), and only when the device key can be read.
void run_faucet_script(const std::string& url) {
  if (!is_faucet_url(url) || !wallet_exists()) return;
  auto address = wallet::device_address();
  if (!address) return;
  run_in_view(ViewId::Page, faucet_script(*address, core::endpoint("rpc.46630")));
}

void wallet_page_loaded() {
  auto& s = loop_state();
  if (filled(s.wallet_state_cell)) run_in_page(wallet_push(s.wallet_state_cell));
  (void)send_wallet_job(s.workers.wallet, wallet_req::Refresh{});
}

void lock_page_loaded(const std::string& url) {
  (void)send_wallet_job(loop_state().workers.wallet, wallet_req::LoginStatus{});
  run_in_page(lock_wiring_script(lock_mode(url)));
}

void on_wallet_state(const json& v) {
  auto& s = loop_state();
  note_secrets(v);
  if (auto it = v.find("assets"); it != v.end() && it->is_array()) {
    json kept = v;
    strip_secrets(kept);
    s.wallet_state_cell = std::move(kept);
    if (auto a = v.find("address"); a != v.end() && a->is_string())
      if (send_mail_job(s.workers.mail, mail_req::SetAddress{a->get<std::string>()})) missing("mail");
  }
  run_in_page(wallet_push(v));
  const std::string current = s.tabs.current_url();
  if (current.find("lock.html") == std::string::npos) return;
  const bool logged_in = v.is_object() && v.value("logged_in", json()) == json(true);
  std::optional<bool> needs_pin;
  if (auto n = v.find("needs_pin"); n != v.end() && n->is_boolean()) needs_pin = n->get<bool>();
  if (logged_in && needs_pin != true) {
    run_in_page(passcode_ok_script());
    const std::string target = alias_url(return_page(current));
    s.tabs.navigate(target);
    show_address(target);
  } else if (needs_pin == true) {
    run_in_page(passcode_paint_set_script());
  }
}

void on_page_load_started(const std::string& url) {
  set_shield_page(url);
  shield_page_load(url);
  run_faucet_script(url);
  if (is_wallet_page(url)) wallet_page_loaded();
  if (url.find("zezivudiz.html") != std::string::npos) {
    auto& s = loop_state();
    if (filled(s.quzlist_state_cell)) run_in_page(listing_push(s.quzlist_state_cell));
    (void)send_econ_job(s.workers.econ, econ_req::QuzListStatus{});
  }
  if (url.find("login.html") != std::string::npos)
    (void)send_wallet_job(loop_state().workers.wallet, wallet_req::LoginStatus{});
  if (url.find("lock.html") != std::string::npos) lock_page_loaded(url);
}

void push_tabs_at_next_frame();

// The view shows the new document from its commit on: the tab's address, its title and the
// toolbar's address and security state move with it then, not when its last image has loaded. The
// rest of a load's handling (page pushes, the desk's history) waits for its finish.
void on_page_committed(const std::string& url) {
  auto& s = loop_state();
  if (s.tabs.navigating && s.tabs.error_page_due && !failed_address(url)) return;
  const std::string before = s.tabs.current_url();
  if (s.tabs.navigating) s.tabs.settle(url);
  else s.tabs.commit(url);
  const std::string now = s.tabs.current_url();
  if (now != before) s.tabs.tabs[s.tabs.active].title.clear();  // the old page's title is not this one's
  rhc::set_active_tab_internal(is_internal_url(now));
  run_in_view(ViewId::Toolbar, set_url_script(now));
  run_in_view(ViewId::Sidebar, page_shown_push(now));
  run_in_view(ViewId::Toolbar, star_push(active_tab_starred()));
  push_tabs_at_next_frame();
}

void on_page_loaded(const std::string& url) {
  auto& s = loop_state();
  if (s.tabs.navigating && s.tabs.error_page_due && !failed_address(url)) return;
  s.tabs.error_page_due = false;
  if (s.tabs.navigating) s.tabs.settle(url);
  else s.tabs.commit(url);
  s.tabs.navigating = false;
  const bool tab_switch = s.tabs.switched_to == url;
  s.tabs.switched_to.reset();
  set_shield_page(url);
  shield_page_load(url);
  // The tab's address: for the error page, the address that failed, as it was typed.
  run_in_view(ViewId::Toolbar, set_url_script(s.tabs.current_url()));
  run_faucet_script(url);
  if (is_internal_url(url)) {
    if (!s.last_chain_status.empty()) {
      run_in_page(chain_push(s.last_chain_status));
      run_in_view(ViewId::Toolbar, chain_push(s.last_chain_status));
    }
    if (url.find("qoxmail.html") != std::string::npos || url.find("qxmail.html") != std::string::npos)
      if (send_mail_job(s.workers.mail, mail_req::Inbox{}))
        run_in_page(mail_push(json{{"error", kMailMissing}, {"ok", false}}));
    if (is_wallet_page(url)) wallet_page_loaded();
    if (url.find("login.html") != std::string::npos) (void)send_wallet_job(s.workers.wallet, wallet_req::LoginStatus{});
    if (url.find("lock.html") != std::string::npos) lock_page_loaded(url);
    if (s.desk.prefs.boost) {
      std::vector<std::string> history, bookmarks;
      for (const auto& r : s.desk.history) history.push_back(r.url);
      for (const auto& b : s.desk.bookmarks) bookmarks.push_back(b.url);
      run_in_page(boost_warm_script(warm_urls(history, bookmarks)));
    }
  }
  desk_page_loaded(url, tab_switch);
  push_chrome_state();
}

struct Notifications {
  bool operator()(const ev::ChainStatus& c) {
    auto& s = loop_state();
    s.last_chain_status = c.status;
    if (is_internal_url(s.tabs.current_url())) run_in_page(chain_push(c.status));
    run_in_view(ViewId::Toolbar, chain_push(c.status));
    return true;
  }
  bool operator()(const ev::EconState& c) {
    loop_state().econ_state_cell = c.status;
    run_in_page(econ_push(c.status));
    return true;
  }
  bool operator()(const ev::EconReading& c) {
    run_in_page(econ_reading_push(c.reading));
    return true;
  }
  bool operator()(const ev::OutbidState& c) {
    loop_state().outbid_state_cell = c.status;
    run_in_page(board_push(c.status));
    return true;
  }
  bool operator()(const ev::QuzListState& c) {
    loop_state().quzlist_state_cell = c.status;
    run_in_page(listing_push(c.status));
    return true;
  }
  bool operator()(const ev::EconErr& c) {
    run_in_page(econ_err_script(c.which, c.message));
    return true;
  }
  bool operator()(const ev::WalletState& c) {
    on_wallet_state(c.state);
    return true;
  }
  bool operator()(const ev::WalletError& c) {
    const bool lock = loop_state().tabs.current_url().find("lock.html") != std::string::npos;
    run_in_page(lock ? passcode_fail_script(c.message) : wallet_err_push(c.message));
    return true;
  }
  bool operator()(const ev::MailState& c) {
    run_in_page(mail_push(c.state));
    return true;
  }
  bool operator()(const ev::TitleChanged& c) {
    loop_state().tabs.set_title(c.title);
    desk_title_changed(c.title);
    push_chrome_state();
    return true;
  }
  bool operator()(const ev::PageLoadStarted& c) {
    on_page_load_started(c.url);
    return true;
  }
  bool operator()(const ev::PageLoaded& c) {
    on_page_loaded(c.url);
    return true;
  }
  bool operator()(const ev::PageCommitted& c) {
    on_page_committed(c.url);
    return true;
  }
  // Every other variant (a notification without its handler here does not compile).
  template <class T>
    requires(!is_notification<T>)
  bool operator()(const T&) {
    return false;
  }
};

static_assert(detail::visits_every<Notifications, EventVariant>, "every notification needs its handler");

// The tab list as it is at the next frame, once however many pushes were asked for before it:
// a page that opens tabs in a burst costs the toolbar one list per frame, not one per tab.
void push_tabs_at_next_frame() {
  auto& s = loop_state();
  if (s.tab_push_asked) return;
  s.tab_push_asked = true;
  platform::at_next_frame([] {
    auto& s = loop_state();
    if (!s.tab_push_asked) return;  // the loop state was replaced meanwhile
    s.tab_push_asked = false;
    run_in_view(ViewId::Toolbar, tabs_push(s.tabs.list_json()));
  });
}

}  // namespace

bool handle_notification(const UserEvent& e) { return std::visit(Notifications{}, e.v); }

void push_chrome_state() {
  auto& s = loop_state();
  push_tabs_at_next_frame();
  const std::string a = s.tabs.current_url();
  const bool internal = is_internal_url(a);
  rhc::set_active_tab_internal(internal);
  run_in_view(ViewId::Toolbar, set_url_script(a));
  run_in_view(ViewId::Sidebar, page_shown_push(a));
  run_in_view(ViewId::Toolbar, star_push(active_tab_starred()));
  run_in_page(set_boost_script(s.desk.prefs.boost));
  run_in_view(ViewId::Toolbar, set_boost_script(s.desk.prefs.boost));
  const std::string theme = is_light_theme(s.desk.prefs.theme) ? "light" : "dark";
  const std::string tp = theme_push(theme);
  run_in_view(ViewId::Sidebar, tp);
  run_in_view(ViewId::Toolbar, tp);
  run_in_view(ViewId::Radio, tp);
  if (internal) {
    run_in_page(tp);
    if (filled(s.econ_state_cell)) run_in_page(econ_push(s.econ_state_cell));
    if (filled(s.outbid_state_cell)) run_in_page(board_push(s.outbid_state_cell));
    if (filled(s.quzlist_state_cell)) run_in_page(listing_push(s.quzlist_state_cell));
    if (filled(s.wallet_state_cell)) run_in_page(wallet_push(s.wallet_state_cell));
    run_in_page(set_desk_script(desk_state_json()));
  }
  apply_zoom();
}

void apply_zoom() {
  const double z = browser().zoom;
  platform::set_zoom(ViewId::Page, z);
  const auto percent = static_cast<int64_t>(std::llround(z * 100));
  const auto& p = loop_state().desk.prefs;
  const std::string push = zoom_push(percent, p.show_zoom_chip, p.ctrl_scroll_zoom);
  run_in_view(ViewId::Toolbar, push);
  run_in_page(push);
  run_in_view(ViewId::Sidebar, push);
}

}  // namespace ombrix::shell
