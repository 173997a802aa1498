// The installer window: its scheme paths under "/setup/api/", its page messages, the rules of its
// event loop, and the window itself.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "install/surroundings.h"
#include "platform/platform.h"

namespace ombrix::install {

namespace setup_event {
struct Info {};
struct Install { bool desktop = true; };
struct Failed { std::string message; };
struct Launch {};
struct Portable {};
struct Quit {};
struct Uninstall {};
}  // namespace setup_event
using SetupEvent = std::variant<setup_event::Info, setup_event::Install, setup_event::Failed, setup_event::Launch,
                                setup_event::Portable, setup_event::Quit, setup_event::Uninstall>;
std::string_view setup_event_name(const SetupEvent& e);

// A request under the installer's scheme: the reply it gets (none: the router answers) and the
// event it posts.
struct SetupRoute {
  std::optional<core::json> reply;
  std::optional<SetupEvent> event;
};
SetupRoute setup_route(std::string_view uri, std::string_view body);
// A posted page message: its event, none when it is dropped.
std::optional<SetupEvent> setup_message(std::string_view text);
// The installer's own page, the only document that may talk to it; with "#remove" it asks
// whether to remove the installation.
inline constexpr std::string_view kSetupPage = "ombrix://ombrix.localhost/setup.html";
// Whether a request on the scheme may use "/setup/api/": the view shows the installer's page and
// the request's own headers name no other origin or site.
bool setup_caller_trusted(const platform::SchemeRequest& request, std::string_view view_url);

// What the installer's loop does for its events (each member replaceable in tests).
struct SetupActions {
  std::function<bool(bool desktop)> start_install;  // starts "setup-install"; false when it cannot
  std::function<void(const std::string& script)> run_script;
  std::function<void(const std::filesystem::path&)> launch;
  std::function<void()> start_self_app;  // the running executable with "--app"
  std::function<void(int code)> quit;
  std::function<void()> uninstall;
};
struct SetupState {
  bool busy = false;
  bool removal = false;  // the window asks whether to remove the installation; only then may it
};
void handle_setup_event(const SetupEvent& e, SetupState& state, const SetupActions& act);
// The script that shows a failure in the page and makes it ready for a new attempt.
std::string setup_failure_script(std::string_view message);
// The document-start script of the installer's view.
std::string_view setup_bridge_script();

// Opens the installer window (the removal question when `removal`) and runs it until its loop
// ends; the loop's exit code.
int run_setup_window(int argc, char** argv, const Surroundings& around, bool removal = false);

}  // namespace ombrix::install
