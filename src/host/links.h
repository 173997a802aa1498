// What the host asks of the browser around it, handed in at start-up like the ApiHandlers: the
// caller check for API requests, the wallet's lock state and the person's answer to the Authorize
// dialog. Until they are installed, and for an unset member, the host refuses: no caller is
// trusted, the wallet reads as locked and every Authorize is cancelled.
#pragma once
#include <functional>
#include <string>

#include "host/worker.h"

namespace ombrix::host {

struct ShellLinks {
  // Whether an API request comes from one of the browser's own pages. Any thread.
  std::function<bool(const ApiRequest&)> request_trusted;
  // Whether the wallet's session is unlocked. Any thread.
  std::function<bool()> wallet_unlocked;
  // Shows the Authorize dialog with `prompt` and blocks until the person answers; true only for
  // "Authorize". Called from the API workers.
  std::function<bool(const std::string& prompt)> authorize;
};
// Replaces the installed links (any thread; requests already running keep the ones they read).
void set_shell_links(ShellLinks links);

// The installed links' answers, false for an unset member.
bool caller_trusted(const ApiRequest& request);
bool wallet_unlocked();
bool authorized(const std::string& prompt);

}  // namespace ombrix::host
