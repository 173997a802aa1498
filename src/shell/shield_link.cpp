#include "shell/shield_link.h"

#include <chrono>
#include <optional>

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
  std::shared_ptr<shield::FormStore> forms;
  // The file of the engine form handed to the web processes; empty while the built-in list, which
  // they have themselves, is in force.
  std::string form_path;
  std::optional<uint32_t> sent_prefs;  // the settings word the running web processes have
};

Link& link() {
  static Link l;
  return l;
}

shield::FormStore& form_store() {
  auto& l = link();
  if (!l.forms) l.forms = std::make_shared<shield::FormStore>();
  return *l.forms;
}

shield::ShieldPrefs desk_shield_prefs() {
  const auto& p = the_desk().prefs;
  return {p.adblock, p.adblock_privacy, p.adblock_annoyances, p.adblock_cosmetic};
}

std::string handover_now(uint32_t prefs) {
  const auto& path = link().form_path;
  return shield::encode_handover(prefs, path.empty() ? nullptr : &path);
}

// The settings, and the form when it changed, to the web processes: new ones get both; running
// ones get the form only when it changed. Nothing is sent when neither changed.
void hand_over(bool form_changed) {
  auto& l = link();
  if (!l.shield) return;
  const uint32_t prefs = shield::shield_prefs(*l.shield).pack();
  if (!form_changed && l.sent_prefs == prefs) return;
  std::string for_new = handover_now(prefs);
  std::string for_running = form_changed ? for_new : shield::encode_handover(prefs, nullptr);
  l.sent_prefs = prefs;
  platform::set_shield_state(std::move(for_new), std::move(for_running));
}

// The engine's serialized form in a new file of the store: its path, or "" (logged).
std::string write_form(shield::FormStore& store, const shield::Engine& engine) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string form = engine.encode();
  std::string path = store.put(form);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (path.empty()) core::log_warn("ombrix::shield", "ombrix-shield: the engine form could not be written");
  else core::log_info("ombrix::shield", "ombrix-shield: engine form of {} bytes written in {:.1f} ms", form.size(), ms);
  return path;
}

// A refresher run installed an engine (on the refresher thread): its form is written there, then
// handed over on the UI thread, and the Shield page shows the new state.
void engine_installed(shield::Shield* s, std::shared_ptr<shield::FormStore> store) {
  std::string path = write_form(*store, *shield::shield_engine(*s));
  (void)platform::post_to_ui([s, path = std::move(path)] {
    auto& l = link();
    if (l.shield.get() != s) return;  // detached meanwhile
    if (!path.empty()) {
      l.form_path = path;
      hand_over(true);
    }
    if (loop_state().tabs.current_url().find("shield.html") != std::string::npos) desk_push();
  });
}

// A run has said which lists it could not download: an open Shield page shows it.
void lists_recorded(shield::Shield* s) {
  (void)platform::post_to_ui([s] {
    if (link().shield.get() != s) return;  // detached meanwhile
    if (loop_state().tabs.current_url().find("shield.html") != std::string::npos) desk_push();
  });
}

// A web process refused the form it was handed and asks again: the form file is checked here,
// written anew when it fails here too, and the hand-over answers the process.
std::string answer_ask() {
  auto& l = link();
  if (!l.shield) return {};
  const uint32_t prefs = shield::shield_prefs(*l.shield).pack();
  std::string why;
  if (!l.form_path.empty() && !shield::load_engine_file(l.form_path, &why)) {
    core::log_warn("ombrix::shield", "ombrix-shield: the handed-over form is refused: {}", why);
    std::string path = write_form(form_store(), *shield::shield_engine(*l.shield));
    if (!path.empty()) {
      l.form_path = std::move(path);
      platform::set_shield_state(handover_now(prefs), std::nullopt);
    }
  }
  return handover_now(prefs);
}

}  // namespace

std::filesystem::path shield_form_dir() { return form_store().dir(); }

void shield_start() { shield_attach(shield::shield_create(desk_shield_prefs()), shield::shield_refresh_spawn); }

void shield_attach(shield::ShieldHandle s, std::function<void(const shield::ShieldHandle&)> refresh) {
  auto& l = link();
  l.shield = std::move(s);
  l.refresh = std::move(refresh);
  l.form_path.clear();
  l.sent_prefs.reset();
  form_store();
  l.shield->on_engine = [s = l.shield.get(), store = l.forms] { engine_installed(s, store); };
  l.shield->on_lists = [s = l.shield.get()] { lists_recorded(s); };
  platform::set_shield_blocked_handler([](const std::string& url) {
    if (link().shield) shield::shield_note_block(*link().shield, url);
  });
  platform::set_shield_ask_handler(answer_ask);
  hand_over(true);
  core::log_info("ombrix::shield", "ombrix-shield attached");
  if (l.refresh) l.refresh(l.shield);
}

void shield_detach() {
  platform::set_shield_blocked_handler(nullptr);
  platform::set_shield_ask_handler(nullptr);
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
  hand_over(false);
  if (shield::shield_prefs_need_refresh(before, after) && link().refresh) link().refresh(link().shield);
}

nlohmann::json shield_status_json() {
  auto* s = the_shield();
  return s ? shield::shield_status(*s) : nlohmann::json::object();
}

}  // namespace ombrix::shell
