#include "shell/page_hooks.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/log.h"
#include "shell/hooks.h"
#include "shell/loop.h"
#include "shell/security.h"

namespace ombrix::shell {

namespace {

namespace fs = std::filesystem;

struct HookState {
  fs::path downloads;
  bool asking = false;  // one question about an outside address at a time
};
HookState& hook_state() {
  static HookState s;
  return s;
}

std::string scheme_of(std::string_view uri) { return std::string(uri.substr(0, uri.find(':'))); }

// The program `name` in one of the absolute folders of PATH.
std::optional<fs::path> find_program(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (!path.empty()) {
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    path = colon == std::string_view::npos ? std::string_view{} : path.substr(colon + 1);
    if (!dir.starts_with('/')) continue;  // a relative folder would depend on where we run
    fs::path p = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

void open_outside(const std::string& uri) {
  const std::string scheme = scheme_of(uri);
  std::vector<std::string> argv = external_launch_argv(uri);
  if (argv.empty()) {
    core::log_line("outside address refused: " + scheme);
    return;
  }
  auto exe = find_program(argv[0]);
  if (!exe) {
    core::log_line("outside address: no " + argv[0]);
    return;
  }
  const char* home = std::getenv("HOME");
  fs::path cwd = home && home[0] == '/' ? fs::path(home) : fs::path("/");
  auto r = platform::spawn_detached(*exe, std::vector<std::string>(argv.begin() + 1, argv.end()), cwd);
  core::log_line(r ? "outside address opened: " + scheme : "outside address: " + r.error());
}

void ask_outside(const std::string& uri) {
  auto& s = hook_state();
  const std::string scheme = scheme_of(uri);
  if (s.asking) {
    core::log_line("outside address refused: " + scheme + " (another question is open)");
    return;
  }
  s.asking = true;
  core::log_line("outside address offered: " + scheme);
  platform::ask_open_outside(uri, [uri, scheme](bool open) {
    hook_state().asking = false;
    if (open) open_outside(uri);
    else core::log_line("outside address refused: " + scheme);
  });
}

bool on_navigation(const platform::NavigationRequest& r) {
  if (is_wallet_scheme(r.url)) return false;
  if (ExternalDecision ext = external_scheme_decision(r.url); ext.offer) {
    // Only the person's own click or key brings up the question; script alone cannot.
    if (r.user_gesture) platform::post_to_ui([uri = ext.uri] { ask_outside(uri); });
    else core::log_line("outside address refused: " + scheme_of(ext.uri) + " (not asked for by the person)");
    return false;
  }
  // Outside pages may link to built-in pages (they take every query member as text); only a
  // pop-up window, which is not the page view, never shows one.
  NavigationDecision d = navigation_decision(r.url);
  switch (d.kind) {
    case NavigationDecision::Cancel:
      return false;
    case NavigationDecision::Allow:
      if (is_internal_url(r.url) && r.in_popup) {
        core::log_line("navigation refused: a built-in page in a pop-up window");
        return false;
      }
      return true;
    case NavigationDecision::Redirect:
      if (r.in_popup) return false;  // a pop-up window has no address field to redirect
      (void)post_event(loop_state().proxy, make_event(ev::Navigate{std::move(d.url)}));
      return false;
  }
  return false;
}

std::optional<fs::path> on_download(const std::string& url) {
  const fs::path& dir = hook_state().downloads;
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto p = reserve_download_path(dir, url);
  if (!p) {
    core::log_line("download refused: no file can be made in " + dir.string());
    return std::nullopt;
  }
  core::log_line("download started: " + p->filename().string());
  return p;
}

void on_download_ended(const fs::path& file, const std::string& error) {
  if (error.empty()) {
    core::log_line("download finished: " + file.filename().string());
    return;
  }
  core::log_line("download failed: " + file.filename().string() + ": " + error);
  // The reserved file holds nothing whole; a failed download leaves no file behind.
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

void add_page_hooks(platform::Callbacks& cb) {
  hook_state() = HookState{default_downloads_dir(), false};
  cb.page_navigation = on_navigation;
  cb.popup = [](const std::string& url) { return popup_allowed(url); };
  cb.download_destination = on_download;
  cb.download_ended = on_download_ended;
  cb.load_failed = [](platform::ViewId v, const std::string&, const std::string& error) {
    core::log_line(std::string(platform::view_name(v)) + " load failed: " + error);
  };
}

const fs::path& download_folder() { return hook_state().downloads; }

}  // namespace ombrix::shell
