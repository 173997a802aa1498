// Measures the real browser: start-up from exec until all four views have loaded their start
// pages (beside a bare one-view WebKitGTK program, alternating runs) with the time of each start-up
// step; at rest, the CPU of the whole process tree and the PSS of each process (beside the bare
// program showing a static page); and, from inside a built-in page, the local API round trip
// (fetch to answer, trivial route) and static file requests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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

// Milliseconds after `t0` at which each start-up step of the browser ended.
using Phases = std::vector<std::pair<std::string, double>>;

struct Startup {
  double total = 0;
  Phases phases;
};

// exec of the browser until the control socket reports all four start pages loaded.
Startup browser_startup() {
  TempDir dir;
  auto t0 = Clock::now();
  BrowserProcess b({.data_base = dir.path()});
  for (;;) {
    json l = b.call(json{{"op", "loaded"}});
    if (std::all_of(l.begin(), l.end(), [](const json& v) { return v.get<bool>(); })) break;
    usleep(2000);
  }
  Startup s{ms_since(t0), {}};
  const double base = std::chrono::duration<double, std::milli>(t0.time_since_epoch()).count();
  for (const auto& p : b.call(json{{"op", "phases"}})) s.phases.emplace_back(p["name"], p["ms"].get<double>() - base);
  b.close();
  return s;
}

// Starts the one-view program (`stay`: it keeps showing its page after loading) with its standard
// output on a pipe; returns the pid and the pipe's read end.
std::pair<pid_t, int> spawn_one_view(bool stay) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::string exe = (build_dir() / "bench" / "webkit-one-view").string(), flag = "--stay";
  char* argv[] = {exe.data(), stay ? flag.data() : nullptr, nullptr};
  // The same toolkit environment as the browser gets from the test driver (no accessibility bus),
  // so that the two start-ups are compared like for like.
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("GTK_A11Y=")) env_s.emplace_back(*e);
  env_s.emplace_back("GTK_A11Y=none");
  std::vector<char*> envp;
  for (auto& kv : env_s) envp.push_back(kv.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return {-1, -1};
  }
  return {pid, pipefd[0]};
}

// Reads one line from `fd`.
std::string read_line(int fd) {
  std::string out;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') out += c;
  return out;
}

// exec of the one-view program until it prints "loaded".
double one_view_startup() {
  auto t0 = Clock::now();
  auto [pid, fd] = spawn_one_view(false);
  if (pid < 0) return -1;
  std::string out = read_line(fd);
  double t = ms_since(t0);
  close(fd);
  int st = 0;
  waitpid(pid, &st, 0);
  return out == "loaded" ? t : -1;
}

// The start-up steps' times, each the median over the runs, in the browser's order.
void print_phases(const std::vector<Phases>& runs) {
  if (runs.empty()) return;
  std::map<std::string, std::vector<double>> by_name;
  for (const auto& r : runs)
    for (const auto& [n, ms] : r) by_name[n].push_back(ms);
  std::printf("  per phase, ms after exec (median):\n");
  for (const auto& [n, ms] : runs.front()) std::printf("    %-28s %6.0f\n", n.c_str(), median(by_name[n]));
}

// ---- at rest: CPU of the process tree and PSS of each process

struct Proc {
  pid_t pid;
  std::string name;
};

std::string slurp_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fields of /proc/PID/stat after the command name: [0] state, [1] ppid, ... [11] utime, [12] stime.
std::vector<std::string> stat_fields(pid_t pid) {
  std::string st = slurp_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = st.rfind(')');
  if (close_paren == std::string::npos) return {};
  std::istringstream in(st.substr(close_paren + 2));
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// `root` and every process below it.
std::vector<Proc> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    auto f = stat_fields(std::stoi(n));
    if (f.size() > 1) parent[std::stoi(n)] = std::stoi(f[1]);
  }
  std::vector<Proc> out;
  for (const auto& [pid, pp] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p != root) continue;
      std::string comm = slurp_file("/proc/" + std::to_string(pid) + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      out.push_back({pid, comm});
      break;
    }
  }
  return out;
}

double cpu_secs(pid_t pid) {
  auto f = stat_fields(pid);
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long pss_kb(pid_t pid) {
  std::istringstream in(slurp_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

std::string load_average() {
  std::string l = slurp_file("/proc/loadavg");
  std::istringstream in(l);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// At 15 s after `t0` (the exec), the CPU the tree below `root` uses over the next 10 s, in percent
// of one core, then the PSS of each of its processes.
void at_rest(const char* label, pid_t root, Clock::time_point t0) {
  std::this_thread::sleep_until(t0 + std::chrono::seconds(15));
  std::map<pid_t, double> before;
  for (const auto& p : process_tree(root)) before[p.pid] = cpu_secs(p.pid);
  auto w0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto tree = process_tree(root);
  double wall = std::chrono::duration<double>(Clock::now() - w0).count(), total = 0;
  long pss_total = 0;
  std::printf("%s at rest (15 s after exec, 10 s average; load %s):\n", label, load_average().c_str());
  for (const auto& p : tree) {
    double used = cpu_secs(p.pid) - (before.count(p.pid) ? before[p.pid] : 0);
    long pss = pss_kb(p.pid);
    total += used;
    pss_total += pss;
    std::printf("    %-7d %-22s CPU %6.2f %%   PSS %7.1f MB\n", p.pid, p.name.c_str(), 100 * used / wall, pss / 1024.0);
  }
  std::printf("  whole tree                      CPU %6.2f %% of one core   PSS %7.1f MB\n", 100 * total / wall,
              pss_total / 1024.0);
}

// The bare one-view program showing its static page, at rest.
void one_view_at_rest() {
  auto t0 = Clock::now();
  auto [pid, fd] = spawn_one_view(true);
  if (pid < 0) return;
  if (read_line(fd) == "loaded") at_rest("bare WebKitGTK, one view, static page,", pid, t0);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  close(fd);
}

// The browser with the home page shown, at rest. `env` adds to its environment.
void browser_at_rest(const char* label, std::vector<std::pair<std::string, std::string>> env = {}) {
  TempDir dir;
  auto t0 = Clock::now();
  BrowserProcess b({.data_base = dir.path(), .env = std::move(env)});
  b.wait_loaded();
  at_rest(label, b.pid(), t0);
  b.close();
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
  std::printf("load average at start: %s (%ld cores)\n", load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<double> ours, peer;
  std::vector<Phases> phases;
  one_view_startup();  // warm the page cache for both programs
  browser_startup();
  for (int i = 0; i < runs; ++i) {
    peer.push_back(one_view_startup());
    Startup s = browser_startup();
    ours.push_back(s.total);
    phases.push_back(std::move(s.phases));
  }
  double mo = median(ours), mp = median(peer);
  std::printf("start-up, exec to loaded (median of %d):\n", runs);
  std::printf("  ombrix, four views               %.0f ms\n", mo);
  std::printf("  bare WebKitGTK, one view         %.0f ms\n", mp);
  std::printf("  ratio                            %.2f\n", mp > 0 ? mo / mp : 0);
  print_phases(phases);

  browser_at_rest("ombrix, home page,");
  one_view_at_rest();
  // The hardware path's animations on this renderer: what the still form saves (opt-in, it keeps
  // several cores busy for half a minute).
  if (std::getenv("BENCH_FULL_MOTION")) browser_at_rest("ombrix, OMBRIX_MOTION=full,", {{"OMBRIX_MOTION", "full"}});

  TempDir dir;
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  in_page(b, "local API round trip (/liq/api/x)", "/liq/api/x", 500);
  in_page(b, "static file (ipc.js)", "/ipc.js", 500);
  in_page(b, "static page (home.html)", "/home.html", 500);
  b.close();
  std::printf("load average at end: %s\n", load_average().c_str());
  return 0;
}
