// Measures the real browser while an outside service answers with a decompression bomb (1 MiB of
// gzip, 1 GiB decoded): the partner feeds, which the browser asks at start, and the chain node,
// which the explorer page polls. For each, over 20 s: the peak resident size of the process tree
// and the toolbar's round-trip times (median, 90th percentile, slowest).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/browser_driver.h"
#include "kit/hostile_http.h"
#include "kit/temp_dir.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

void measure(const char* name, const std::vector<std::string>& entries, const std::string& page) {
  TempDir dir;
  HostileHttp peer;
  peer.answer(Hostile::Bomb);
  const auto file = write_hostile_endpoints(dir.path(), entries, peer.url());
  const auto t_start = Clock::now();
  BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", file.string()}}});
  b.wait_loaded();
  b.load_and_wait(page);
  std::vector<double> times;
  long peak = 0;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && process_running(b.pid())) {
    const auto t0 = Clock::now();
    try {
      b.eval("toolbar", "return 1");
    } catch (const std::exception&) {
      break;  // no answer: the browser ended or froze, as the figures below show
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    peak = std::max(peak, process_tree_kib(b.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(times.begin(), times.end());
  const bool up = process_running(b.pid());
  std::printf("%-14s bomb: %s, %zu requests served, peak tree RSS %.1f MiB, toolbar median %.1f ms, p90 %.1f ms, "
              "slowest %.1f ms (%zu round trips, %.0f s)\n",
              name, up ? "browser up" : "BROWSER ENDED", peer.requests(), peak / 1024.0,
              times.empty() ? 0 : times[times.size() / 2], times.empty() ? 0 : times[times.size() * 9 / 10],
              times.empty() ? 0 : times.back(), times.size(),
              std::chrono::duration<double>(Clock::now() - t_start).count());
}

}  // namespace

int main() {
  measure("partner feeds", {"dwex.api", "trenches.site"}, "ombrix://ombrix.localhost/trenches.html");
  measure("chain RPC", {"rpc.4663", "rpc.46630"}, "ombrix://ombrix.localhost/explorer.html#/");
  return 0;
}
