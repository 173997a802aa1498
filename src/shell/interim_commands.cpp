#include "shell/interim_commands.h"

#include "core/json.h"
#include "shell/layout.h"
#include "shell/security.h"
#include "shell/startup.h"

namespace ombrix::shell {

namespace {

constexpr size_t kMaxMessage = 262144;

bool token_shaped(const core::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 36) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

void apply_zoom(double z) {
  browser().zoom = z;
  platform::set_zoom(platform::ViewId::Page, z);
}

}  // namespace

void interim_page_message(platform::ViewId, const std::string& sender_url, const std::string& text) {
  if (text.size() > kMaxMessage) return;
  auto msg = core::parse_lenient(text);
  if (!msg || !msg->is_object()) return;
  auto cmd = msg->find("cmd");
  if (cmd == msg->end() || !cmd->is_string()) return;
  const std::string& c = cmd->get_ref<const std::string&>();
  const bool web_command = c == "zoomin" || c == "zoomout" || c == "zoomreset";
  if (!web_command && c != "zoomset") return;
  if (c == "zoomset") {
    auto f = msg->find("factor");
    if (f == msg->end() || !f->is_number()) return;
  }
  if (is_internal_url(sender_url)) {
    if (!internal_path(sender_url)) return;
    auto doc = msg->find("document");
    if (doc == msg->end() || !token_shaped(*doc)) return;
  } else if (!web_command) {
    return;  // outside pages may send only the web-page commands
  }
  const double z = browser().zoom;
  if (c == "zoomin") apply_zoom(zoom_step_in(z));
  else if (c == "zoomout") apply_zoom(zoom_step_out(z));
  else if (c == "zoomreset") apply_zoom(1.0);
  else apply_zoom(clamp_zoom((*msg)["factor"].get<double>()));
}

}  // namespace ombrix::shell
