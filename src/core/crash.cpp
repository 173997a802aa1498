// Internal errors, fatal signals and their crash reports.
//
// A crash report is a text file: what happened (the signal or the internal error), a backtrace of
// the failing thread and the module map, enough to symbolise the addresses offline. The writer
// uses only calls that are safe inside a signal handler (open, write, backtrace_symbols_fd on a
// pre-loaded unwinder) and formats numbers itself, so the same code serves the signal path and
// the panic path.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/log.h"

namespace ombrix::core {

namespace {

constexpr const char* kNoMessage = "internal error without a message";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathMax = 4096;

// A fixed-size text that formats without allocating.
template <size_t N>
struct Text {
  char d[N];
  size_t n = 0;
  Text() { d[0] = 0; }
  Text& add(const char* s) {
    while (s && *s && n + 1 < N) d[n++] = *s++;
    d[n] = 0;
    return *this;
  }
  Text& add(std::string_view s) {
    for (char c : s) {
      if (n + 1 >= N) break;
      d[n++] = c;
    }
    d[n] = 0;
    return *this;
  }
  Text& dec(uint64_t v) {
    char t[24];
    int i = 0;
    do t[i++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
    while (i > 0 && n + 1 < N) d[n++] = t[--i];
    d[n] = 0;
    return *this;
  }
  Text& hex(uintptr_t v) {
    add("0x");
    char t[2 * sizeof v];
    int i = 0;
    do t[i++] = "0123456789abcdef"[v & 15]; while ((v >>= 4) != 0);
    while (i > 0 && n + 1 < N) d[n++] = t[--i];
    d[n] = 0;
    return *this;
  }
  bool full() const { return n + 1 >= N; }
};

bool write_all(int fd, const char* p, size_t len) {
  while (len > 0) {
    ssize_t w = ::write(fd, p, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    len -= static_cast<size_t>(w);
  }
  return true;
}
bool write_str(int fd, std::string_view s) { return write_all(fd, s.data(), s.size()); }

// mkdir -p with mode 0700; errors are ignored (the open that follows reports them).
void make_dirs(const char* dir) {
  Text<kPathMax> t;
  t.add(dir);
  for (size_t i = 1; i < t.n; ++i) {
    if (t.d[i] != '/') continue;
    t.d[i] = 0;
    ::mkdir(t.d, 0700);
    t.d[i] = '/';
  }
  ::mkdir(t.d, 0700);
}

uint64_t wall_secs_raw() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec);
}

// log_line for places that may not allocate: "[secs] a b\n" appended to `log_file` (the data
// folder is created first, as log_path() does).
void raw_log(const char* data_dir, const char* log_file, uint64_t secs, const char* a,
             const char* b = nullptr) {
  if (!log_file || !*log_file) return;
  Text<kPathMax + 128> line;
  line.add("[").dec(secs).add("] ").add(a).add(b).add("\n");
  if (line.full()) line.d[line.n - 1] = '\n';
  make_dirs(data_dir);
  int fd = ::open(log_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, line.d, line.n);
  ::close(fd);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

struct Report {
  const char* data_dir;   // created before the log is written
  const char* log_file;
  const char* crash_dir;
  uint64_t secs;
  const CrashSignal* sig;   // a fatal signal, or
  const char* location;     // an internal error (with `message`), or neither
  std::string_view message;
};

void write_report(const Report& r) {
  Text<kPathMax + 64> path;
  path.add(r.crash_dir).add("/ombrix-").dec(r.secs).add(".dmp");
  make_dirs(r.crash_dir);
  bool usable = r.crash_dir && *r.crash_dir && !path.full();
  int fd = usable ? ::open(path.d, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (fd < 0) {
    raw_log(r.data_dir, r.log_file, r.secs, "minidump: could not create file");
    return;
  }
  bool ok = true;
  Text<512> head;
  head.add("ombrix crash report\ntime: ").dec(r.secs).add("\npid: ").dec(static_cast<uint64_t>(::getpid()))
      .add("\nthread: ").dec(static_cast<uint64_t>(::syscall(SYS_gettid))).add("\n");
  if (r.sig) {
    head.add("reason: fatal signal\nsignal: ").dec(static_cast<uint64_t>(r.sig->signo)).add(" ")
        .add(signal_name(r.sig->signo)).add("\ncode: ").dec(static_cast<uint64_t>(static_cast<uint32_t>(r.sig->code)))
        .add("\nfault address: ").hex(reinterpret_cast<uintptr_t>(r.sig->address)).add("\n");
    ok &= write_all(fd, head.d, head.n);
  } else if (r.location) {
    head.add("reason: internal error\nlocation: ").add(r.location).add("\nmessage: ");
    ok &= write_all(fd, head.d, head.n);
    ok &= write_str(fd, r.message);
    ok &= write_str(fd, "\n");
  } else {
    head.add("reason: requested\n");
    ok &= write_all(fd, head.d, head.n);
  }

  // One frame per line: module(symbol+offset)[address]; the module map below resolves the rest.
  ok &= write_str(fd, "\nbacktrace:\n");
  void* frames[128];
  int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);

  ok &= write_str(fd, "\nmodules:\n");
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(maps, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      ok &= write_all(fd, buf, static_cast<size_t>(got));
    }
    ::close(maps);
  } else {
    ok = false;
  }
  if (::close(fd) != 0) ok = false;
  raw_log(r.data_dir, r.log_file, r.secs, ok ? "minidump " : "minidump FAILED path=", path.d);
}

// Paths fixed when the hooks are installed, for the signal handler (which cannot allocate).
char g_data_dir[kPathMax];
char g_log_file[kPathMax];
char g_crash_dir[kPathMax];
std::atomic<bool> g_installed{false};

// The thread that is writing a crash report; 0 while none is. Whoever claims it first reports;
// other failing threads wait for the process to end so exactly one report is written.
std::atomic<long> g_crashing{0};

long this_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// Returns true when the caller should write the report. A second failure on the same thread
// (inside the report writer) ends the process at once; one on another thread parks it.
bool claim_crash(int sig_for_recursion) {
  long me = this_tid();
  long none = 0;
  if (g_crashing.compare_exchange_strong(none, me)) return true;
  if (none == me) {
    ::signal(sig_for_recursion, SIG_DFL);
    ::raise(sig_for_recursion);
    ::_exit(128 + sig_for_recursion);
  }
  for (;;) ::pause();
}

void set_default(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

[[noreturn]] void die_now() {
  set_default(SIGABRT);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGABRT);
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  std::abort();
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  claim_crash(sig);
  uint64_t secs = wall_secs_raw();
  raw_log(g_data_dir, g_log_file, secs, "unhandled exception");
  CrashSignal cs{sig, info ? info->si_code : 0, info ? info->si_addr : nullptr};
  write_report({g_data_dir, g_log_file, g_crash_dir, secs, &cs, nullptr, {}});
  // Leave the signal to its default action: sent again now, it is delivered as soon as this
  // handler returns (a hardware fault would also recur on the faulting instruction).
  set_default(sig);
  ::raise(sig);
  errno = saved_errno;
}

[[noreturn]] void panic_with(const std::string& location, std::string_view msg) {
  claim_crash(SIGABRT);
  std::string text = msg.empty() ? std::string(kNoMessage) : std::string(msg);
  log_line("PANIC at " + location + ": " + text);
  std::string data = data_dir().string();
  std::string log = log_path().string();
  std::string crashes = crash_dir().string();
  write_report({data.c_str(), log.c_str(), crashes.c_str(), unix_secs(), nullptr, location.c_str(), text});
  die_now();
}

[[noreturn]] void on_terminate() {
  std::string msg = "terminate called without an active exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      msg = std::string("uncaught exception: ") + x.what();
    } catch (...) {
      msg = "uncaught exception of unknown type";
    }
  }
  panic_with("std::terminate", msg);
}

void copy_path(char* dst, const std::string& src) {
  if (src.size() + 1 > kPathMax) {
    dst[0] = 0;  // too long to use; the handler then writes nothing
    return;
  }
  std::memcpy(dst, src.c_str(), src.size() + 1);
}

// One alternate signal stack per thread, released when the thread ends.
struct AltStack {
  void* mem = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (!mem) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mem, size);
  }
};
thread_local AltStack t_alt;

}  // namespace

void install_thread_crash_stack() {
  if (t_alt.mem) return;
  long min = ::sysconf(_SC_MINSIGSTKSZ);
  size_t size = 64 * 1024;
  if (min > 0 && static_cast<size_t>(min) * 4 > size) size = static_cast<size_t>(min) * 4;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t st{};
  st.ss_sp = mem;
  st.ss_size = size;
  if (::sigaltstack(&st, nullptr) != 0) {
    ::munmap(mem, size);
    return;
  }
  t_alt.mem = mem;
  t_alt.size = size;
}

void install_crash_hooks() {
  if (g_installed.exchange(true)) return;
  std::error_code ec;
  auto data = std::filesystem::absolute(data_dir(), ec);
  if (ec) data = data_dir();
  copy_path(g_data_dir, data.string());
  copy_path(g_log_file, (data / "ombrix.log").string());
  copy_path(g_crash_dir, (data / "crashes").string());

  // The first backtrace() loads the unwinder (dlopen, malloc): do it now, not in a handler.
  void* warm[2];
  ::backtrace(warm, 2);

  install_thread_crash_stack();
  std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

void write_minidump(const CrashSignal* sig) {
  std::string data = data_dir().string();
  std::string log = log_path().string();
  std::string crashes = crash_dir().string();
  write_report({data.c_str(), log.c_str(), crashes.c_str(), unix_secs(), sig, nullptr, {}});
}

[[noreturn]] void panic_at(const char* file, int line, std::string_view msg) {
  std::string location = std::string(file && *file ? file : "<unknown>") + ":" + std::to_string(line);
  panic_with(location, msg);
}

}  // namespace ombrix::core
