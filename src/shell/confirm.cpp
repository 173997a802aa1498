#include "shell/confirm.h"

#include <mutex>

namespace ombrix::shell {

namespace {
std::mutex g_window_m;   // guards the installed window
AuthorizeWindow g_window;
std::mutex g_one_dialog;  // held while a dialog is open; only ever tried, never waited on
}  // namespace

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
