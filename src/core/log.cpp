// The structured log (spdlog underneath) and fatal start-up errors.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "core/endpoints.h"
#include "core/fresh_state.h"
#include "core/log.h"

namespace ombrix::core {

namespace {

// The fixed filter "ombrix=info": our own targets at info and above, nothing from libraries.
constexpr std::string_view kFilterTarget = "ombrix";
constexpr Level kFilterLevel = Level::Info;

bool passes_filter(Level level, std::string_view target) {
  return level >= kFilterLevel && target.starts_with(kFilterTarget);
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// One event per line: "<RFC 3339 UTC, microseconds>Z LEVEL target: message", the time stamp
// and target dimmed and the level coloured unless colour is off.
class EventFormatter final : public spdlog::formatter {
 public:
  explicit EventFormatter(bool color) : color_(color) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    auto out = std::back_inserter(dest);
    const char* dim = color_ ? "\x1b[2m" : "";
    const char* reset = color_ ? "\x1b[0m" : "";

    fmt::format_to(out, "{}", dim);
    auto since = msg.time.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (::gmtime_r(&t, &tm)) {
      fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    } else {
      fmt::format_to(out, "<unknown time>");
    }
    fmt::format_to(out, "{} ", reset);

    const char* name = " INFO";
    const char* color = "\x1b[32m";
    switch (msg.level) {
      case spdlog::level::trace: name = "TRACE", color = "\x1b[35m"; break;
      case spdlog::level::debug: name = "DEBUG", color = "\x1b[34m"; break;
      case spdlog::level::warn: name = " WARN", color = "\x1b[33m"; break;
      case spdlog::level::err:
      case spdlog::level::critical: name = "ERROR", color = "\x1b[31m"; break;
      default: break;
    }
    fmt::format_to(out, "{}{}{} ", color_ ? color : "", name, reset);

    std::string text;
    append_log_text(text, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    fmt::format_to(out, "{}{}:{} ", dim, text, reset);
    text.clear();
    append_log_text(text, std::string_view(msg.payload.data(), msg.payload.size()));
    text += '\n';
    dest.append(text.data(), text.data() + text.size());
  }

  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<EventFormatter>(color_); }

 private:
  bool color_;
};

// Writes each formatted event with one write() on a descriptor opened once (the log file in
// append mode, or standard output); base_sink holds the mutex around it.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FdSink(int fd) : fd_(fd) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    const char* p = buf.data();
    size_t left = buf.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk or a closed stdout loses the event, as log_line does
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void flush_() override {}

 private:
  int fd_;
};

std::atomic<bool> g_init{false};
// Set once by init_logging and kept for the life of the process.
std::atomic<spdlog::sinks::sink*> g_sink{nullptr};

std::atomic<FatalShow> g_show{nullptr};

// Fresh: logging may be set up again, for the next session's data folder. The earlier sink is
// never freed (threads of the earlier session may still write to it), only no longer chosen.
[[maybe_unused]] const bool g_log_fresh = register_fresh_state([] { g_init.store(false); });

bool wants_runtime_hint(std::string_view what, std::string_view text) {
  if (text.find("WebView") != std::string_view::npos) return true;
  for (std::string_view view : {"sidebar", "toolbar", "page", "radio"})
    if (what == view) return true;
  return false;
}

}  // namespace

void init_logging() {
  if (g_init.exchange(true)) OMBRIX_PANIC("Unable to install global subscriber");
  const char* nc = std::getenv("NO_COLOR");
  bool color = !(nc && *nc);
  int fd = ::open(log_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fd = STDOUT_FILENO;
  auto* sink = new FdSink(fd);  // lives as long as the process
  sink->set_formatter(std::make_unique<EventFormatter>(color));
  g_sink.store(sink, std::memory_order_release);
}

void log_event(Level level, std::string_view target, std::string_view message) {
  auto* sink = g_sink.load(std::memory_order_acquire);
  if (!sink || !passes_filter(level, target)) return;
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  sink->log(msg);
}

void set_fatal_show(FatalShow show) { g_show.store(show); }

[[noreturn]] void fatal(std::string_view what, std::string_view error) {
  std::string text = std::string(what) + ": " + std::string(error);
  log_line(text);
  if (wants_runtime_hint(what, text))
    text += "\n\nNeed the WebKitGTK 6.0 runtime.\n" + endpoint("webview.runtime");
  if (auto show = g_show.load()) {
    show("ombrix", text);
  } else {
    std::fprintf(stderr, "ombrix: %s\n", text.c_str());
  }
  // Exit without running static destructors: other threads may still be using those objects.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace ombrix::core
