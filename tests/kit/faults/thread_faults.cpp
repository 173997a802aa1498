// Stands in for pthread_create in the program it is linked into; the real one is the next in
// the lookup order.
#include "kit/thread_faults.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<int> g_failing{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Create real_create() {
  static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

// A named thread: one started with attributes that set a stack size.
bool named(const pthread_attr_t* attr) {
  if (!attr) return false;
  size_t size = 0;
  return ::pthread_attr_getstacksize(attr, &size) == 0 && size == (2u << 20);
}

}  // namespace

namespace ombrix::testkit {

int fail_thread_starts(int n) { return g_failing.exchange(n); }

}  // namespace ombrix::testkit

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) noexcept {
  if (named(attr)) {
    int left = g_failing.load();
    while (left > 0 && !g_failing.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) return EAGAIN;
  }
  return real_create()(thread, attr, start, arg);
}
