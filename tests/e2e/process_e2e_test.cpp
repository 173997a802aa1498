// The real browser under Xvfb when its web processes end: each web process the browser started is
// killed in turn, and every view answers again afterwards, the chrome views with the chrome state
// pushed into their new documents and the page view on the outside page it showed; the log names
// each view whose process ended. And the window's icon: the product's mark, found in the icon
// theme that is in use although nothing is installed.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <vector>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost";

// The web processes among the browser's descendants (the engine may start them inside a sandbox
// process of its own), found through /proc.
std::set<pid_t> web_processes(pid_t browser) {
  std::set<pid_t> out;
  std::vector<pid_t> todo{browser};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid; children >> pid;) {
        todo.push_back(pid);
        if (slurp("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitWebProces")) out.insert(pid);
      }
    }
  }
  return out;
}

// True when `check` holds in the view's current document; false while the view does not answer.
bool answers(BrowserProcess& b, const std::string& view, const std::string& check) {
  try {
    return b.call(json{{"op", "eval"}, {"view", view}, {"body", "return Boolean(" + check + ");"}, {"timeout_ms", 2000}}) ==
           true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TEST(ProcessE2E, EveryViewAnswersAgainAfterItsWebProcessIsKilled) {
  TempDir dir;
  FakeHttp site;
  site.on("GET", "/", FakeResponse{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                   .body = "<!doctype html><title>outside</title><p id=p>an outside page"});
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  // Two tabs, the second on an outside page: what the views must show again.
  b.eval("page", "return ombrix.send({cmd: 'newtab'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return answers(b, "toolbar", "document.querySelectorAll('button.tab').length === 2"); },
                                         std::chrono::seconds(60)));
  const std::string outside = site.url() + "/";
  ASSERT_TRUE(b.load_and_wait(outside, "document.getElementById('p')"));

  const std::pair<std::string, std::string> checks[] = {
      {"sidebar", "location.href === " + json(kLocal + "/sidebar.html").dump() + " && document.readyState === 'complete'"},
      {"toolbar", "location.href === " + json(kLocal + "/toolbar.html").dump() +
                      " && document.querySelectorAll('button.tab').length === 2 && document.getElementById('url').value === " +
                      json(outside).dump()},
      {"page", "location.href === " + json(outside).dump() + " && document.getElementById('p') !== null"},
      {"radio", "location.href === " + json(kLocal + "/radio.html").dump() + " && document.readyState === 'complete'"},
  };
  // The toolbar's address field follows the page's load through a chrome push of its own, which
  // a loaded machine delivers after the load: every view is waited for, before and after the kills.
  const std::string seen =
      "return [location.href, document.readyState, document.querySelectorAll('button.tab').length,"
      " (document.getElementById('url') || {}).value];";
  for (const auto& [view, check] : checks)
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return answers(b, view, check); }, std::chrono::seconds(60)))
        << view << " before any kill: " << b.eval(view, seen).dump() << "\n" << slurp(b.data_dir() / "ombrix.log");

  const std::set<pid_t> started = web_processes(b.pid());
  ASSERT_GE(started.size(), 2u) << "the chrome views and the page view each have a web process";
  for (pid_t pid : started) {
    SCOPED_TRACE("web process " + std::to_string(pid));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return !web_processes(b.pid()).contains(pid); }, std::chrono::seconds(60)));
    for (const auto& [view, check] : checks)
      EXPECT_TRUE(BrowserProcess::wait_until([&] { return answers(b, view, check); }, std::chrono::seconds(60)))
          << view << " does not answer\n"
          << slurp(b.data_dir() / "ombrix.log");
  }
  const std::string log = slurp(b.data_dir() / "ombrix.log");
  for (const char* view : {"sidebar", "toolbar", "page", "radio"})
    EXPECT_NE(log.find("web process of the " + std::string(view) + " view ended: crashed"), std::string::npos)
        << view << "\n"
        << log;
  EXPECT_EQ(b.close(), 0);
}

TEST(ProcessE2E, TheWindowIconIsTheProductsMarkFromTheRunningIconTheme) {
  TempDir dir;
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  const std::filesystem::path icon = b.call(json{{"op", "icon"}}).get<std::string>();
  EXPECT_EQ(icon, b.data_dir() / "icons" / "hicolor" / "256x256" / "apps" / "ombrix.Desktop.png");
  EXPECT_EQ(slurp(icon), slurp(source_dir() / "web" / "mascot.png"));
  EXPECT_EQ(b.close(), 0);
}
