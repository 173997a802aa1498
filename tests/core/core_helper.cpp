// A program the crash and logging tests start as a child: it installs the crash hooks, then does
// what its first argument asks (crash in one way, log events, fail at start-up, exit while its
// threads fetch).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "core/http.h"
#include "core/log.h"
#include "core/thread.h"

using namespace ombrix;

namespace {

// A store to an unmapped page (not a null pointer, which the UB sanitizer reports on its own).
[[gnu::noinline]] void segfault() {
  volatile int* volatile p = reinterpret_cast<volatile int*>(uintptr_t{16});
  *p = 42;
}

// Deep enough recursion to run off any stack; the array keeps each frame large and the
// addition after the call keeps it from becoming a loop.
volatile int g_depth_limit = 1 << 30;
[[gnu::noinline]] int recurse(int depth) {
  if (depth >= g_depth_limit) return 0;
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return recurse(depth + 1) + pad[0];
}

void log_sample_events() {
  core::log_line("before structured events");
  core::log_info("ombrix::shield", "blocked {} requests", 3);
  core::log_warn("ombrix", "cookie store: slow");
  core::log_error("ombrix::cookies", "line one\nline two");
  core::log_event(core::Level::Debug, "ombrix::shield", "debug is filtered");
  core::log_event(core::Level::Trace, "ombrix", "trace is filtered");
  core::log_event(core::Level::Info, "hyper::client", "library info is filtered");
  core::log_event(core::Level::Error, "reqwest", "library error is filtered");
}

// Returns from main while detached threads fetch from a loopback listener that takes their
// connections and never answers: "first" as soon as a thread begins to make its first client,
// "busy" once every thread has a request in flight.
int exit_while_fetching(bool busy) {
  constexpr int kThreads = 4;
  int ls = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, kThreads) != 0 ||
      ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 3;
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  static std::atomic<int> started{0};
  for (int i = 0; i < kThreads; ++i)
    core::spawn_named("fetch", [url] {
      started.fetch_add(1);
      core::HttpClient client;
      for (;;) (void)client.get(url);
    });
  if (busy) {
    for (int i = 0; i < kThreads; ++i) (void)::accept(ls, nullptr, nullptr);
  } else {
    while (started.load() == 0) std::this_thread::yield();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::install_crash_hooks();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "segv") {
    segfault();
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "overflow") {
    return recurse(0);
  } else if (mode == "thread-overflow") {
    core::spawn_named("overflow", [] { recurse(0); });
    for (;;) ::pause();
  } else if (mode == "panic") {
    OMBRIX_PANIC("helper asked to panic");
  } else if (mode == "throw") {
    throw std::runtime_error("helper threw");
  } else if (mode == "init-twice") {
    core::init_logging();
    core::init_logging();
  } else if (mode == "events") {
    core::init_logging();
    log_sample_events();
    return 0;
  } else if (mode == "fatal" && argc == 4) {
    core::fatal(argv[2], argv[3]);
  } else if (mode == "exit-fetching" && argc == 3) {
    return exit_while_fetching(std::string_view(argv[2]) == "busy");
  }
  std::fprintf(stderr, "usage: core_helper segv|abort|overflow|thread-overflow|panic|throw|init-twice|events|"
                       "fatal WHAT ERROR|exit-fetching first|busy\n");
  return 2;
}
