// Outside services answering as hostile peers, in the real browser under Xvfb: each service in turn
// points at a loopback server that answers every request with deep JSON, a decompression bomb, an
// endless body, a body trickled a byte a second, or an HTML page. Throughout, the browser stays up,
// its process tree stays under 1 GiB resident, and the toolbar answers a round trip quickly; the
// page that uses the service shows its failure state where it has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <iostream>
#include <thread>
#include <vector>

#include "core/endpoints.h"
#include "kit/browser_driver.h"
#include "kit/hostile_http.h"
#include "kit/temp_dir.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kMaxTreeKib = 1024 * 1024;      // 1 GiB
constexpr milliseconds kToolbarAnswer{200};     // what a round trip normally takes at most
constexpr milliseconds kToolbarFrozen{2000};    // a loaded machine's worst stall, not a freeze
constexpr auto kWindow = seconds(8);            // how long each answer is served

struct Service {
  const char* name;
  std::vector<std::string> entries;  // the endpoints table entries that point at the hostile peer
  std::string page;                  // the page that uses it
  // A script expression that holds once the page shows the service's failure ("": none checked).
  std::string failure = "";
};

void run_service(const Service& s) {
  TempDir dir;
  HostileHttp peer;
  const auto file = write_hostile_endpoints(dir.path(), s.entries, peer.url());
  // A fresh browser for each answer: the services are asked from polls that wait longer after each
  // failure, so a browser kept on would not ask again within the window, and the failure shown
  // must be that answer's.
  std::unique_ptr<BrowserProcess> browser;
  int started = 0;
  for (Hostile h : kHostileAnswers) {
    SCOPED_TRACE(std::string(s.name) + ": " + hostile_name(h));
    peer.answer(h);
    const size_t asked = peer.requests();
    browser.reset();
    browser = std::make_unique<BrowserProcess>(BrowserProcess::Options{
        .data_base = dir.path() / ("base" + std::to_string(started++)), .env = {{"OMBRIX_ENDPOINTS", file.string()}}});
    browser->wait_loaded();
    BrowserProcess& b = *browser;
    const pid_t pid = b.pid();
    ASSERT_TRUE(b.load_and_wait(s.page)) << "the page did not load";
    std::vector<milliseconds> times;
    long peak = 0;
    const auto end = Clock::now() + kWindow;
    while (Clock::now() < end) {
      ASSERT_TRUE(process_running(pid)) << "the browser ended";
      const auto t0 = Clock::now();
      try {
        (void)b.eval("toolbar", "return 1");
      } catch (const std::exception& e) {
        FAIL() << "the toolbar gave no answer: " << e.what();
      }
      times.push_back(std::chrono::duration_cast<milliseconds>(Clock::now() - t0));
      peak = std::max(peak, process_tree_kib(pid));
      std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_GT(peer.requests(), asked) << "the page never asked the service";
    if (!s.failure.empty()) {
      json shown = b.eval("page", "return Boolean(" + s.failure + ")");
      EXPECT_EQ(shown, true) << "the page shows no failure: " << s.failure << "; it shows: "
                             << b.eval("page", "return document.body.innerText.slice(0, 300)");
    }
    EXPECT_LT(peak, kMaxTreeKib) << "resident KiB of the process tree";
    std::sort(times.begin(), times.end());
    ASSERT_FALSE(times.empty());
    EXPECT_LT(times[times.size() * 9 / 10], kToolbarAnswer) << "the 90th percentile of " << times.size();
    EXPECT_LT(times.back(), kToolbarFrozen) << "the slowest of " << times.size();
    std::cout << "[ figures  ] " << s.name << " / " << hostile_name(h) << ": peak tree RSS " << peak / 1024
              << " MiB, toolbar median " << times[times.size() / 2].count() << " ms, slowest " << times.back().count()
              << " ms\n";
  }
  EXPECT_TRUE(process_running(browser->pid()));
}

}  // namespace

TEST(HostileE2E, ChainNode) {
  run_service({"chain RPC", {"rpc.4663", "rpc.46630"}, "ombrix://ombrix.localhost/explorer.html#/",
               "document.querySelector('#view .errp[role=alert]') !== null"});
}

TEST(HostileE2E, BlockExplorer) {
  // The overview comes from the node; what the index adds to it has no failure state checked here.
  run_service({"block explorer", {"explorer.4663", "explorer.46630"}, "ombrix://ombrix.localhost/explorer.html#/"});
}

TEST(HostileE2E, PartnerFeeds) {
  run_service({"partner feeds", {"dwex.api", "trenches.site"}, "ombrix://ombrix.localhost/trenches.html"});
}

TEST(HostileE2E, CompanionDatabase) {
  run_service({"companion database", {"ombrixdb"}, "ombrix://ombrix.localhost/qoxmail.html"});
}

TEST(HostileE2E, FilterLists) {
  std::vector<std::string> lists;
  for (const auto& [name, value] : core::all_endpoints())
    if (name.starts_with("shield.")) lists.push_back(name);
  run_service({"filter lists", lists, "ombrix://ombrix.localhost/shield.html"});
}
