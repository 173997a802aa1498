// The Shield's filter engine: build time from the list texts, time per request check, memory.
//
//   shield_bench                      Google Benchmark runs (built-in request sample)
//   shield_bench --compare CASES.json the figures bench/shield_compare.sh sets beside the peers:
//                                     one JSON object with build and per-check times and memory
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/temp_dir.h"
#include "shield/engine.h"

using namespace ombrix::shield;

namespace {

const char* kDir = "/usr/share/chromium/extensions/ublock-origin/assets/";
const char* kLists[] = {"thirdparties/easylist/easylist.txt", "thirdparties/easylist/easyprivacy.txt",
                        "ublock/filters.min.txt"};

std::string list_text() {
  std::string t;
  for (auto l : kLists) t += ombrix::testkit::slurp(std::string(kDir) + l) + "\n";
  return t;
}

struct Case {
  std::string page, url;
  RequestType type;
};

std::vector<Case> sample_cases() {
  std::vector<Case> c;
  const char* pages[] = {"https://www.cnn.com/", "https://www.bbc.co.uk/news", "https://github.com/"};
  const char* urls[] = {"https://securepubads.g.doubleclick.net/tag/js/gpt.js", "https://www.cnn.com/static/app.js",
                        "https://www.google-analytics.com/analytics.js", "https://cdn.example.net/img/logo.png",
                        "https://ads.pubmatic.com/AdServer/js/pwt/1234/5678/pwt.js", "https://github.com/assets/app.css"};
  for (auto p : pages)
    for (auto u : urls) c.push_back({p, u, RequestType::Script});
  return c;
}

long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long size = 0, res = 0;
  f >> size >> res;
  return res * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_Build(benchmark::State& st) {
  std::string text = list_text();
  for (auto _ : st) benchmark::DoNotOptimize(build_engine(text));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& st) {
  auto e = build_engine(list_text());
  auto cases = sample_cases();
  size_t i = 0;
  for (auto _ : st) {
    const Case& c = cases[i++ % cases.size()];
    benchmark::DoNotOptimize(e->check(c.url, c.page, c.type));
  }
}
BENCHMARK(BM_Check);

int compare(const char* cases_file) {
  auto j = nlohmann::json::parse(ombrix::testkit::slurp(cases_file));
  std::vector<Case> cases;
  for (auto& c : j) cases.push_back({c["page"], c["url"], parse_request_type(c["type"].get<std::string>())});
  std::string text = list_text();

  long rss_before = rss_kib();
  std::shared_ptr<const Engine> engine = build_engine(text);
  long rss_after = rss_kib();  // one engine built, nothing freed yet
  std::vector<double> builds;
  for (int i = 0; i < 7; ++i) {
    engine.reset();
    auto t0 = std::chrono::steady_clock::now();
    engine = build_engine(text);
    builds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(builds.begin(), builds.end());

  // Each check timed on its own; the clock's own cost (an empty timing) is taken off.
  auto now = [] { return std::chrono::steady_clock::now(); };
  std::vector<double> empty;
  for (int i = 0; i < 20000; ++i) {
    auto a = now();
    auto b = now();
    empty.push_back(std::chrono::duration<double, std::nano>(b - a).count());
  }
  std::sort(empty.begin(), empty.end());
  double overhead = empty[empty.size() / 2];

  size_t blocked = 0;
  std::vector<double> t;
  t.reserve(cases.size() * 5);
  for (int round = 0; round < 6; ++round) {
    for (auto& c : cases) {
      auto a = now();
      auto v = engine->check(c.url, c.page, c.type);
      auto b = now();
      benchmark::DoNotOptimize(v);
      if (round == 0) {
        if (v && v->blocked()) ++blocked;
        continue;  // warm-up
      }
      t.push_back(std::max(0.0, std::chrono::duration<double, std::nano>(b - a).count() - overhead));
    }
  }
  std::sort(t.begin(), t.end());
  double sum = 0;
  for (double x : t) sum += x;
  nlohmann::json out = {
      {"engine", "ombrix"},
      {"cases", cases.size()},
      {"blocked", blocked},
      {"build_ms_median", builds[builds.size() / 2]},
      {"build_ms_min", builds.front()},
      {"check_ns_median", t[t.size() / 2]},
      {"check_ns_p99", t[t.size() * 99 / 100]},
      {"check_ns_mean", sum / double(t.size())},
      {"rss_mb_after_build", double(rss_after) / 1024.0},
      {"rss_mb_engine", double(rss_after - rss_before) / 1024.0},
  };
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return compare(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
