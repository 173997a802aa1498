#include "core/thread.h"

#include <memory>
#include <pthread.h>

#include "core/log.h"

namespace ombrix::core {

namespace {
thread_local std::string t_name;

struct Start {
  std::string name;
  std::function<void()> body;
};

void* trampoline(void* p) {
  std::unique_ptr<Start> s(static_cast<Start*>(p));
  t_name = s->name;
  install_thread_crash_stack();
  ::pthread_setname_np(::pthread_self(), s->name.substr(0, 15).c_str());
  s->body();
  return nullptr;
}
}  // namespace

bool spawn_named(const std::string& name, std::function<void()> body) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, 2u << 20);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* s = new Start{name, std::move(body)};
  pthread_t t;
  int rc = ::pthread_create(&t, &attr, trampoline, s);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete s;
    return false;
  }
  return true;
}

std::string current_thread_name() { return t_name; }

}  // namespace ombrix::core
