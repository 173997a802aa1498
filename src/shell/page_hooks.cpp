#include "shell/page_hooks.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/log.h"
#include "core/url.h"
#include "shell/bridge.h"
#include "shell/error_page.h"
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
  NavigationDecision d = navigation_decision(r.url);
  if (r.popup) {
    // A pop-up window shows outside pages only: a built-in page there would be a page of ours
    // that its opener can talk to, outside the main window's tabs.
    const std::string_view url = core::trim_space(r.url);
    auto u = core::parse_url(url);
    if ((u && u->scheme == "ombrix") || is_internal_url(url)) return false;
    return d.kind != NavigationDecision::Cancel;
  }
  // Outside pages may link to built-in pages (they take every query member as text).
  switch (d.kind) {
    case NavigationDecision::Cancel:
      return false;
    case NavigationDecision::Allow:
      return true;
    case NavigationDecision::Redirect:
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

// The toolbar's notice of where the download went (or that it failed).
void notify_download(const fs::path& file, const std::string& error) {
  nlohmann::json d = {{"error", error},
                      {"folder", file.parent_path().string()},
                      {"name", file.filename().string()},
                      {"ok", error.empty()}};
  platform::run_script(platform::ViewId::Toolbar, download_push(d));
}

void on_download_ended(const fs::path& file, const std::string& error) {
  notify_download(file, error);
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
  // A pop-up opens as a window of its own beside the main window, related to the page that
  // opened it (sign-in and payment windows report back to their opener), with the Shield and the
  // navigation hook of the page view. Pop-ups count against the tabs' cap.
  cb.popup = [](const std::string& url) {
    const std::string scheme = url.empty() ? "blank" : scheme_of(url).substr(0, 24);
    if (!popup_allowed(url)) {
      core::log_line("pop-up refused: " + scheme);
      return false;
    }
    if (loop_state().tabs.tabs.size() + platform::popup_count() >= kMaxTabs) {
      core::log_line("pop-up refused: " + std::to_string(kMaxTabs) + " tabs and pop-ups are open, the most there may be");
      return false;
    }
    core::log_line("pop-up opened: " + scheme);
    return true;
  };
  cb.download_destination = on_download;
  cb.download_ended = on_download_ended;
  cb.load_failed = [](platform::ViewId v, const std::string& url, const std::string& error) {
    core::log_line(std::string(platform::view_name(v)) + " load failed: " + error);
    if (v != platform::ViewId::Page) return false;
    auto page = error_page_url(url, error);
    return page && !post_event(loop_state().proxy, make_event(ev::Navigate{std::move(*page)}));
  };
}

const fs::path& download_folder() { return hook_state().downloads; }

}  // namespace ombrix::shell
