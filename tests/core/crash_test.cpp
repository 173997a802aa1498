// Crash reports, panics, structured events, fatal errors and exit while threads still fetch,
// seen from outside: each case starts the helper program with its own data folder and reads what
// it left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/temp_dir.h"

// Starts the helper through run_helper, which points LOCALAPPDATA at a temporary folder, waits for
// the end and returns the exit status with both output streams. The tests then read
// ombrix/ombrix.log and ombrix/crashes below that folder and match them against tables of expected
// signals, log lines and report texts. Crashing has to happen in a child because it ends the
// process. The log and the reports are read only after the child has been waited for, so they can
// no longer change.
extern char** environ;

namespace fs = std::filesystem;
using ombrix::testkit::slurp;
using ombrix::testkit::TempDir;

namespace {

struct Child {
  // With -1 both signaled and exited are false, so a child that never started fails whichever of
  // the two a test expects.
  int status = -1;
  std::string out, err;
  bool signaled(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
  bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Environment values for the child; std::nullopt removes the variable.
using Env = std::map<std::string, std::optional<std::string>>;

// Starts the helper with LOCALAPPDATA = `base`, waits for it to end (killing it after 60 s, so a
// hung crash path fails the test instead of hanging it), and collects its output.
Child run_helper(const fs::path& base, std::vector<std::string> args, Env env = {}) {
  // Set after the caller's values are in, so no test can send the helper to another data folder by
  // mistake.
  env["LOCALAPPDATA"] = base.string();
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Each name in env is left out of the inherited list, including those without a value. That is
    // what removes a variable, and it also prevents two entries with the same name.
    if (!env.contains(kv.substr(0, kv.find('=')))) envs.push_back(kv);
  }
  for (auto& [k, v] : env)
    if (v) envs.push_back(k + "=" + *v);
  std::vector<char*> envp;
  // The pointers lead into the strings of envs, so envs must be complete by now: a later push_back
  // could move the strings and leave these dangling. The same holds for args and argv below.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The program becomes args[0], so the mode is args[1] from here on, as the timeout message uses
  // it.
  args.insert(args.begin(), OMBRIX_CORE_HELPER);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A crash with the default action would also leave a core file; none is wanted here.
  rlimit no_core{0, 0};
  // The hard limit is read first and kept; only the soft limit drops to 0. The child inherits it,
  // and it stays lowered in the test process too.
  getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);

  auto out_path = base / "helper.out", err_path = base / "helper.err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Files instead of pipes: nobody reads while the child runs, and a full pipe would block it
  // until the timeout.
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and argv[0] is used as a path, with no search
  // through PATH.
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  Child r;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << rc;
    return r;
  }
  // A pidfd becomes readable when the process ends, which gives the wait a time limit that waitpid
  // lacks. If the call fails, the code goes straight to waitpid and waits without a limit.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 60'000) == 0) {
      ADD_FAILURE() << "helper " << args[1] << " did not end";
      // The child has not been waited for yet, so its pid cannot have passed to another process.
      kill(pid, SIGKILL);
    }
    close(pidfd);
  }
  // Needed on the timeout path as well, to collect the killed child; the status then shows
  // SIGKILL.
  waitpid(pid, &r.status, 0);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

// A final newline does not produce an extra empty line, but empty lines in the middle are kept:
// "a\n\nb\n" gives a, an empty string and b. The line counts in the tests rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return v;
}

std::vector<fs::path> reports_in(const fs::path& data) {
  std::vector<fs::path> v;
  // With the error code a missing crashes folder yields an empty list instead of an exception,
  // which the cases that expect no report need.
  std::error_code ec;
  for (auto& e : fs::directory_iterator(data / "crashes", ec)) v.push_back(e.path());
  return v;
}

struct CrashCase {
  const char* mode;
  int signal;             // how the helper must end
  // It must cover the whole line, since it is used with regex_match. The word PANIC in it also
  // selects the panic expectations in the test body.
  const char* log_regex;  // a line ombrix.log must hold
  const char* report_has; // a text the report must hold
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would print the parameter as raw bytes.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class Crash : public testing::TestWithParam<CrashCase> {};

TEST_P(Crash, LeavesOneReportAndItsLogLines) {
  const CrashCase& c = GetParam();
  TempDir base;
  auto data = base.path() / "ombrix";
  Child r = run_helper(base.path(), {c.mode});
  // EXPECT rather than ASSERT, so that a wrong ending still lets the log and report checks run and
  // print their content.
  EXPECT_TRUE(r.signaled(c.signal)) << "status " << r.status << "\n" << r.err;

  auto reports = reports_in(data);
  // Must stop the test when it fails, because reports[0] is read from here on.
  ASSERT_EQ(reports.size(), 1u);
  std::string name = reports[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(ombrix-\d+\.dmp)"))) << name;

  std::string log = slurp(data / "ombrix.log");
  auto lines = lines_of(log);
  bool found = false;
  for (auto& l : lines) found = found || std::regex_match(l, std::regex(c.log_regex));
  EXPECT_TRUE(found) << "no line matching " << c.log_regex << " in\n" << log;
  EXPECT_NE(log.find("] minidump " + reports[0].string() + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
  // A panic ends through SIGABRT with the default action, not through the signal handler.
  bool is_panic = std::string(c.log_regex).find("PANIC") != std::string::npos;
  // Checks both directions: the line has to be there for a plain signal and must be absent after a
  // panic.
  EXPECT_EQ(log.find("unhandled exception") != std::string::npos, !is_panic) << log;
  if (is_panic) {
    EXPECT_EQ(r.err, "");
  }

  std::string report = slurp(reports[0]);
  EXPECT_NE(report.find(c.report_has), std::string::npos) << report.substr(0, 400);
  // Asks for at least two frames right after the backtrace heading, each ending in a hexadecimal
  // address in brackets. An empty or one-frame trace fails.
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nbacktrace:\n[^\n]+\[0x[0-9a-f]+\]\n[^\n]+\[0x[0-9a-f]+\]\n)")))
      << report.substr(0, 600);
  // The module map names the helper program itself, so the addresses can be resolved later.
  EXPECT_NE(report.find("modules:\n"), std::string::npos);
  EXPECT_NE(report.find(fs::path(OMBRIX_CORE_HELPER).filename().string()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Crash,
    testing::Values(
        CrashCase{"segv", SIGSEGV, R"(\[\d+\] unhandled exception)", "signal: 11 SIGSEGV\ncode: 1\nfault address: 0x10\n"},
        CrashCase{"abort", SIGABRT, R"(\[\d+\] unhandled exception)", "signal: 6 SIGABRT\n"},
        CrashCase{"overflow", SIGSEGV, R"(\[\d+\] unhandled exception)", "signal: 11 SIGSEGV\n"},
        CrashCase{"thread-overflow", SIGSEGV, R"(\[\d+\] unhandled exception)", "signal: 11 SIGSEGV\n"},
        CrashCase{"panic", SIGABRT, R"(\[\d+\] PANIC at tests/core/core_helper\.cpp:\d+: helper asked to panic)",
                  "reason: internal error\nlocation: tests/core/core_helper.cpp:"},
        CrashCase{"throw", SIGABRT, R"(\[\d+\] PANIC at std::terminate: uncaught exception: helper threw)",
                  "message: uncaught exception: helper threw\n"},
        CrashCase{"init-twice", SIGABRT, R"(\[\d+\] PANIC at src/core/log\.cpp:\d+: Unable to install global subscriber)",
                  "reason: internal error\n"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so thread-overflow
      // becomes threadoverflow. Names must still differ once the hyphens are gone.
      std::string n = info.param.mode;
      std::erase(n, '-');
      return n;
    });

// Removes ANSI colour sequences.
std::string plain(const std::string& s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), ""); }

// timegm reads the fields as UTC; mktime would apply the zone of the machine running the tests.
// The result of strptime is not looked at, since the caller passes only text that its regex has
// already matched.
int64_t parse_utc(const std::string& stamp) {
  std::tm tm{};
  strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  return timegm(&tm);
}

struct ColorCase {
  const char* name;
  // No value means the variable is removed, which is different from an empty one, yet both must
  // leave the log coloured.
  std::optional<std::string> no_color;
  bool colored;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << "NO_COLOR " << c.name; }

class Events : public testing::TestWithParam<ColorCase> {};

TEST_P(Events, OneWellFormedUtcLinePerPassingEvent) {
  TempDir base;
  int64_t before = std::time(nullptr);
  // A zone far from UTC: a local-time stamp would be off by hours.
  Child r = run_helper(base.path(), {"events"}, {{"NO_COLOR", GetParam().no_color}, {"TZ", "Asia/Tokyo"}});
  int64_t after = std::time(nullptr);
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string log = slurp(base.path() / "ombrix" / "ombrix.log");
  EXPECT_EQ(log.find('\x1b') != std::string::npos, GetParam().colored);

  // Levels are padded to five characters, hence the space before INFO and WARN. The seconds are
  // captured without their fraction, which is the form parse_utc reads.
  std::regex line_re(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) ([^ :]+(?:::[^ :]+)*): (.*))");
  std::vector<std::array<std::string, 3>> events;
  auto lines = lines_of(plain(log));
  ASSERT_FALSE(lines.empty());
  // This line comes from log_line, which writes a bracketed number and no time or level, so the
  // loop over events starts at 1.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d+\] before structured events)"))) << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line_re)) << lines[i];
    int64_t t = parse_utc(m[1]);
    EXPECT_GE(t, before - 1);
    // One second of slack on each side covers rounding. Tokyo is nine hours ahead, so a local
    // stamp would miss this bound by about 32400 seconds.
    EXPECT_LE(t, after + 1);
    events.push_back({m[2], m[3], m[4]});
  }
  // The helper sends seven events and four are expected to be filtered out: two by level and two
  // because their target is not ombrix. The newline inside the error text must arrive as a
  // backslash and an n, so that an event stays on one line.
  std::vector<std::array<std::string, 3>> want = {
      {" INFO", "ombrix::shield", "blocked 3 requests"},
      {" WARN", "ombrix", "cookie store: slow"},
      {"ERROR", "ombrix::cookies", "line one\\nline two"},
  };
  EXPECT_EQ(events, want);
}

INSTANTIATE_TEST_SUITE_P(NoColor, Events,
                         testing::Values(ColorCase{"unset", std::nullopt, true}, ColorCase{"empty", "", true},
                                         ColorCase{"set", "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Events, GoToStandardOutputWhenTheLogCannotBeOpened) {
  TempDir base;
  fs::create_directories(base.path() / "ombrix" / "ombrix.log");  // a folder where the file should be
  Child r = run_helper(base.path(), {"events"}, {{"NO_COLOR", "1"}});
  ASSERT_TRUE(r.exited(0)) << r.err;
  auto lines = lines_of(r.out);
  // Three and not four: the plain log_line text does not go to standard output, only the events
  // do.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[0].ends_with(" INFO ombrix::shield: blocked 3 requests")) << lines[0];
}

struct FatalCase {
  const char* what;
  const char* error;
  // The rows pin an exact match: page gets the hint but pages does not, and window gets it only
  // when the error contains WebView in that letter case.
  bool hint;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.what << ": " << c.error; }

class Fatal : public testing::TestWithParam<FatalCase> {};

TEST_P(Fatal, LogsShowsAndExitsOne) {
  const FatalCase& c = GetParam();
  TempDir base;
  auto endpoints = base.path() / "endpoints.json";
  {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the helper starts. The link in the expected hint comes from this entry.
    std::ofstream(endpoints) << R"({"webview.runtime": "http://127.0.0.1:9/web-runtime"})";
  }
  Child r = run_helper(base.path(), {"fatal", c.what, c.error}, {{"OMBRIX_ENDPOINTS", endpoints.string()}});
  EXPECT_TRUE(r.exited(1)) << r.status;
  std::string text = std::string(c.what) + ": " + c.error;
  std::string hint = "\n\nNeed the WebKitGTK 6.0 runtime.\nhttp://127.0.0.1:9/web-runtime";
  EXPECT_EQ(r.err, "ombrix: " + text + (c.hint ? hint : "") + "\n");
  // The log holds the error alone, without the hint.
  auto lines = lines_of(slurp(base.path() / "ombrix" / "ombrix.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^\[\d+\] )"))) << lines[0];
  // Cuts at the first "] ", which ends the bracketed number, and compares all the rest, so a hint
  // leaking into the line would show.
  EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2), text);
  EXPECT_TRUE(reports_in(base.path() / "ombrix").empty());
}

INSTANTIATE_TEST_SUITE_P(Hint, Fatal,
                         testing::Values(FatalCase{"install", "cannot write the desktop file", false},
                                         FatalCase{"page", "view creation failed", true},
                                         FatalCase{"sidebar", "x", true}, FatalCase{"toolbar", "x", true},
                                         FatalCase{"radio", "x", true},
                                         FatalCase{"window", "WebView could not start", true},
                                         FatalCase{"window", "webview could not start", false},
                                         FatalCase{"pages", "x", false}));

// Threads are not joined at exit: one may still be fetching, or making the process's first HTTP
// client, while the exit handlers run. The process must end cleanly all the same; the race is a
// narrow one, so each case is run a number of times.
class ExitWhileFetching : public testing::TestWithParam<const char*> {};

TEST_P(ExitWhileFetching, EndsCleanly) {
  // A proxy taken from the environment could draw the requests away from the helper's own
  // listener; in busy mode the helper would then sit in accept until the timeout kills it.
  const Env no_proxy = {{"ALL_PROXY", std::nullopt}, {"HTTP_PROXY", std::nullopt}, {"NO_PROXY", std::nullopt}};
  for (int round = 0; round < 24; ++round) {
    TempDir base;
    Child r = run_helper(base.path(), {"exit-fetching", GetParam()}, no_proxy);
    // Exit code 0 also rules out code 3, which the helper returns when its listener cannot be set
    // up, so a round that never fetched does not pass.
    ASSERT_TRUE(r.exited(0)) << "round " << round << ": status " << r.status << "\n" << r.err;
    EXPECT_TRUE(reports_in(base.path() / "ombrix").empty());
  }
}

// The helper compares its argument with busy alone, so a misspelt value here would run as first
// without any failure.
INSTANTIATE_TEST_SUITE_P(Moments, ExitWhileFetching, testing::Values("first", "busy"));

}  // namespace
