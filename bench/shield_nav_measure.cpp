// The Shield in the real browser on cross-site navigations: with the real lists loaded, the time
// from a navigation's start to its first ad subresource being settled (blocked with the Shield on,
// loaded with it off), each navigation to a site of its own so that it lands in a new web
// process; the web processes' own figures for reading the engine form (load and first check,
// from their trace); and the memory the form's mappings account for across the processes.
//
//   shield_nav_measure [navigations] [--whole]   (bench/browser.sh runs it under a virtual display)
//
// --whole: the web processes check each form whole on load instead of as they read it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::filesystem::path kAssets = "/usr/share/chromium/extensions/ublock-origin/assets";
const std::string kShieldPage = "ombrix://ombrix.localhost/shield.html";

// The first subresource of the target page is an ad script EasyList blocks; the page notes when
// it settled, in the wall clock's milliseconds.
const char* kTarget = R"(<!doctype html><html><head><title>Target</title><script>window.__ad = null;</script>
<script src="/pagead/conversion.js"
  onload="window.__ad = {at: performance.timeOrigin + performance.now(), how: 'loaded'}"
  onerror="window.__ad = {at: performance.timeOrigin + performance.now(), how: 'blocked'}"></script>
</head><body>The story.</body></html>)";

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Navigations from one site to a new one; the milliseconds until the ad script settled, and how.
std::vector<double> navigations(BrowserProcess& b, uint16_t port, int n, const std::string& tag,
                                std::string& how) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    const std::string from = "http://from-" + tag + std::to_string(i) + ".localhost:" + std::to_string(port) + "/";
    const std::string to = "http://to-" + tag + std::to_string(i) + ".localhost:" + std::to_string(port) + "/";
    if (!b.load_and_wait(from)) continue;
    const double t0 = wall_ms();
    b.call(json{{"op", "load"}, {"view", "page"}, {"url", to}});
    json ad;
    BrowserProcess::wait_until(
        [&] {
          try {
            ad = b.eval("page", "return location.href === " + json(to).dump() + " ? window.__ad : null;");
            return ad.is_object();
          } catch (const std::exception&) {
            return false;
          }
        },
        std::chrono::seconds(60));
    if (!ad.is_object()) continue;
    out.push_back(ad["at"].get<double>() - t0);
    how = ad["how"].get<std::string>();
  }
  return out;
}

// The processes that map a file of the browser's form folder, and their mappings' PSS in kB.
struct FormMaps {
  int processes = 0;
  long pss_kib = 0, size_kib = 0;
};
FormMaps form_maps(pid_t browser) {
  FormMaps m;
  const std::string folder = "/shield-" + std::to_string(browser) + "/";
  DIR* d = opendir("/proc");
  if (!d) return m;
  while (dirent* e = readdir(d)) {
    if (!std::isdigit((unsigned char)e->d_name[0])) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/smaps");
    std::string line;
    bool in = false, any = false;
    while (std::getline(f, line)) {
      if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') < line.find(' ')) {
        in = line.find(folder) != std::string::npos;
        any |= in;
      } else if (in && line.starts_with("Pss:")) {
        m.pss_kib += std::atol(line.c_str() + 4);
      } else if (in && line.starts_with("Size:")) {
        m.size_kib = std::max(m.size_kib, std::atol(line.c_str() + 5));
      }
    }
    m.processes += any;
  }
  closedir(d);
  return m;
}

bool shield_switch(BrowserProcess& b, bool on) {
  b.load_and_wait(kShieldPage);
  const std::string state = on ? "true" : "false";
  return BrowserProcess::wait_until(
      [&] {
        try {
          json s = b.eval("page", "const s = document.querySelector('button.switch[data-pref=adblock]');"
                                  "if (s.getAttribute('aria-checked') !== '" + state + "') s.click();"
                                  "ombrix.send({cmd: 'desk'}); return s.getAttribute('aria-checked');");
          return s == state;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 7;
  const bool whole = argc > 2 && std::string(argv[2]) == "--whole";
  if (!std::filesystem::exists(kAssets / "thirdparties/easylist/easylist.txt")) {
    std::printf("cross-site navigation: no list files under %s\n", kAssets.c_str());
    return 0;
  }
  FakeHttp lists;
  TempDir dir;
  json endpoints = json::object();
  const std::pair<const char*, const char*> kLists[] = {
      {"shield.easylist", "thirdparties/easylist/easylist.txt"},
      {"shield.easyprivacy", "thirdparties/easylist/easyprivacy.txt"},
      {"shield.ubo-filters", "ublock/filters.min.txt"},
      {"shield.ubo-privacy", "ublock/privacy.min.txt"},
      {"shield.ubo-badware", "ublock/badware.min.txt"},
      {"shield.ubo-quick-fixes", "ublock/quick-fixes.min.txt"},
      {"shield.ubo-unbreak", "ublock/unbreak.min.txt"},
      {"shield.fanboy-cookie", "fanboy-cookiemonster.txt"},
      {"shield.ubo-annoyances", "ublock/annoyances.min.txt"}};
  for (auto [name, file] : kLists) {
    const std::string path = "/" + std::filesystem::path(file).filename().string();
    if (std::filesystem::exists(kAssets / file))
      lists.on("GET", path, FakeResponse{.status = 200, .headers = {{"Content-Type", "text/plain"}},
                                         .body = slurp(kAssets / file)});
    endpoints[name] = lists.url() + path;
  }
  std::ofstream(dir.path() / "endpoints.json") << endpoints.dump();

  FakeHttp site;
  site.fallback([](const FakeRequest& r) {
    if (r.path == "/pagead/conversion.js")
      return FakeResponse{.status = 200, .headers = {{"Content-Type", "text/javascript"}}, .body = "void 0;"};
    const bool target = r.header("host").starts_with("to-");
    return FakeResponse{.status = 200,
                        .headers = {{"Content-Type", "text/html"}},
                        .body = target ? kTarget : "<!doctype html><title>From</title>A page."};
  });

  // The web processes' trace goes to stderr: collect it in a file while the browser runs.
  const auto trace_file = dir.path() / "trace.txt";
  const int saved_err = dup(2);
  const int trace_fd = open(trace_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(trace_fd, 2);
  std::vector<double> on, off;
  std::string how_on, how_off;
  FormMaps maps;
  bool ready = false;
  {
    BrowserProcess b({.data_base = dir.path() / "base",
                      .args = {},
                      .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()},
                              {"OMBRIX_SHIELD_TRACE", whole ? "whole" : "1"}}});
    b.wait_loaded();
    b.load_and_wait(kShieldPage);
    ready = BrowserProcess::wait_until(
        [&] {
          try {
            return b.eval("page", "ombrix.send({cmd: 'desk'}); return document.body.innerText.includes('uBlock loaded.');") ==
                   true;
          } catch (const std::exception&) {
            return false;
          }
        },
        std::chrono::seconds(120));
    if (ready) {
      on = navigations(b, site.port(), n, "on", how_on);
      maps = form_maps(b.pid());
      if (shield_switch(b, false)) off = navigations(b, site.port(), n, "off", how_off);
    }
    b.close();
  }
  fflush(stderr);
  dup2(saved_err, 2);
  close(saved_err);
  close(trace_fd);

  // Each new web process's figures; "built" is the trace of a build that still builds from text.
  std::vector<double> loads, firsts, builds, both;
  {
    std::ifstream t(trace_file);
    std::string line;
    const std::regex load_re("shield form loaded in ([0-9.]+) ms"),
        first_re("first check with the form in ([0-9.]+) ms \\(([0-9.]+) ms with the load\\)"),
        build_re("shield engine built in ([0-9.]+) ms");
    std::smatch m;
    while (std::getline(t, line)) {
      if (std::regex_search(line, m, load_re)) loads.push_back(std::stod(m[1]));
      if (std::regex_search(line, m, first_re)) {
        firsts.push_back(std::stod(m[1]));
        both.push_back(std::stod(m[2]));
      }
      if (std::regex_search(line, m, build_re)) builds.push_back(std::stod(m[1]));
    }
  }

  if (!ready) {
    std::printf("cross-site navigation: the Shield never loaded the lists\n");
    return 1;
  }
  std::printf("cross-site navigation to the first ad subresource settled (median of %zu / %zu):\n", on.size(), off.size());
  std::printf("  Shield on  (%s)  %.0f ms\n", how_on.c_str(), median(on));
  std::printf("  Shield off (%s)  %.0f ms\n", how_off.c_str(), median(off));
  if (!loads.empty())
    std::printf("  new web processes (form checked %s): engine form loaded in %.2f ms, first check %.3f ms, "
                "both %.2f ms (medians of %zu, %zu, %zu)\n",
                whole ? "whole on load" : "as it is read", median(loads), median(firsts), median(both),
                loads.size(), firsts.size(), both.size());
  if (!builds.empty())
    std::printf("  new web processes: engine built from the rule text in %.0f ms (median of %zu)\n", median(builds),
                builds.size());
  std::printf("  engine form: %.1f MB, mapped by %d processes, %.1f MB PSS in all\n", maps.size_kib / 1024.0,
              maps.processes, maps.pss_kib / 1024.0);
  return 0;
}
