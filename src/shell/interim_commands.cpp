#include "shell/interim_commands.h"

#include "shell/desk.h"
#include "shell/gate.h"
#include "shell/layout.h"
#include "shell/security.h"
#include "shell/startup.h"

namespace ombrix::shell {

namespace {
void apply_zoom(double z) {
  browser().zoom = z;
  platform::set_zoom(platform::ViewId::Page, z);
}
}  // namespace

void interim_page_message(platform::ViewId, const std::string& sender_url, const std::string& text) {
  auto path = internal_path(sender_url);
  GateOutcome out = gate_message(sender_url, path ? std::optional<std::string_view>(*path) : std::nullopt, text);
  if (out.verdict == GateVerdict::Drop || !out.event) return;
  const UserEvent* e = &*out.event;
  std::optional<PageRef> page;
  if (auto* pc = e->as<ev::PageCommand>()) {
    e = pc->command.get();
    page = pc->page;
  }
  const double z = browser().zoom;
  if (e->is<ev::ZoomIn>()) apply_zoom(zoom_step_in(z));
  else if (e->is<ev::ZoomOut>()) apply_zoom(zoom_step_out(z));
  else if (e->is<ev::ZoomReset>()) apply_zoom(1.0);
  else if (auto* s = e->as<ev::ZoomSet>()) apply_zoom(clamp_zoom(s->factor));
  // Answers go to the page that asked, and only while it is still shown.
  set_current_page(page);
  handle_desk_event(*e);
  set_current_page(std::nullopt);
}

}  // namespace ombrix::shell
