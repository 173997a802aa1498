/*
 * Picks the command-line mode, installs and removes the user's copy of the program, and runs the
 * installer window. run_cli_mode carries out one mode and ends the process. In the window, page
 * requests and script messages both become SetupEvents, which post_setup queues for the UI thread;
 * there handle_setup_event applies them to the one shared SetupState. Installing runs on its own
 * thread and reports back with a further event, Failed or Quit, so the state is not touched from
 * that thread.
 */
#include "shell/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/thread.h"
#include "host/assets.h"
#include "host/routes.h"
#include "shell/loader.h"
#include "shell/patch.h"
#include "shell/startup.h"
#include "shell/views.h"

namespace ombrix::shell {

namespace fs = std::filesystem;

// ---- command-line modes

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Browser: return "browser";
    case Mode::PatchSwap: return "patch-swap";
    case Mode::Publish: return "publish";
    case Mode::PatchStatus: return "patch-status";
    case Mode::PatchApply: return "patch-apply";
    case Mode::Uninstall: return "uninstall";
    case Mode::Install: return "install";
    case Mode::Setup: return "setup";
  }
  // Reached only by a value the switch does not name.
  return "browser";
}

// Compares the lower-cased name without its extension. "Ombrix-Setup (1)" matches through the
// prefix that ends in a space, as a second download is often named, while "ombrix-setup-old" does
// not.
bool installer_file_name(const fs::path& exe) {
  if (exe.empty()) return false;
  const std::string stem = core::ascii_lower(core::trim_space(exe.stem().string()));
  return stem == "ombrix-setup" || stem.starts_with("ombrix-setup ") || stem.starts_with("install ");
}

// The table's order decides, not the order of the arguments: "--install --publish" gives Publish.
// These flags also win over --setup, --app and the file name.
Mode cli_mode(const std::vector<std::string>& args, const fs::path& exe) {
  auto has = [&args](std::string_view f) { return std::find(args.begin(), args.end(), f) != args.end(); };
  static constexpr std::pair<const char*, Mode> kOrder[] = {
      {"--patch-swap", Mode::PatchSwap},   {"--publish", Mode::Publish},     {"--patch-status", Mode::PatchStatus},
      {"--patch-apply", Mode::PatchApply}, {"--uninstall", Mode::Uninstall}, {"--install", Mode::Install}};
  for (auto [flag, mode] : kOrder)
    if (has(flag)) return mode;
  // --app outranks both --setup and an installer's file name. The portable start relies on this:
  // it runs the same file again with --app, which would otherwise open the setup window once more.
  if (!has("--uninstall") && !has("--app") && (has("--setup") || installer_file_name(exe))) return Mode::Setup;
  return Mode::Browser;
}

namespace {

// Rebuilds a C-style argument list with "ombrix" as the program name. The pointers lead into
// argv_s, so that vector must stay unchanged until run_setup_window returns. The closing null is
// not part of the count.
int open_setup_window(const std::vector<std::string>& args, bool removal) {
  std::vector<std::string> argv_s{"ombrix"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run_setup_window(static_cast<int>(argv_s.size()), argv.data(), removal);
}

}  // namespace

// Does not return: after the switch the process ends with `code`, for Browser as well, so a caller
// that wants the browser must not come here.
void run_cli_mode(Mode m, const std::vector<std::string>& args) {
  int code = 0;
  switch (m) {
    case Mode::Browser: break;
    case Mode::PatchSwap: patch_swap(args); break;
    case Mode::Publish:
      if (auto r = publish(publish_target(args))) {
        std::fputs(r->c_str(), stdout);
      } else {
        core::log_line("publish: " + r.error());
        std::fprintf(stderr, "publish: %s\n", r.error().c_str());
        code = 1;
      }
      break;
    case Mode::PatchStatus: {
      std::string line = core::dump_compact(patch_status()) + "\n";
      // The flush belongs to the test, since buffered output may fail only when it is really
      // written.
      if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) OMBRIX_PANIC("standard output");
      break;
    }
    case Mode::PatchApply:
      if (auto r = patch_apply(); !r) {
        std::fprintf(stderr, "patch-apply: %s\n", r.error().c_str());
        code = 1;
      }
      break;
    case Mode::Uninstall:
      // The menu's removal action asks first; `--uninstall` alone removes at once.
      if (std::find(args.begin(), args.end(), "--confirm") != args.end()) {
        code = open_setup_window(args, true);
      } else {
        uninstall();
      }
      break;
    case Mode::Install: {
      const bool desktop = std::find(args.begin(), args.end(), "--no-desktop") == args.end();
      auto r = install(desktop);
      if (!r) core::fatal("install", r.error());
      if (auto l = launch_exe(*r); !l) core::fatal("install", l.error());
      break;
    }
    case Mode::Setup: code = open_setup_window(args, false); break;
  }
  // _Exit neither flushes the C streams nor runs destructors or exit handlers, so text still
  // buffered by fputs would be lost without this flush.
  std::fflush(nullptr);
  std::_Exit(code);
}

// ---- installation

namespace {

// With HOME unset or empty the result is ".", which makes the paths built from it relative to the
// working directory.
fs::path home() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::path(".");
}

// Takes only an absolute path from the variable; an unset, empty or relative value gives the
// fallback.
fs::path xdg(const char* var, const fs::path& fallback) {
  const char* v = std::getenv(var);
  return v && *v == '/' ? fs::path(v) : fallback;
}

// The error_code form answers false for a missing or unreadable path instead of throwing. A link
// to a regular file counts as regular.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A value of a desktop entry's Exec key: the path in double quotes, with the characters the
// desktop entry format reserves inside quotes escaped, then every backslash doubled for the string
// type, and "%" doubled for the field codes.
std::string exec_quoted(const std::string& path) {
  // Two passes, in this order, because the second must also double the backslashes the first adds.
  // The path /opt/a$b% becomes "/opt/a\$b%" and then "/opt/a\\$b%%", quotes included.
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  std::string out;
  for (char c : q) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// A value of a desktop entry's string keys: no line breaks, backslashes escaped.
std::string entry_value(const std::string& v) {
  // An unescaped line break would end the value and let the rest of the path be read as a further
  // line of the entry.
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string local_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions; January, month 0, prints
  // as 01.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// A parent folder that already exists is no error; one that cannot be created ends the call before
// anything is written.
std::expected<void, std::string> write_entry(const fs::path& file, const std::string& text, unsigned mode) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return core::write_atomic(file, text, mode);
}

}  // namespace

fs::path applications_entry() {
  return xdg("XDG_DATA_HOME", home() / ".local" / "share") / "applications" / "ombrix.desktop";
}

fs::path desktop_folder() {
  // user-dirs.dirs: lines XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
  const fs::path dirs = xdg("XDG_CONFIG_HOME", home() / ".config") / "user-dirs.dirs";
  // A file that cannot be opened makes the first getline fail, so the loop is skipped and the
  // default folder is used.
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = core::trim_space(line);
    if (!l.starts_with("XDG_DESKTOP_DIR=")) continue;
    // "XDG_DESKTOP_DIR=" is 16 characters long.
    l.remove_prefix(16);
    // The length test comes first: it keeps front and back off an empty view, and it rejects a
    // lone quote, which would pass as both the opening and the closing one.
    if (l.size() < 2 || l.front() != '"' || l.back() != '"') continue;
    std::string v(l.substr(1, l.size() - 2));
    // Dropping the six characters of "$HOME/" leaves a relative rest, so "$HOME/Desktop" becomes
    // home() / "Desktop". A value in none of the accepted forms lets the search go on to later
    // lines.
    if (v.starts_with("$HOME/")) return home() / v.substr(6);
    if (v == "$HOME") break;  // the home folder itself is no desktop folder
    if (v.starts_with("/")) return v;
  }
  return home() / "Desktop";
}

fs::path desktop_entry() { return desktop_folder() / "ombrix.desktop"; }
fs::path uninstall_record() { return core::data_dir() / "uninstall.json"; }

// The same text serves the applications menu and the desktop. Exec and Path use different helpers
// because a command line needs quoting and "%" doubling, which a plain string value must not have.
// StartupWMClass has to equal the window's application id for a desktop to match the running
// window to this entry.
std::string desktop_entry_text(const fs::path& exe, const fs::path& icon) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=ombrix\n"
         "Comment=A browser with a wallet\n"
         "Exec=" + exec_quoted(exe.string()) + "\n"
         "Path=" + entry_value(exe.parent_path().string()) + "\n"
         "Icon=" + entry_value(icon.string()) + "\n"
         "Terminal=false\n"
         "Categories=Network;WebBrowser;\n"
         "StartupWMClass=" + std::string(kAppId) + "\n"
         "Actions=uninstall;\n"
         "\n"
         "[Desktop Action uninstall]\n"
         "Name=Remove ombrix\n"
         "Exec=" + exec_quoted(exe.string()) + " --uninstall --confirm\n";
}

core::ordered_json uninstall_values(const fs::path& exe, const fs::path& folder, std::string_view date,
                                    std::optional<uint64_t> exe_size) {
  const std::string cmd = "\"" + exe.string() + "\" --uninstall";
  core::ordered_json o;
  o["DisplayName"] = "ombrix";
  o["DisplayVersion"] = std::string(kVersion);
  o["Publisher"] = "ombrix";
  o["DisplayIcon"] = exe.string() + ",0";
  o["InstallLocation"] = folder.string();
  o["UninstallString"] = cmd;
  o["QuietUninstallString"] = cmd;
  o["InstallDate"] = std::string(date);
  o["NoModify"] = 1;
  o["NoRepair"] = 1;
  // The size is in units of 1024 bytes: an executable of 10485760 bytes gives 10240 + 180 = 10420.
  // Without a known size the fixed number is used.
  o["EstimatedSize"] = exe_size ? *exe_size / 1024 + 180 : 20687;
  return o;
}

// Accepts only 36 characters after trimming, hex digits with dashes at positions 8, 13, 18 and 23,
// and returns them in lower case. An unreadable file and a malformed id look the same to the
// caller: nothing.
std::optional<std::string> read_install_id(const fs::path& file) {
  auto t = core::read_file(file);
  if (!t || !*t) return std::nullopt;
  std::string_view id = core::trim_space(**t);
  if (id.size() != 36) return std::nullopt;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative values, which a plain char above
    // 0x7f may have.
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
  }
  return core::ascii_lower(id);
}

// Returns the stored id when it is valid, otherwise makes one. The new id is written whole under a
// temporary name and then linked to the final name, so a reader never meets a half-written id and
// two installs at once agree on the one linked first.
std::expected<std::string, std::string> ensure_install_id() {
  const fs::path file = core::data_dir() / "install_id";
  if (auto id = read_install_id(file)) return *id;
  const std::string id = core::random_uuid();
  if (auto e = core::create_private_dirs(core::data_dir()); e) return std::unexpected("install_id dir: " + e.message());
  // The process id in the name keeps two installs running at once from writing the same temporary
  // file.
  const fs::path tmp = core::data_dir() / ("install_id." + std::to_string(::getpid()) + ".tmp");
  if (auto w = core::write_atomic(tmp, id + "\n", 0600); !w) return std::unexpected("install_id write: " + w.error());
  // A link never replaces: when another install wrote a valid id first, that one stays.
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    // The link fails when the name is already taken. A valid id found there is adopted and ours
    // dropped; otherwise the rename below replaces the unusable file.
    if (auto other = read_install_id(file)) {
      ::unlink(tmp.c_str());
      return *other;
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
      // The message is taken before unlink, which may change errno.
      std::string e = std::error_code(errno, std::generic_category()).message();
      ::unlink(tmp.c_str());
      return std::unexpected("install_id persist: " + e);
    }
    // The rename has already used up the temporary name, so nothing is left to unlink.
    return id;
  }
  ::unlink(tmp.c_str());
  return id;
}

// Returns the installed executable's path. A failure to make the folder, copy the executable or
// write the manifest ends the install with an error. The icon, the entries, the uninstall record
// and the id come afterwards and do not stop it. Steps already done are not undone, and a repeated
// install writes over them.
std::expected<fs::path, std::string> install(bool desktop) {
  const fs::path folder = install_dir();
  core::log_line("install → " + folder.string());
  std::error_code ec;
  if (auto e = make_dirs(folder)) return std::unexpected("create dir: " + e.message());
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  const fs::path dest = folder / kExeName;
  // When the installed copy itself runs the install, source and target are one file, so the copy
  // is skipped and the rest is still refreshed.
  if (!same_file(*own, dest)) {
    // A sibling written whole, then renamed over: a running installed copy keeps its file.
    const fs::path tmp = folder / ".ombrix.install.tmp";
    fs::copy_file(*own, tmp, fs::copy_options::overwrite_existing, ec);
    // The mode is set before the rename, so the final name never shows a file that cannot be
    // executed. Each step runs only while ec is clear, which leaves the first error for the
    // message.
    if (!ec) fs::permissions(tmp, fs::perms(0755), ec);
    if (!ec) fs::rename(tmp, dest, ec);
    if (ec) {
      fs::remove(tmp);
      return std::unexpected("copy exe: " + ec.message());
    }
    core::log_line("copied exe");
  }
  copy_sibling_file(own->parent_path(), folder, "VERSION.txt");
  copy_sibling_file(own->parent_path(), folder, "LICENSE.txt");
  // The installed build's manifest: the floor no update may go below.
  if (auto record = install_record(*own, dest)) {
    if (auto w = write_manifest(folder, *record); !w) return std::unexpected("manifest: " + w.error());
  } else {
    return std::unexpected("manifest: " + dest.string() + " cannot be read");
  }
  // The icon the entries name.
  const fs::path icon = folder / "ombrix.png";
  if (auto mark = host::asset_lookup(kAppMark)) (void)core::write_atomic(icon, *mark, 0644);
  const std::string entry = desktop_entry_text(dest, icon);
  if (auto w = write_entry(applications_entry(), entry, 0644); !w) core::log_line("start menu: " + w.error());
  // The desktop copy is written executable, unlike the menu's, since some desktops start an entry
  // lying in that folder only with this bit set.
  if (desktop)
    if (auto w = write_entry(desktop_entry(), entry, 0755); !w) core::log_line("desktop: " + w.error());
  std::optional<uint64_t> size;
  // On failure `size` stays empty and uninstall_values falls back to its fixed estimate.
  if (auto n = fs::file_size(dest, ec); !ec) size = n;
  (void)core::write_atomic(uninstall_record(), core::dump_pretty(uninstall_values(dest, folder, local_date(), size)),
                           0600);
  // Only the first eight characters of the id go to the log.
  if (auto id = ensure_install_id()) core::log_line("install_id " + id->substr(0, 8));
  else core::log_line("install_id: " + id.error());
  core::log_line("installed " + dest.string());
  return dest;
}

// Only reads: an id that does not exist yet is reported as null, not created. The text answers the
// "info" request and is also pasted as an argument into the script for the Info event.
std::string install_info() {
  core::json o = core::json::object();
  o["dest"] = install_dir().string();
  auto id = read_install_id(core::data_dir() / "install_id");
  o["install_id"] = id ? core::json(*id) : core::json(nullptr);
  o["installed"] = is_regular(install_dir() / kExeName);
  o["version"] = std::string(kVersion);
  return core::dump_compact(o);
}

// Guards the recursive delete in uninstall. lstat does not follow links, so a link in place of the
// folder or of the executable fails the test, as does a folder owned by another user or one
// without the executable.
bool is_our_install_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  struct stat exe {};
  return ::lstat((dir / kExeName).c_str(), &exe) == 0 && S_ISREG(exe.st_mode);
}

// Errors are ignored step by step, so a missing entry does not keep the others from being removed.
// When the folder fails its test, the entries are gone but the folder stays. On Linux a program
// can delete its own file while it runs.
void uninstall() {
  core::log_line("uninstall");
  const fs::path folder = install_dir();
  std::error_code ec;
  fs::remove(applications_entry(), ec);
  fs::remove(desktop_entry(), ec);
  fs::remove(uninstall_record(), ec);
  // remove_all removes links themselves and never follows them.
  if (is_our_install_folder(folder)) fs::remove_all(folder, ec);
}

// ---- the installer's protocol

std::string_view setup_event_name(const SetupEvent& e) {
  // Indexed by the variant's position, so the names must stay in the order of SetupEvent's
  // alternatives, and a new alternative needs its name at the same place.
  static constexpr std::string_view kNames[] = {"Info", "Install", "Failed", "Launch", "Portable", "Quit", "Uninstall"};
  return kNames[e.index()];
}

namespace {

// Says only that the command was taken; its event is handled later, and a failed install reaches
// the page through a script.
core::json accepted() { return core::json{{"ok", true}}; }
core::json unknown() { return core::json{{"error", "unknown"}, {"ok", false}}; }

// The desktop entry is on by default: an empty or malformed body, a missing member or one that is
// not a boolean gives true.
bool desktop_from_body(std::string_view body) {
  auto v = core::parse_lenient(body);
  if (v && v->is_object())
    if (auto it = v->find("desktop"); it != v->end() && it->is_boolean()) return it->get<bool>();
  return true;
}

std::string_view strip(std::string_view s, char c, bool lead, bool trail) {
  while (lead && s.starts_with(c)) s.remove_prefix(1);
  while (trail && s.ends_with(c)) s.remove_suffix(1);
  return s;
}

}  // namespace

// Turns a request into a reply and perhaps an event, without carrying the event out.
// "/setup/api/install/nodesk?x=1" loses its slash and query, then the ten characters of
// "setup/api/", leaving "install/nodesk"; cutting "install" and the slash gives "nodesk", so
// Install{false}.
SetupRoute setup_route(std::string_view uri, std::string_view body) {
  std::string_view path = strip(uri, '/', true, false);
  if (size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (size_t h = path.find('#'); h != std::string_view::npos) path = path.substr(0, h);
  if (!path.starts_with("setup/api/")) return {};
  const std::string_view cmd = strip(path.substr(10), '/', false, true);
  core::log_line("setup http " + std::string(cmd));
  using namespace setup_event;
  if (cmd == "info") {
    auto v = core::parse_lenient(install_info());
    return {v ? *v : core::json::object(), std::nullopt};
  }
  if (cmd == "quit") return {accepted(), Quit{}};
  if (cmd == "launch") return {accepted(), Launch{}};
  if (cmd == "portable") return {accepted(), Portable{}};
  if (cmd == "uninstall") return {accepted(), Uninstall{}};
  // The slash in the prefix keeps a longer word such as "installer" from matching. A choice that
  // is not recognised falls through to the body, and from there to true.
  if (cmd == "install" || cmd.starts_with("install/")) {
    const std::string choice(strip(cmd.substr(7), '/', true, true));
    bool desktop;
    if (core::ascii_iequal(choice, "desk") || choice == "1") desktop = true;
    else if (core::ascii_iequal(choice, "nodesk") || choice == "0") desktop = false;
    else desktop = desktop_from_body(body);
    return {accepted(), Install{desktop}};
  }
  return {unknown(), std::nullopt};
}

// The message channel's counterpart of setup_route: {"cmd":"setup-install","desktop":false} gives
// Install{false}, and a missing or non-boolean "desktop" gives true. Anything unknown or malformed
// gives nothing and is dropped by the caller.
std::optional<SetupEvent> setup_message(std::string_view text) {
  auto v = core::parse_lenient(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto cmd = v->find("cmd");
  if (cmd == v->end() || !cmd->is_string()) return std::nullopt;
  const std::string c = cmd->get<std::string>();
  using namespace setup_event;
  if (c == "setup-info") return Info{};
  if (c == "setup-install") {
    auto d = v->find("desktop");
    return Install{d != v->end() && d->is_boolean() ? d->get<bool>() : true};
  }
  if (c == "setup-launch") return Launch{};
  if (c == "setup-portable") return Portable{};
  if (c == "setup-quit") return Quit{};
  if (c == "setup-uninstall") return Uninstall{};
  return std::nullopt;
}

// Judges by the page the view shows, without query and fragment, so "#remove" makes no difference.
// An empty address, as when the view cannot be asked, is refused. The two headers count only when
// present.
bool setup_caller_trusted(const platform::SchemeRequest& r, std::string_view view_url) {
  std::string_view shown = view_url.substr(0, view_url.find_first_of("?#"));
  if (shown != kSetupPage) return false;
  if (auto o = r.header("origin"); o && *o != platform::kLocalOrigin) return false;
  if (auto s = r.header("sec-fetch-site"); s && *s != "none" && *s != "same-origin") return false;
  return true;
}

std::string setup_failure_script(std::string_view message) {
  // Dumping as JSON quotes and escapes the message for use as a script literal. The replace
  // handler puts a substitute character for invalid UTF-8, where the default handler would throw.
  std::string text = core::json(std::string(message)).dump(-1, ' ', false, core::json::error_handler_t::replace);
  return "(() => { const m = " + text +
         ";"
         " const err = document.getElementById('err'); if (err) err.textContent = m;"
         " const go = document.getElementById('go'); if (go) { go.disabled = false; go.textContent = 'Install on this PC'; }"
         " const track = document.getElementById('track'); if (track) track.hidden = true;"
         " window.dispatchEvent(new CustomEvent('setup-idle')); })()";
}

// Gives the page one function, __ombrixPost, that sends an object as JSON text over whichever
// message channel exists; setup_message reads it on this side. A failed send is swallowed, so the
// page's own script goes on.
std::string_view setup_bridge_script() {
  return R"JS((() => {
  addEventListener("contextmenu", (e) => e.preventDefault(), true);
  addEventListener("dragstart", (e) => e.preventDefault(), true);
  document.documentElement.setAttribute("data-theme", "dark");
  window.__ombrixPost = (msg) => {
    try {
      const text = JSON.stringify(msg);
      if (window.ipc && window.ipc.postMessage) window.ipc.postMessage(text);
      else if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text);
    } catch (_) {}
  };
})();)JS";
}

// `busy` lets one action run at a time: a second click on install is dropped while the first runs.
// Only Failed clears it, which makes a retry possible; Launch, Portable and Uninstall keep it set
// because they quit.
void handle_setup_event(const SetupEvent& e, SetupState& st, const SetupActions& act) {
  using namespace setup_event;
  if (std::holds_alternative<Info>(e)) {
    act.run_script("window.__setup && window.__setup(" + install_info() + ")");
  } else if (auto* i = std::get_if<Install>(&e)) {
    if (st.busy) return;
    st.busy = true;
    (void)act.start_install(i->desktop);  // a thread that cannot start leaves busy set
  } else if (auto* f = std::get_if<Failed>(&e)) {
    st.busy = false;
    core::log_line("install failed: " + f->message);
    act.run_script(setup_failure_script(f->message));
  } else if (std::holds_alternative<Launch>(e)) {
    if (st.busy) return;
    const fs::path exe = install_dir() / kExeName;
    // Tested before busy is set, so a missing executable leaves the window usable.
    if (!is_regular(exe)) return;
    st.busy = true;
    act.launch(exe);
    act.quit(0);
  } else if (std::holds_alternative<Portable>(e)) {
    if (st.busy) return;
    st.busy = true;
    // Prefers an executable with the installed name beside this one, and otherwise starts the
    // running file itself.
    if (const fs::path beside = exe_dir() / kExeName; is_regular(beside)) act.launch(beside);
    else act.start_self_app();
    act.quit(0);
  } else if (std::holds_alternative<Quit>(e)) {
    // Not held back by busy, because a finished install ends the window through this event while
    // busy is still set.
    act.quit(0);
  } else if (std::holds_alternative<Uninstall>(e)) {
    // Only the removal question removes; the installer's page never does.
    if (!st.removal || st.busy) return;
    st.busy = true;
    act.uninstall();
    act.quit(0);
  }
}

// ---- the installer window

// The installer window's own application id, also its icon's name.
constexpr std::string_view kSetupAppId = "ombrix.Setup";

namespace {

void post_setup(SetupEvent e);

// Runs on the thread started by start_install and hands its outcome over through post_setup alone.
// When the install succeeds but the program cannot be started, the page shows a failure while the
// installed files stay.
void install_worker(bool desktop) {
  auto r = install(desktop);
  if (!r) return post_setup(setup_event::Failed{r.error()});
  if (auto l = launch_exe(*r); !l) return post_setup(setup_event::Failed{"could not open"});
  post_setup(setup_event::Quit{});
}

SetupState& setup_state() {
  static SetupState s;
  return s;
}

SetupActions real_actions() {
  SetupActions a;
  a.start_install = [](bool desktop) { return core::spawn_named("setup-install", [desktop] { install_worker(desktop); }); };
  a.run_script = [](const std::string& s) { platform::run_script(platform::ViewId::Page, s); };
  a.launch = [](const fs::path& exe) { (void)launch_exe(exe); };
  a.start_self_app = [] {
    if (auto exe = current_exe_path()) (void)platform::spawn_detached(*exe, {"--app"}, exe_dir());
  };
  a.quit = [](int code) { platform::quit(code); };
  a.uninstall = [] { uninstall(); };
  return a;
}

// The event moves into the posted closure, so the caller need not keep it alive. Running the
// handler on the UI thread is what lets SetupState do without a lock.
void post_setup(SetupEvent e) {
  (void)platform::post_to_ui([e = std::move(e)] { handle_setup_event(e, setup_state(), real_actions()); });
}

std::string current_view_url() {
  auto u = platform::view_url(platform::ViewId::Page);
  return u ? *u : "";
}

void serve_setup_request(platform::SchemeRequest req, platform::Responder reply) {
  std::string_view path = strip(req.uri, '/', true, false);
  if (!path.starts_with("setup/api/")) {
    // Everything else is the router's: the page, its style sheet, font and image. The installer's
    // view carries no client token, so the browser's JSON APIs refuse it.
    reply.respond(host::route_request(req));
    return;
  }
  platform::SchemeResponse resp;
  resp.headers = {{"Content-Type", "application/json; charset=utf-8"},
                  {"Cache-Control", "no-store"},
                  {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)}};
  // Checked before setup_route, so a refused caller neither learns the install details nor causes
  // an event.
  if (!setup_caller_trusted(req, current_view_url())) {
    resp.status = 403;
    resp.body = core::dump_compact(core::json{{"error", "Untrusted setup caller"}, {"ok", false}});
    reply.respond(std::move(resp));
    return;
  }
  SetupRoute r = setup_route(req.uri, req.body);
  resp.body = core::dump_compact(r.reply ? *r.reply : unknown());
  reply.respond(std::move(resp));
  // Posted after the reply has been handed over, since handling Quit or Launch first could end the
  // process before the page had its answer.
  if (r.event) post_setup(std::move(*r.event));
}

}  // namespace

// Sets the handlers before creating the view, so the page's first load already passes through
// them. Failure to create the window, the web environment or the view is fatal; a missing icon is
// only logged.
int run_setup_window(int argc, char** argv, bool removal) {
  core::log_line(removal ? "setup remove" : "setup");
  setup_state().removal = removal;
  platform::set_app_id(kSetupAppId);
  if (auto ui = platform::init(argc, argv); !ui) core::fatal("window", ui.error());
  // The view's bounds below repeat this 420 by 508, so the numbers have to change together.
  platform::WindowSpec ws{removal ? "Remove ombrix" : "Install ombrix", 420, 508, 420, 508, true, false};
  if (auto w = platform::create_window(ws); !w) core::fatal("window", w.error());
  platform::set_dark_theme(true);
  install_app_icon(kSetupAppId);
  if (auto icon = platform::window_icon_file()) core::log_line("setup icon " + icon->string());
  else core::log_line("setup icon: " + icon.error());

  auto ext = ensure_web_extension(current_exe_path().value_or(fs::path()), {});
  platform::WebEnvironment env;
  env.data_dir = webview_data_dir();
  // Without the extension the window still opens, with an empty folder path.
  env.extension_dir = ext ? *ext : fs::path();
  if (auto e = platform::create_web_environment(env); !e) core::fatal("page", e.error());
  platform::set_scheme_handler(serve_setup_request);

  platform::Callbacks cb;
  cb.message = [](platform::ViewId v, const std::string& sender, const std::string& text) {
    // Query and fragment are cut before the comparison, because in removal mode the page's address
    // ends in "#remove".
    if (v != platform::ViewId::Page || sender.substr(0, sender.find_first_of("?#")) != kSetupPage) return;
    if (auto e = setup_message(text)) post_setup(std::move(*e));
  };
  // The view stays on the installer's page: every other top-level address and every pop-up is refused.
  cb.page_navigation = [](const platform::NavigationRequest& n) {
    return std::string_view(n.url).substr(0, n.url.find_first_of("?#")) == kSetupPage;
  };
  cb.popup = [](const std::string&) { return false; };
  cb.download_destination = [](const std::string&) { return std::optional<fs::path>(); };
  cb.close_requested = [] { platform::quit(0); };
  // `--screenshot PATH`, as in the browser: a picture of the window once the page has painted.
  std::optional<fs::path> shot;
  // Starts after the program name and stops one short of the end, so the flag has a value after
  // it. With several, the last wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--screenshot") shot = argv[i + 1];
  if (shot)
    cb.load_finished = [shot = *shot](platform::ViewId, const std::string& url) {
      if (std::string_view(url).substr(0, url.find_first_of("?#")) != kSetupPage) return;
      // The first frame callback runs before that frame is painted, so the second one, a frame
      // later, finds the page drawn. The picture is taken whatever the script returns, and the
      // exit code tells whether it was written.
      platform::run_async_function(
          platform::ViewId::Page,
          "await new Promise(r => setTimeout(r, 300)); await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
          [shot](std::expected<std::string, std::string>) {
            platform::snapshot_window(shot, [shot](std::expected<void, std::string> r) {
              core::log_line(r ? "screenshot " + shot.string() : "screenshot: " + r.error());
              platform::quit(r ? 0 : 1);
            });
          });
    };
  platform::set_callbacks(std::move(cb));

  platform::ViewSpec spec;
  spec.id = platform::ViewId::Page;
  spec.start_url = std::string(kSetupPage) + (removal ? "#remove" : "");
  spec.background = {14, 14, 14, 255};
  // Runs ahead of the page's own scripts, which can therefore count on __ombrixPost being there.
  spec.document_start_scripts = {std::string(setup_bridge_script())};
  spec.bounds = {0, 0, 420, 508};
  spec.take_focus = true;
  if (auto v = platform::create_view(spec); !v) core::fatal("page", v.error());
  return platform::run_loop();
}

}  // namespace ombrix::shell
