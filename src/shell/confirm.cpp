#include "shell/confirm.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace ombrix::shell {

namespace {
std::mutex g_window_m;   // guards the installed window
AuthorizeWindow g_window;
std::mutex g_one_dialog;  // held while a dialog is open; only ever tried, never waited on
// One answer handed from the UI thread to a waiting thread; the first value set counts.
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  std::optional<bool> value;
  void set(bool v) {
    std::lock_guard lk(m);
    if (value) return;
    value = v;
    cv.notify_all();
  }
};

// Travels with the UI task: a task dropped without running (the loop ended first) refuses.
struct RefuseIfDropped {
  std::shared_ptr<Answer> answer;
  ~RefuseIfDropped() {
    if (answer) answer->set(false);
  }
};

}  // namespace

bool platform_authorize(const std::string& prompt) {
  if (platform::on_ui_thread()) return platform::authorize_window(prompt);
  auto answer = std::make_shared<Answer>();
  auto guard = std::make_shared<RefuseIfDropped>();
  guard->answer = answer;
  const bool posted = platform::post_to_ui([guard, prompt] { guard->answer->set(platform::authorize_window(prompt)); });
  guard.reset();
  if (!posted) return false;
  std::unique_lock lk(answer->m);
  answer->cv.wait(lk, [&] { return answer->value.has_value(); });
  return *answer->value;
}

void set_authorize_window(AuthorizeWindow window) {
  std::lock_guard lk(g_window_m);
  g_window = std::move(window);
}

bool authorize_dialog(const std::string& prompt) {
  std::unique_lock one(g_one_dialog, std::try_to_lock);
  if (!one.owns_lock()) return false;
  AuthorizeWindow window;
  {
    std::lock_guard lk(g_window_m);
    window = g_window;
  }
  return window ? window(prompt) : false;
}

}  // namespace ombrix::shell
