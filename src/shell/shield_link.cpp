#include "shell/shield_link.h"

#include "core/log.h"
#include "platform/platform.h"
#include "shell/bridge.h"
#include "shell/desk.h"
#include "shell/loop.h"
#include "shell/security.h"
#include "shield/handover.h"

namespace ombrix::shell {

using platform::ViewId;

namespace {

struct Link {
  shield::ShieldHandle shield;
  std::function<void(const shield::ShieldHandle&)> refresh;
  std::shared_ptr<const std::string> sent_rules;  // the rule text the web processes have
};

Link& link() {
  static Link l;
  return l;
}

shield::ShieldPrefs desk_shield_prefs() {
  const auto& p = the_desk().prefs;
  return {p.adblock, p.adblock_privacy, p.adblock_annoyances, p.adblock_cosmetic};
}

// The current settings and rules to the web processes: new ones get everything; running ones
// get the rule text only when it changed since the last hand-over.
void hand_over() {
  auto& l = link();
  if (!l.shield) return;
  const uint32_t prefs = shield::shield_prefs(*l.shield).pack();
  auto rules = shield::shield_rules(*l.shield);
  const bool new_rules = rules != l.sent_rules;
  std::string for_new = shield::encode_handover(prefs, rules.get());
  std::string for_running = new_rules ? for_new : shield::encode_handover(prefs, nullptr);
  l.sent_rules = std::move(rules);
  platform::set_shield_state(std::move(for_new), std::move(for_running));
}

// A refresher run installed an engine (refresher thread): hand it over on the UI thread, and
// show the Shield page its new state.
void engine_installed() {
  (void)platform::post_to_ui([] {
    hand_over();
    if (loop_state().tabs.current_url().find("shield.html") != std::string::npos) desk_push();
  });
}

}  // namespace

void shield_start() { shield_attach(shield::shield_create(desk_shield_prefs()), shield::shield_refresh_spawn); }

void shield_attach(shield::ShieldHandle s, std::function<void(const shield::ShieldHandle&)> refresh) {
  auto& l = link();
  l.shield = std::move(s);
  l.refresh = std::move(refresh);
  l.sent_rules.reset();
  l.shield->on_engine = engine_installed;
  platform::set_shield_blocked_handler([](const std::string& url) {
    if (link().shield) shield::shield_note_block(*link().shield, url);
  });
  hand_over();
  core::log_info("ombrix::shield", "ombrix-shield attached");
  if (l.refresh) l.refresh(l.shield);
}

void shield_detach() {
  platform::set_shield_blocked_handler(nullptr);
  link() = Link{};
}

shield::Shield* the_shield() { return link().shield.get(); }

void shield_page_load(const std::string& url) {
  auto* s = the_shield();
  if (!s || is_internal_url(url) || shield::shield_exempt_host(url)) return;
  std::string script = shield::shield_cosmetic_script(*s, url);
  if (!script.empty()) platform::run_script(ViewId::Page, script);
}

void shield_dom(const ev::ShieldDom& c) {
  auto* s = the_shield();
  if (!s) return;
  std::string script = shield::shield_dom_script(*s, shield_page(), c.classes, c.ids);
  if (!script.empty()) platform::run_script(ViewId::Page, script);
}

void shield_prefs_stored() {
  auto* s = the_shield();
  if (!s) return;
  const shield::ShieldPrefs before = shield::shield_prefs(*s);
  const shield::ShieldPrefs after = desk_shield_prefs();
  shield::set_shield_prefs(*s, after);
  hand_over();
  if (shield::shield_prefs_need_refresh(before, after) && link().refresh) link().refresh(link().shield);
}

nlohmann::json shield_status_json() {
  auto* s = the_shield();
  return s ? shield::shield_status(*s) : nlohmann::json::object();
}

}  // namespace ombrix::shell
