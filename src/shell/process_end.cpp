// When the web process behind a view ends (a crash, the memory limit, a kill), its views show
// nothing that answers until something is loaded into them again. The end is logged with its
// reason; each chrome view loads its start page again and gets the chrome state once it has
// loaded (as it does once its start page first loads: the page view's own first load, which
// brings the chrome state too, may finish before a chrome view's); the page view loads the
// address it showed. When the page view's process ends again before that load has finished, the
// page view goes to its start page instead; a third end in a row leaves it, so that a page that
// ends every process it runs in is not loaded for ever.
#include <array>

#include "core/log.h"
#include "shell/bridge.h"
#include "shell/loop.h"
#include "shell/views.h"

namespace ombrix::shell {

using platform::ViewId;

namespace {

int g_page_ends = 0;  // page-view process ends since its last finished load

}  // namespace

void on_process_ended(ViewId v, const std::string& reason) {
  core::log_line("web process of the " + std::string(platform::view_name(v)) + " view ended: " + reason);
  if (v != ViewId::Page) {
    loop_state().awaits_chrome_state[static_cast<int>(v)] = true;
    platform::load_url(v, start_url(v));
    return;
  }
  auto& s = loop_state();
  switch (++g_page_ends) {
    case 1:
      show_address(s.tabs.current_url());
      break;
    case 2:
      core::log_line("the page view ended its web process again: its start page instead");
      s.tabs.navigate(start_url(ViewId::Page));
      show_address(start_url(ViewId::Page));
      break;
    default:
      core::log_line("the page view ended its web process again: left as it is");
      break;
  }
}

bool note_view_loaded(ViewId v, const std::string& url) {
  if (v == ViewId::Page) {
    g_page_ends = 0;
    return false;
  }
  bool& awaits = loop_state().awaits_chrome_state[static_cast<int>(v)];
  if (!awaits || url != start_url(v)) return false;
  awaits = false;
  return true;
}

void on_chrome_back(ViewId v) {
  push_chrome_state();
  const auto& status = loop_state().last_chain_status;
  if (v == ViewId::Toolbar && !status.empty()) run_in_view(ViewId::Toolbar, chain_push(status));
}

}  // namespace ombrix::shell
