// Measures the real browser: start-up from exec until all four views have loaded their start
// pages (beside a bare one-view WebKitGTK program, alternating runs), and, from inside a built-in
// page, the local API round trip (fetch to answer, trivial route) and static file requests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/browser_driver.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// exec of the browser until the control socket reports all four start pages loaded.
double browser_startup() {
  TempDir dir;
  auto t0 = Clock::now();
  BrowserProcess b({.data_base = dir.path()});
  for (;;) {
    json l = b.call(json{{"op", "loaded"}});
    if (std::all_of(l.begin(), l.end(), [](const json& v) { return v.get<bool>(); })) break;
    usleep(2000);
  }
  double t = ms_since(t0);
  b.close();
  return t;
}

// exec of the one-view program until it prints "loaded".
double one_view_startup() {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::string exe = (build_dir() / "bench" / "webkit-one-view").string();
  char* argv[] = {exe.data(), nullptr};
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  std::string out;
  char c;
  while (read(pipefd[0], &c, 1) == 1 && c != '\n') out += c;
  double t = ms_since(t0);
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return out == "loaded" ? t : -1;
}

void in_page(BrowserProcess& b, const char* label, const std::string& path, int n) {
  json r = b.eval("page", "const n = " + std::to_string(n) + ", t = [];"
                  "for (let i = 0; i < 20; i++) await (await fetch(" + json(path).dump() + ")).arrayBuffer();"
                  "for (let i = 0; i < n; i++) { const s = performance.now();"
                  "  const r = await fetch(" + json(path).dump() + "); await r.arrayBuffer();"
                  "  if (r.status !== 200) throw new Error('status ' + r.status);"
                  "  t.push(performance.now() - s); }"
                  "const total = t.reduce((a, b) => a + b, 0); t.sort((a, b) => a - b);"
                  "return {mean: total / n, median: t[n >> 1], p99: t[Math.floor(n * 0.99)]};");
  // The page's clock ticks in whole milliseconds, so the mean says more than the median.
  std::printf("%-34s mean %.3f ms  median %.0f ms  p99 %.0f ms  (%d requests)\n", label, r["mean"].get<double>(),
              r["median"].get<double>(), r["p99"].get<double>(), n);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  std::vector<double> ours, peer;
  one_view_startup();  // warm the page cache for both programs
  browser_startup();
  for (int i = 0; i < runs; ++i) {
    peer.push_back(one_view_startup());
    ours.push_back(browser_startup());
  }
  double mo = median(ours), mp = median(peer);
  std::printf("start-up, exec to loaded (median of %d):\n", runs);
  std::printf("  ombrix, four views               %.0f ms\n", mo);
  std::printf("  bare WebKitGTK, one view         %.0f ms\n", mp);
  std::printf("  ratio                            %.2f\n", mp > 0 ? mo / mp : 0);

  TempDir dir;
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  in_page(b, "local API round trip (/liq/api/x)", "/liq/api/x", 500);
  in_page(b, "static file (ipc.js)", "/ipc.js", 500);
  in_page(b, "static page (home.html)", "/home.html", 500);
  b.close();
  return 0;
}
