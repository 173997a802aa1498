#include "host/links.h"

#include <atomic>
#include <memory>

namespace ombrix::host {

namespace {

std::atomic<std::shared_ptr<const ShellLinks>> g_links{std::make_shared<const ShellLinks>()};

}  // namespace

void set_shell_links(ShellLinks links) { g_links.store(std::make_shared<const ShellLinks>(std::move(links))); }

bool caller_trusted(const ApiRequest& request) {
  auto l = g_links.load();
  return l->request_trusted && l->request_trusted(request);
}

bool wallet_unlocked() {
  auto l = g_links.load();
  return l->wallet_unlocked && l->wallet_unlocked();
}

bool authorized(const std::string& prompt) {
  auto l = g_links.load();
  return l->authorize && l->authorize(prompt);
}

}  // namespace ombrix::host
