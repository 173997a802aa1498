// Minimal internal-error and fatal-error paths; the crash report writer replaces this file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"

namespace ombrix::core {

namespace {
// Null until set_fatal_show stores a handler. A plain pointer without locking, so set it before
// other threads can reach fatal.
FatalShow g_show = nullptr;
}

void set_fatal_show(FatalShow show) { g_show = show; }

[[noreturn]] void panic_at(const char* file, int line, std::string_view msg) {
  log_line("PANIC at " + std::string(file) + ":" + std::to_string(line) + ": " + std::string(msg));
  // Ends the process without unwinding, so the log line has to be written first.
  std::abort();
}

[[noreturn]] void fatal(std::string_view what, std::string_view error) {
  std::string text = std::string(what) + ": " + std::string(error);
  log_line(text);
  if (g_show) g_show("ombrix", text);
  else std::fprintf(stderr, "ombrix: %s\n", text.c_str());
  // Unlike abort, this runs static destructors and atexit handlers.
  std::exit(1);
}

void init_logging() {}
void log_event(Level, std::string_view, std::string_view) {}
void install_crash_hooks() {}

}  // namespace ombrix::core
