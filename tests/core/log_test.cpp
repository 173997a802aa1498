// log_line and crash reports written in-process (no crash involved).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "kit/temp_dir.h"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

// Holds the clock at a fixed time for one scope. The destructor clears it even when an ASSERT
// returns early, so a later test that needs the real clock does not see a frozen one.
struct TestClock {
  explicit TestClock(uint64_t ms) { core::set_test_clock_ms(ms); }
  ~TestClock() { core::clear_test_clock(); }
};

// The 999 ms are cut off, not rounded up: 1'700'000'000'999 ms is logged as second 1700000000.
TEST(LogLine, ExactLine) {
  testkit::TempDataDir d;
  TestClock clock(1'700'000'000'999);
  core::log_line("window created");
  core::log_line("sidebar ok");
  EXPECT_EQ(testkit::slurp(d.data() / "ombrix.log"), "[1700000000] window created\n[1700000000] sidebar ok\n");
}

TEST(LogLine, RealClockSecondsWithoutPadding) {
  testkit::TempDataDir d;
  auto before = static_cast<uint64_t>(std::time(nullptr));
  core::log_line("x");
  auto after = static_cast<uint64_t>(std::time(nullptr));
  std::string line = testkit::slurp(d.data() / "ombrix.log");
  ASSERT_TRUE(line.starts_with("[") && line.ends_with("] x\n")) << line;
  // Five characters are not digits: the opening bracket, "] x" and the newline. A 15-character
  // line therefore yields 10 digits.
  std::string digits = line.substr(1, line.size() - 5);
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(digits[0], '0');
  EXPECT_GE(std::stoull(digits), before);
  EXPECT_LE(std::stoull(digits), after);
}

TEST(LogLine, ControlCharactersCannotForgeLines) {
  testkit::TempDataDir d;
  TestClock clock(5'000);
  // Newline, carriage return and escape come out as visible text, so the forged entry stays inside
  // the one real line. The tab passes unchanged.
  core::log_line("rhc rpc: bad\n[1] PANIC at x:1: forged\r\x1b[2Jend\ttab");
  EXPECT_EQ(testkit::slurp(d.data() / "ombrix.log"),
            "[5] rhc rpc: bad\\n[1] PANIC at x:1: forged\\r\\x1b[2Jend\ttab\n");
}

TEST(LogLine, FailuresDropTheLineSilently) {
  testkit::TempDataDir d;
  fs::create_directories(d.data() / "ombrix.log");  // the log path is a folder
  core::log_line("lost");
  EXPECT_TRUE(fs::is_directory(d.data() / "ombrix.log"));

  testkit::TempDir t;
  // The temporary stream closes at the end of this statement, so "x" is on disk before the path is
  // used as the data folder.
  std::ofstream(t.path() / "file") << "x";
  ::setenv("LOCALAPPDATA", (t.path() / "file").c_str(), 1);  // the data folder cannot be created
  core::log_line("lost too");
  EXPECT_EQ(testkit::slurp(t.path() / "file"), "x");
}

TEST(LogLine, EightThreadsLeaveEveryLineWhole) {
  testkit::TempDataDir d;
  constexpr int kThreads = 8, kLines = 10'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) core::log_line("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& t : threads) t.join();

  std::ifstream f(d.data() / "ombrix.log", std::ios::binary);
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines));
  std::string line;
  int count = 0, bad = 0;
  while (std::getline(f, line)) {
    ++count;
    // "[<digits>] writer <t> line <i>"
    int t = -1, i = -1, used = 0;
    unsigned long long secs = 0;
    // %n is not counted in sscanf's result, so a full match returns 3. Comparing `used` with the
    // line length rejects trailing text, such as a second entry run into the first. The range
    // checks must come before seen[t][i], which they keep within bounds.
    if (std::sscanf(line.c_str(), "[%llu] writer %d line %d%n", &secs, &t, &i, &used) != 3 ||
        used != static_cast<int>(line.size()) || t < 0 || t >= kThreads || i < 0 || i >= kLines || seen[t][i]) {
      if (++bad < 5) ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    seen[t][i] = true;
  }
  // 80,000 lines with none bad means each writer and line pair appeared exactly once, since a
  // repeat counts as bad.
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(bad, 0);
  // Tells a loop that ended at end of file from one stopped by a read error.
  EXPECT_FALSE(f.bad());
}

TEST(Minidump, WritesReportAndLogsItsPath) {
  testkit::TempDataDir d;
  TestClock clock(1'234'000);
  core::CrashSignal sig{SIGBUS, 2, reinterpret_cast<const void*>(0xdeadbeef)};
  core::write_minidump(&sig);
  // Both calls fall in second 1234 and so share the name ombrix-1234.dmp. Finding "requested" and
  // no SIGBUS below shows the old content was replaced, not appended to, while the log still gains
  // a line per call.
  core::write_minidump(nullptr);  // same second: replaces the first report

  auto path = d.data() / "crashes" / "ombrix-1234.dmp";
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(d.data() / "crashes")) files.push_back(e.path());
  ASSERT_EQ(files, std::vector<fs::path>{path});
  std::string report = testkit::slurp(path);
  EXPECT_NE(report.find("reason: requested\n"), std::string::npos) << report.substr(0, 300);
  EXPECT_EQ(report.find("SIGBUS"), std::string::npos);
  EXPECT_EQ(testkit::slurp(d.data() / "ombrix.log"),
            "[1234] minidump " + path.string() + "\n[1234] minidump " + path.string() + "\n");
}

TEST(Minidump, SignalDetailsInTheReport) {
  testkit::TempDataDir d;
  TestClock clock(7'000);
  core::CrashSignal sig{SIGBUS, 2, reinterpret_cast<const void*>(0xdeadbeef)};
  core::write_minidump(&sig);
  std::string report = testkit::slurp(d.data() / "crashes" / "ombrix-7.dmp");
  // One search string spans three lines, so it also fixes their order and that nothing stands
  // between them. SIGBUS is 7 on Linux.
  EXPECT_NE(report.find("signal: 7 SIGBUS\ncode: 2\nfault address: 0xdeadbeef\n"), std::string::npos)
      << report.substr(0, 300);
}

TEST(Minidump, UncreatableFileIsLogged) {
  testkit::TempDataDir d;
  TestClock clock(9'000);
  // The data folder must exist first, because ofstream creates no parent folders. The plain file
  // then takes the name the crash folder needs, while the log beside it stays writable.
  fs::create_directories(d.data());
  std::ofstream(d.data() / "crashes") << "not a folder";
  core::write_minidump(nullptr);
  EXPECT_EQ(testkit::slurp(d.data() / "ombrix.log"), "[9] minidump: could not create file\n");
}

}  // namespace
