#include "core/session_loop.h"

#include "core/fresh_state.h"
#include "core/thread.h"

namespace ombrix::core {

SessionLoop::SessionLoop(const char* service, const char* thread, void (*to_fresh)())
    : service_(service), thread_(thread), to_fresh_(to_fresh) {
  register_fresh_state([this] {
    ++session_;
    if (to_fresh_) to_fresh_();
    started_ = false;
  });
}

void SessionLoop::start(std::function<void(uint64_t session)> body) {
  if (service_held(service_) || started_.exchange(true)) return;
  const uint64_t session = session_.load();
  if (spawn_named(thread_, [session, body = std::move(body)] { body(session); }))
    ++threads_;
  else
    started_ = false;
}

}  // namespace ombrix::core
