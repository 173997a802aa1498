#include "shell/interim_commands.h"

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
  if (auto* pc = e->as<ev::PageCommand>()) e = pc->command.get();
  const double z = browser().zoom;
  if (e->is<ev::ZoomIn>()) apply_zoom(zoom_step_in(z));
  else if (e->is<ev::ZoomOut>()) apply_zoom(zoom_step_out(z));
  else if (e->is<ev::ZoomReset>()) apply_zoom(1.0);
  else if (auto* s = e->as<ev::ZoomSet>()) apply_zoom(clamp_zoom(s->factor));
}

}  // namespace ombrix::shell
