// The plain log (`log_line`), the structured log events, the panic hook and crash reports.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ombrix::core {

// data_dir() / "ombrix.log"; creates the data folder first on every call (failures ignored).
std::filesystem::path log_path();
// Appends "[<unix seconds>] <msg>\n", opening and closing the file each call; any failure drops
// the line silently. Safe from any thread.
void log_line(std::string_view msg);
// Appends `msg` to `out` as one line of log text: line breaks and other control bytes (tab
// excepted) become escapes ("\n", "\r", "\x1b"), so outside text cannot forge log lines or
// send terminal sequences. log_line and the structured events both use it.
void append_log_text(std::string& out, std::string_view msg);
// data_dir() / "crashes", created on every call (failures ignored).
std::filesystem::path crash_dir();

// Installs the process-wide structured log subscriber (filter "ombrix=info") on ombrix.log, or on
// standard output when the file cannot be opened. A second call is an internal error.
void init_logging();

enum class Level { Trace, Debug, Info, Warn, Error };
// One structured event from `target` (for example "ombrix::shield"). Before init_logging, or when
// the filter drops it, nothing happens.
void log_event(Level level, std::string_view target, std::string_view message);

template <class... A>
void log_info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_event(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log_warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_event(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log_error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_event(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}

// Installs the crash hooks: the panic handler (also for std::terminate) and the fatal-signal
// handlers (SEGV, BUS, ILL, FPE, ABRT) on an alternate stack. Call once, first thing in main;
// later calls do nothing. The data folder is read at this moment: a fatal signal writes its
// report and log lines there.
void install_crash_hooks();
// Gives the calling thread its own alternate signal stack (threads do not inherit one), so a
// stack overflow there still leaves a report. spawn_named calls it for every thread it starts.
void install_thread_crash_stack();

// The fatal signal a crash report describes.
struct CrashSignal {
  int signo = 0;
  int code = 0;                     // si_code
  const void* address = nullptr;    // si_addr
};
// Writes the text crash report crash_dir()/"ombrix-<unix seconds>.dmp" (a second report in the
// same second replaces the first): the signal when given, a backtrace of the calling thread and
// the module map. Logs "minidump <path>", "minidump FAILED path=<path>" when a write failed, or
// "minidump: could not create file".
void write_minidump(const CrashSignal* sig);

// An internal error: logs "PANIC at <file>:<line>: <msg>", writes a crash report and ends the
// process at once without unwinding (SIGABRT with its default action). `file` is used as given;
// the build maps the source root away so __FILE__ reads "src/core/x.cpp".
[[noreturn]] void panic_at(const char* file, int line, std::string_view msg);

// A fatal start-up error: logs "<what>: <error>", shows it (message box when a display exists,
// else standard error) and exits with code 1. The GUI backend may install the message box. When
// the text names "WebView" or `what` is one of the views ("sidebar", "toolbar", "page", "radio"),
// the text shown carries a hint that the web-view runtime is needed, with its address.
[[noreturn]] void fatal(std::string_view what, std::string_view error);
// The same for a failure to create the main window.
[[noreturn]] inline void fatal_window(std::string_view error) { fatal("window", error); }
// Shows the fatal text (caption "ombrix") and returns when the person dismissed it.
using FatalShow = void (*)(const std::string& caption, const std::string& text);
void set_fatal_show(FatalShow show);

}  // namespace ombrix::core

#define OMBRIX_PANIC(msg) ::ombrix::core::panic_at(__FILE__, __LINE__, (msg))
