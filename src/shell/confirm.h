// The Authorize dialog: the user confirms each command that spends, signs, deploys, replaces the
// device key or reveals a secret in a window that page script cannot reach. Only one dialog is
// open at a time in the whole process; a second request, from any thread, is refused at once.
#pragma once
#include <functional>
#include <string>

namespace ombrix::shell {

// Shows `prompt` and blocks until the person decides; true only for "Authorize".
using AuthorizeWindow = std::function<bool(const std::string& prompt)>;

// Installs the window (the GUI backend's dialog, or a scripted one in tests). Without one every
// request is refused: nothing is authorized that no person saw.
void set_authorize_window(AuthorizeWindow window);

// The platform's dialog, callable from any thread. On the UI thread it opens there; the event loop
// keeps running inside it while the handler that asked is held off (events wait in the queue).
// From another thread the request is handed to the UI thread and the caller waits for the answer;
// it is refused when the event loop has ended or ends before the dialog could open.
[[nodiscard]] bool platform_authorize(const std::string& prompt);

// True only when the window reported "Authorize". False at once, with no window shown, while
// another dialog is open. Any thread; blocks the caller until the dialog is gone.
[[nodiscard]] bool authorize_dialog(const std::string& prompt);

}  // namespace ombrix::shell
