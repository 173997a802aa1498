// The command-line modes, installation and removal for the current user, and the installer
// window: its scheme paths under "/setup/api/", its page messages and its event loop.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "platform/platform.h"

namespace ombrix::shell {

// ---- command-line modes, first present in this order
enum class Mode { Browser, PatchSwap, Publish, PatchStatus, PatchApply, Uninstall, Install, Setup };
std::string_view mode_name(Mode m);  // "browser", "patch-swap", ..., "setup"
// Whether an executable's file name marks it as the installer: its stem, trimmed and lower-cased,
// is "ombrix-setup" or begins with "ombrix-setup " or "install ".
bool installer_file_name(const std::filesystem::path& exe);
Mode cli_mode(const std::vector<std::string>& args, const std::filesystem::path& exe);
// Carries out a mode other than Browser and ends the process with its exit code.
[[noreturn]] void run_cli_mode(Mode m, const std::vector<std::string>& args);

// ---- installation
// The desktop entries and the removal record.
std::filesystem::path applications_entry();  // $XDG_DATA_HOME/applications/ombrix.desktop
std::filesystem::path desktop_folder();      // XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
std::filesystem::path desktop_entry();       // desktop_folder()/ombrix.desktop
std::filesystem::path uninstall_record();    // the data folder's uninstall.json
// The text of a desktop entry starting `exe` (Exec quoted by the desktop-entry rules), with the
// action "uninstall" that asks before it removes the installation.
std::string desktop_entry_text(const std::filesystem::path& exe, const std::filesystem::path& icon);
// The removal record: the eleven values in their order.
core::ordered_json uninstall_values(const std::filesystem::path& exe, const std::filesystem::path& folder,
                                    std::string_view date, std::optional<uint64_t> exe_size);

// Copies the running executable into install_dir(), writes the menu entry (and the desktop one
// when `desktop`), the removal record and the install id. The installed executable's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> install(bool desktop);
// The id when the file holds a valid one (36 characters, 8-4-4-4-12 hex), lower-cased.
std::optional<std::string> read_install_id(const std::filesystem::path& file);
// Keeps an existing id, else writes a new random one (the first valid id on disk wins).
[[nodiscard]] std::expected<std::string, std::string> ensure_install_id();
// {"dest","install_id","installed","version"} as compact JSON text.
std::string install_info();
// Removes the entries, the record and the install folder (only when it is our install folder,
// never through a link); the data folder stays.
void uninstall();
// Whether `dir` may be removed as the install folder: a real folder (not a link) of this user
// holding the regular file "ombrix".
bool is_our_install_folder(const std::filesystem::path& dir);

// ---- the installer window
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
int run_setup_window(int argc, char** argv, bool removal = false);

}  // namespace ombrix::shell
