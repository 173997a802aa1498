// The Shield's filter engine: build time from the list texts, time per request check, memory,
// and its serialized form (encode and load times, size, the check from a loaded form, and the
// memory several processes mapping one form file account for).
//
//   shield_bench                      Google Benchmark runs (built-in request sample)
//   shield_bench --compare CASES.json the figures bench/shield_compare.sh sets beside the peers:
//                                     one JSON object with build, form and per-check times and memory
//   shield_bench --loop CASES.json N [form]
//                                     only N rounds of checks over the cases (from the built engine,
//                                     or from its form loaded as a web process does), for profilers,
//                                     with a digest of the verdicts to compare builds by
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/temp_dir.h"
#include "shield/engine.h"
#include "shield/handover.h"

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

void check_loop(benchmark::State& st, const Engine& e) {
  auto cases = sample_cases();
  size_t i = 0;
  for (auto _ : st) {
    const Case& c = cases[i++ % cases.size()];
    benchmark::DoNotOptimize(e.check(c.url, c.page, c.type));
  }
}

void BM_Check(benchmark::State& st) { check_loop(st, *build_engine(list_text())); }
BENCHMARK(BM_Check);

void BM_Encode(benchmark::State& st) {
  auto e = build_engine(list_text());
  for (auto _ : st) benchmark::DoNotOptimize(e->encode());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// Loading from a form file as a web process does: map, check the header, bind.
void BM_LoadFile(benchmark::State& st) {
  FormStore store;
  const std::string path = store.put(build_engine(list_text())->encode());
  for (auto _ : st) benchmark::DoNotOptimize(load_engine_file(path, nullptr, FormCheck::OnUse));
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_CheckFromForm(benchmark::State& st) {
  FormStore store;
  check_loop(st, *load_engine_file(store.put(build_engine(list_text())->encode()), nullptr, FormCheck::OnUse));
}
BENCHMARK(BM_CheckFromForm);

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The proportional set size (kB) of the mapping of `path` in process `pid`.
long mapping_pss_kib(pid_t pid, const std::string& path) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool in = false;
  long pss = 0;
  while (std::getline(f, line)) {
    if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') < line.find(' ')) {
      in = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (in && line.starts_with("Pss:")) {
      pss += std::atol(line.c_str() + 4);
    }
  }
  return pss;
}

// Maps the form file in `n` processes at once (each loads it and answers a check, as a web
// process does) and sums what each one's mapping of it accounts for.
double form_pss_mb(const std::string& path, int n, const Case& probe) {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return -1;
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      auto e = load_engine_file(path, nullptr, FormCheck::OnUse);
      benchmark::DoNotOptimize(e ? e->check(probe.url, probe.page, probe.type) : std::nullopt);
      char c = e ? 1 : 0;
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    kids.push_back(pid);
  }
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    char c = 0;
    ok &= read(ready[0], &c, 1) == 1 && c == 1;
  }
  long total = 0;
  for (pid_t k : kids) total += mapping_pss_kib(k, path);
  for (int i = 0; i < n; ++i) (void)!write(release[1], "x", 1);
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  return ok ? double(total) / 1024.0 : -1;
}

std::vector<Case> read_cases(const char* cases_file) {
  auto j = nlohmann::json::parse(ombrix::testkit::slurp(cases_file));
  std::vector<Case> cases;
  for (auto& c : j) cases.push_back({c["page"], c["url"], parse_request_type(c["type"].get<std::string>())});
  return cases;
}

int compare(const char* cases_file) {
  const std::vector<Case> cases = read_cases(cases_file);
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

  // Five timed rounds over the cases after one to warm up, which `first` sees.
  auto timed_checks = [&](const Engine& e, auto&& first) {
    std::vector<double> t;
    t.reserve(cases.size() * 5);
    for (int round = 0; round < 6; ++round) {
      for (auto& c : cases) {
        auto a = now();
        auto v = e.check(c.url, c.page, c.type);
        auto b = now();
        benchmark::DoNotOptimize(v);
        if (round == 0) {
          first(c, v);
          continue;
        }
        t.push_back(std::max(0.0, std::chrono::duration<double, std::nano>(b - a).count() - overhead));
      }
    }
    std::sort(t.begin(), t.end());
    return t;
  };
  size_t blocked = 0;
  std::vector<double> t = timed_checks(*engine, [&](const Case&, const std::optional<Verdict>& v) {
    if (v && v->blocked()) ++blocked;
  });
  double sum = 0;
  for (double x : t) sum += x;

  // The serialized form: encode, write as the UI process does, load as a web process does (and,
  // beside it, checked whole on load).
  std::vector<double> encodes;
  std::string form;
  for (int i = 0; i < 7; ++i) {
    auto t0 = now();
    form = engine->encode();
    encodes.push_back(ms_since(t0));
  }
  FormStore store;
  const std::string path = store.put(form);
  std::shared_ptr<const Engine> loaded;
  std::vector<double> loads[2], firsts[2];  // as it is read, whole on load
  for (int i = 0; i < 15; ++i)
    for (int w = 0; w < 2; ++w) {
      loaded.reset();
      auto t0 = now();
      loaded = load_engine_file(path, nullptr, w ? FormCheck::Whole : FormCheck::OnUse);
      loads[w].push_back(ms_since(t0));
      if (!loaded) return 1;
      auto v = loaded->check(cases[0].url, cases[0].page, cases[0].type);  // the first check it answers
      benchmark::DoNotOptimize(v);
      firsts[w].push_back(ms_since(t0));
    }
  loaded = load_engine_file(path, nullptr, FormCheck::OnUse);
  size_t same = 0;
  std::vector<double> tf = timed_checks(*loaded, [&](const Case& c, const std::optional<Verdict>& v) {
    auto w = engine->check(c.url, c.page, c.type);
    same += (!v && !w) || (v && w && v->outcome == w->outcome && v->rule == w->rule);
  });
  const double pss4 = form_pss_mb(path, 4, cases[0]);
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
      {"form_mb", double(form.size()) / (1024.0 * 1024.0)},
      {"form_encode_ms_median", median(encodes)},
      {"form_load_ms_median", median(loads[0])},
      {"form_first_check_ms_median", median(firsts[0])},
      {"form_whole_load_ms_median", median(loads[1])},
      {"form_whole_first_check_ms_median", median(firsts[1])},
      {"form_check_ns_median", tf[tf.size() / 2]},
      {"form_check_ns_p99", tf[tf.size() * 99 / 100]},
      {"form_same_verdicts", same},
      {"form_pss_mb_4_processes", pss4},
  };
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

// Only `rounds` rounds of checks over the cases (for profilers), with a digest of the first
// round's verdicts to compare builds by.
int loop(const char* cases_file, int rounds, bool from_form) {
  const std::vector<Case> cases = read_cases(cases_file);
  std::shared_ptr<const Engine> e = build_engine(list_text());
  FormStore store;
  if (from_form) e = load_engine_file(store.put(e->encode()), nullptr, FormCheck::OnUse);
  if (!e) return 1;
  size_t blocked = 0;
  uint64_t digest = 1469598103934665603ull;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (auto& c : cases) {
      auto v = e->check(c.url, c.page, c.type);
      blocked += v && v->blocked();
      if (r == 0) {
        std::string k = v ? std::to_string(int(v->outcome)) + std::string(v->rule) : "-";
        for (unsigned char ch : k) digest = (digest ^ ch) * 1099511628211ull;
        digest = (digest ^ '\n') * 1099511628211ull;
      }
    }
  std::printf("%zu blocked, %.1f ns a check, verdicts %016llx\n", blocked / size_t(std::max(rounds, 1)),
              ms_since(t0) * 1e6 / double(std::max<size_t>(size_t(rounds) * cases.size(), 1)),
              (unsigned long long)digest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return compare(argv[2]);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--loop") == 0)
    return loop(argv[2], std::atoi(argv[3]), argc == 5 && std::strcmp(argv[4], "form") == 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
