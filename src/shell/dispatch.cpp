// Command handling on the UI thread: the command gate (a prompted command is refused while the
// wallet is locked, then the person must authorize it), then each command's own handling.
// Economy and wallet commands only queue jobs; their answers come back as replies.
#include <cmath>

#include "core/json.h"
#include "core/log.h"
#include "deskstore/browse.h"
#include "install/swap.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/confirm.h"
#include "shell/desk.h"
#include "shell/error_page.h"
#include "shell/cookies.h"
#include "shell/layout.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/prompt.h"
#include "shell/security.h"
#include "shell/shield_link.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "shell/wallet_link.h"

namespace ombrix::shell {

using nlohmann::json;
using platform::ViewId;

namespace {

constexpr const char* kUnlockFirst = "Unlock the wallet first.";
constexpr const char* kCancelled = "Authorization cancelled.";

// The commands that unlock, replace or lock the wallet pass the gate while the session is locked.
bool exempt(const UserEvent& e) {
  using namespace ev;
  return e.is_one_of<WalletImport, LoginContinue, LoginCreate, LoginRestore, LockSession, PasscodeSubmit, PasscodeSet,
                   Touch>();
}

std::string home_address() { return resolve_input(loop_state().desk.prefs.homepage); }

// The page view goes to `url`, pushed onto the active tab's history; a refused address changes
// nothing.
void show_pushed(const std::string& url) {
  if (!platform::admit_load(ViewId::Page, url)) return;
  loop_state().tabs.navigate(url);
  show_address(url);
}

// A tab operation's outcome: load the address it gave, then push the chrome state either way.
void after_tab_op(const std::optional<std::string>& url) {
  if (url) show_address(*url);
  else push_chrome_state();
}

void set_zoom(double z) {
  browser().zoom = z;
  loop_state().desk.prefs.zoom = z;
  desk::desk_save(loop_state().desk);
  apply_zoom();
}

void desk_changed() { desk::desk_save(loop_state().desk); }

// The desk's history and bookmark addresses, oldest first.
std::pair<std::vector<std::string>, std::vector<std::string>> desk_urls() {
  const desk::Desk& d = loop_state().desk;
  std::vector<std::string> h, b;
  for (const auto& r : d.history) h.push_back(r.url);
  for (const auto& m : d.bookmarks) b.push_back(m.url);
  return {std::move(h), std::move(b)};
}

void econ(EconRequest r) { (void)send_econ_job(loop_state().workers.econ, std::move(r)); }
void wallet(WalletRequest r) { (void)send_wallet_job(loop_state().workers.wallet, std::move(r)); }

// Opens the pane `id` names, or goes home while it shows: a toggled page shows while the current
// address holds its file (the lock page in front of it does not count), any other while it holds
// the last part of the address `id` leads to now.
void pane(const std::string& id) {
  const std::string current = loop_state().tabs.current_url();
  std::string target = alias_url(id);
  auto named = page_named(id);
  std::string name =
      named && named->page->toggle ? std::string(named->page->file) : target.substr(target.rfind('/') + 1);
  if (!name.empty() && current.find(name) != std::string::npos) target = home_address();
  show_pushed(target);
}

void pref(const ev::Pref& p) {
  auto& prefs = loop_state().desk.prefs;
  const bool b = p.value.is_boolean() ? p.value.get<bool>() : true;
  const std::string& k = p.key;
  if (k == "boost") prefs.boost = b, desk_changed();
  else if (k == "ctrl_scroll_zoom") prefs.ctrl_scroll_zoom = b, desk_changed();
  else if (k == "show_zoom_chip") prefs.show_zoom_chip = b, desk_changed();
  else if (k == "restore_last") prefs.restore_last = p.value.is_boolean() && p.value.get<bool>(), desk_changed();
  else if (k == "adblock" || k == "adblock_privacy" || k == "adblock_annoyances" || k == "adblock_cosmetic") {
    bool& field = k == "adblock"           ? prefs.adblock
                  : k == "adblock_privacy" ? prefs.adblock_privacy
                  : k == "adblock_annoyances" ? prefs.adblock_annoyances
                                              : prefs.adblock_cosmetic;
    field = b;
    desk_changed();
    shield_prefs_stored();
  } else if (k == "theme") {
    // set_theme stores "light" only for exactly five letters "light" in any case, and saves.
    desk::set_theme(loop_state().desk, p.value.is_string() ? p.value.get<std::string>() : (b ? "light" : "dark"));
    platform::set_dark_theme(prefs.theme != "light");
  } else if (k == "homepage") {
    if (p.value.is_string()) desk::set_homepage(loop_state().desk, p.value.get<std::string>());
  } else if (k == "lock_timeout_secs" || k == "lock_timeout") {
    prefs.lock_timeout_secs = lock_timeout_from(p.value);
    desk_changed();
  }
  boost_snapshot();
  push_chrome_state();
}

void boost() {
  auto& prefs = loop_state().desk.prefs;
  const bool on = !prefs.boost;
  prefs.boost = on;
  desk_changed();
  auto [history, bookmarks] = desk_urls();
  std::vector<std::string> urls = on ? warm_urls(history, bookmarks) : std::vector<std::string>{};
  std::vector<std::string> hosts = url_hosts(urls);
  const bool internal = is_internal_url(loop_state().tabs.current_url());
  run_in_view(ViewId::Toolbar, set_boost_script(on));
  if (internal) run_in_page(set_boost_script(on));
  if (!on) {
    run_in_page("window.__ombrixBoostClear && window.__ombrixBoostClear()");
  } else {
    boost_snapshot();
    blob_reload();
    desk_blobs();  // the vault with the new copy, for the Boost page
    if (internal) run_in_page(boost_warm_script(urls));
  }
  const json status = blob_status_json();
  run_in_view(ViewId::Toolbar, on_boost_script(on, status, hosts));
  if (internal) run_in_page(on_boost_script(on, status, hosts));
  push_chrome_state();
}

void radio_layout(const ev::RadioLayout& r) {
  auto& radio = browser().radio;
  radio.floating = r.floating;
  radio.collapsed = r.collapsed;
  radio.corner = radio_corner(r.corner);
  auto [w, h] = platform::window_size();
  ViewRects rects = view_layout(w, h, radio);
  for (int i = 0; i < platform::kViewCount; ++i) platform::set_view_bounds(ViewId(i), rects.of(ViewId(i)));
}

void lock_session() {
  clear_wallet_unlocked();
  wallet(wallet_req::Lock{});
  show_pushed(lock_url("home", wallet_exists() && !passcode_exists() ? "set" : ""));
}

void mail_missing() { run_in_page(mail_push(json{{"error", kMailMissing}, {"ok", false}})); }

// The mail job thread answers the asking page later; without the thread the page hears so now.
void queue_mail(MailRequest request) {
  if (send_mail_job(loop_state().workers.mail, std::move(request))) mail_missing();
}

// One handler for every page command, by name: a command variant without one does not compile.
struct Commands {
  void operator()(const ev::Navigate& c) { show_pushed(resolve_input(c.url)); }
  void operator()(const ev::Home&) { show_pushed(home_address()); }
  void operator()(const ev::Back&) {
    if (auto u = loop_state().tabs.back()) show_address(*u);
  }
  void operator()(const ev::Forward&) {
    if (auto u = loop_state().tabs.forward()) show_address(*u);
  }
  void operator()(const ev::Reload&) {
    // The error page stands for the address that failed: reloading tries that address again.
    auto shown = platform::view_url(ViewId::Page);
    if (shown && failed_address(*shown)) show_address(loop_state().tabs.current_url());
    else run_in_view(ViewId::Page, "location.reload()");
  }
  void operator()(const ev::Pane& c) { pane(c.id); }
  void operator()(const ev::NewTab& c) {
    if (auto url = loop_state().tabs.open(c.url.value_or(home_address()))) show_address(*url);
    else log_once("new tab refused: " + std::to_string(kMaxTabs) + " tabs are open, the most there may be");
  }
  void operator()(const ev::CloseTab& c) { after_tab_op(loop_state().tabs.close(c.id, home_address())); }
  void operator()(const ev::SelectTab& c) { after_tab_op(loop_state().tabs.select(c.id)); }
  void operator()(const ev::SelectTabIndex& c) { after_tab_op(loop_state().tabs.select_index(c.i)); }
  void operator()(const ev::CycleTab& c) { after_tab_op(loop_state().tabs.cycle(c.backwards)); }
  void operator()(const ev::ShowFind&) {
    platform::focus_view(ViewId::Toolbar);
    run_in_view(ViewId::Toolbar, "window.__showFind && window.__showFind()");
  }
  void operator()(const ev::FocusUrl&) {
    platform::focus_view(ViewId::Toolbar);
    run_in_view(ViewId::Toolbar, "window.__focusUrl && window.__focusUrl()");
  }
  void operator()(const ev::Find& c) {
    if (c.q.empty()) return;
    run_in_view(ViewId::Page, "window.find(" + core::dump_compact(json(c.q)) + ", false, false, true, false, false, false)");
  }
  void operator()(const ev::ZoomIn&) { set_zoom(zoom_step_in(browser().zoom)); }
  void operator()(const ev::ZoomOut&) { set_zoom(zoom_step_out(browser().zoom)); }
  void operator()(const ev::ZoomReset&) { set_zoom(1.0); }
  void operator()(const ev::ZoomSet& c) { set_zoom(clamp_zoom(c.factor)); }
  void operator()(const ev::Star& c) { desk_star(c); }
  void operator()(const ev::Cookies&) { desk_cookies(); }
  void operator()(const ev::CookieDel& c) { desk_cookie_del(c); }
  void operator()(const ev::Desk&) { desk_push(); }
  void operator()(const ev::EarnToggle&) { desk_earn_toggle(); }
  void operator()(const ev::EarnSubmit&) { desk_earn_submit(); }
  void operator()(const ev::Pref& c) { pref(c); }
  void operator()(const ev::Clear& c) { desk_clear(c); }
  void operator()(const ev::ShieldDom& c) { shield_dom(c); }
  void operator()(const ev::Blobs&) { desk_blobs(); }
  void operator()(const ev::BlobSnap&) { desk_blob_snap(); }
  void operator()(const ev::Boost&) { boost(); }
  void operator()(const ev::RadioLayout& c) { radio_layout(c); }

  void operator()(const ev::Econ&) { econ(econ_req::Snap{}); }
  void operator()(const ev::EconMint& c) { econ(econ_req::Mint{c.amt, c.contract}); }
  void operator()(const ev::EconRedeem& c) { econ(econ_req::Redeem{c.amt, c.contract}); }
  void operator()(const ev::EconDeploy&) { econ(econ_req::Deploy{}); }
  void operator()(const ev::EconSeed& c) { econ(econ_req::Seed{c.usdg, c.ombrix}); }
  void operator()(const ev::Outbid&) { econ(econ_req::OutbidStatus{}); }
  void operator()(const ev::OutbidBid& c) { econ(econ_req::OutbidBid{c.url, c.title, c.amt, c.contract}); }
  void operator()(const ev::OutbidDeploy&) { econ(econ_req::OutbidDeploy{}); }
  void operator()(const ev::QuzList&) { econ(econ_req::QuzListStatus{}); }
  void operator()(const ev::QuzListPay& c) {
    econ(econ_req::QuzListPay{c.token, c.pool, c.symbol, c.name, c.amt, c.meta, c.contract});
  }
  void operator()(const ev::QuzListDeploy&) { econ(econ_req::QuzListDeploy{}); }
  void operator()(const ev::EconLoopDeploy&) { econ(econ_req::LoopDeploy{}); }
  void operator()(const ev::EconLoop& c) { econ(econ_req::LoopOp{c.op, c.amt, c.steps, c.contract}); }
  void operator()(const ev::EconHouseDeploy&) { econ(econ_req::HouseDeploy{}); }
  void operator()(const ev::EconHouseSwapDeploy&) { econ(econ_req::HouseSwapDeploy{}); }
  void operator()(const ev::EconHouseSeed& c) { econ(econ_req::HouseSeed{c.ombrix, c.qusd, c.contract}); }
  void operator()(const ev::EconHouseBootstrap&) { econ(econ_req::HouseBootstrap{}); }
  void operator()(const ev::EconSwap& c) { econ(econ_req::HouseSwap{c.sell_o, c.amt, c.min, c.contract}); }
  void operator()(const ev::EconRead& c) { econ(econ_req::Read{c.op, c.amt}); }

  void operator()(const ev::Wallet&) { wallet(wallet_req::Refresh{}); }
  void operator()(const ev::WalletSend& c) { wallet(wallet_req::Send{c.asset, c.to, c.amt, c.resolved, c.chain_id}); }
  void operator()(const ev::WalletExec& c) {
    wallet(wallet_req::Exec{c.route_id, c.to, c.data, c.value, c.chain_id, c.gas});
  }
  void operator()(const ev::WalletImport& c) { wallet(wallet_req::Import{c.secret, c.code}); }
  void operator()(const ev::WalletSetNet& c) { wallet(wallet_req::SetNet{c.net}); }
  void operator()(const ev::WalletRevealSeed&) { wallet(wallet_req::RevealSeed{}); }
  void operator()(const ev::WalletExportKey&) { wallet(wallet_req::ExportKey{}); }
  void operator()(const ev::WalletResolve& c) { wallet(wallet_req::Resolve{c.to, c.asset, c.amt}); }
  void operator()(const ev::LoginStatus&) { wallet(wallet_req::LoginStatus{}); }
  void operator()(const ev::LoginContinue&) { wallet(wallet_req::LoginContinue{}); }
  void operator()(const ev::LoginCreate& c) { wallet(wallet_req::LoginCreate{c.code}); }
  void operator()(const ev::LoginRestore& c) { wallet(wallet_req::LoginRestore{c.secret, c.code}); }
  void operator()(const ev::Logout&) { wallet(wallet_req::Logout{}); }
  void operator()(const ev::LockSession&) { lock_session(); }
  void operator()(const ev::PasscodeSubmit& c) { wallet(wallet_req::PasscodeSubmit{c.code}); }
  void operator()(const ev::PasscodeSet& c) { wallet(wallet_req::PasscodeSet{c.a, c.b}); }
  void operator()(const ev::Touch&) { mark_activity(); }

  // Staging runs here on the UI thread; once the swap process is started this process ends at
  // once, so that the swap's wait for it ends early.
  void operator()(const ev::PatchApply&) {
    if (auto r = install::patch_apply()) {
      core::log_line("patch apply staged; exiting for swap");
      platform::quit(0);
    } else {
      core::log_line("patch apply: " + r.error());
      run_in_page(patch_error_script(r.error()));
    }
  }
  void operator()(const ev::QoxmailSend& c) { queue_mail(mail_req::Send{c.to, c.body, c.asset}); }
  void operator()(const ev::QoxmailInbox&) { queue_mail(mail_req::Inbox{}); }
  void operator()(const ev::QoxmailHood& c) { queue_mail(mail_req::Hood{c.name}); }

  // Not commands: the loop unwraps the envelopes, handle_notification takes the notifications.
  template <class T>
    requires(!is_command<T>)
  void operator()(const T&) {}
};

static_assert(detail::visits_every<Commands, EventVariant>, "every page command needs its handler in Commands");

}  // namespace

namespace {

// The document the open Authorize dialog asks for (UI thread).
std::optional<ShownDocument> g_asking_for;

bool still_shown(const std::optional<ShownDocument>& d) { return !d || platform::view_document(d->view) == d->number; }

// Drops a prompted command whose document has gone; the refusal reaches the sender only if it is
// still there (the guarded runner is pinned to its address and document token).
void drop_stale(const UserEvent& command, const ShownDocument& d) {
  core::log_line(std::string("authorize: ") + event_name(command) + " from the " +
                 std::string(platform::view_name(d.view)) + " view dropped, its document is no longer shown");
  (void)run_page_script(d.view, wallet_error_script(kCancelled));
}

}  // namespace

void handle_page_command(const UserEvent& page_command, const std::optional<ShownDocument>& shown) {
  // The contract a write goes to is read once, here: the question names it and the write carries it.
  const UserEvent command = bind_reviewed_contract(page_command);
  if (auto prompt = confirm_prompt(command, wallet_network())) {
    if (!still_shown(shown)) return drop_stale(command, *shown);
    if (!exempt(command) && !wallet_unlocked()) {
      run_in_page(wallet_error_script(kUnlockFirst));
      return;
    }
    g_asking_for = shown;
    const bool yes = authorize_dialog(*prompt);
    g_asking_for.reset();
    // The document may have gone while the dialog was open (which closed it).
    if (!still_shown(shown)) return drop_stale(command, *shown);
    if (!yes) {
      run_in_page(wallet_error_script(kCancelled));
      return;
    }
  }
  dispatch_event(command);
}

void page_document_gone(ViewId view) {
  if (!g_asking_for || g_asking_for->view != view) return;
  g_asking_for.reset();
  core::log_line("authorize: the dialog closed, the document that asked is gone");
  platform::close_authorize_window();
}

void dispatch_event(const UserEvent& e) {
  if (handle_notification(e)) return;
  std::visit(Commands{}, e.v);
}

}  // namespace ombrix::shell
