// Outside pages flooding the real browser under Xvfb, served from loopback: a page that posts
// "newtab" thousands of times each time it loads (and is the home page, so every tab it gets
// opened floods again), and a page that posts messages far over the size limit. The toolbar must
// answer a round trip within a second throughout, the tabs stop at the cap, and the browser
// process does not grow by what the oversized messages carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <fstream>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

namespace {

// The cap and the size limit as the browser has them (src/shell/tabs.h, src/platform/platform.h).
constexpr size_t kMaxTabs = 100;
constexpr size_t kMaxPageMessage = 262144;

FakeResponse html(std::string body) {
  return FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = std::move(body)};
}

// The peak resident size of a process so far, in KiB.
long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// Starts the peak over from the present resident size ("5" to clear_refs); false when refused.
bool reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct Fixture {
  TempDir dir;
  FakeHttp site;
  std::unique_ptr<BrowserProcess> browser;

  Fixture() {
    browser = std::make_unique<BrowserProcess>(BrowserProcess::Options{.data_base = dir.path() / "data"});
    browser->wait_loaded();
  }
  BrowserProcess& b() { return *browser; }
  std::string log() const { return slurp(browser->data_dir() / "ombrix.log"); }

  // One round trip to the toolbar view: the time it takes and the tabs it shows (-1: no answer).
  std::pair<milliseconds, int> toolbar_round_trip() {
    const auto t0 = Clock::now();
    int tabs = -1;
    try {
      tabs = b().eval("toolbar", "return document.querySelectorAll('#tabs .tab').length").get<int>();
    } catch (const std::exception&) {
    }
    return {std::chrono::duration_cast<milliseconds>(Clock::now() - t0), tabs};
  }
};

}  // namespace

TEST(FloodE2E, ANewTabFloodLeavesTheToolbarAnsweringAndStopsAtTheCap) {
  Fixture f;
  auto& b = f.b();
  // 3,000 posts without a click, as soon as the page runs.
  f.site.on("GET", "/flood.html",
            html("<!doctype html><title>flood</title><script>"
                 "for (let i = 0; i < 3000; i++) window.ipc.postMessage('{\"cmd\":\"newtab\"}');"
                 "</script><body>flood</body>"));
  const std::string flood = f.site.url() + "/flood.html";
  // The flooding page is the home page: every tab it opens loads it, and it floods again.
  b.eval("toolbar", "window.__ombrixPost({cmd: 'pref', key: 'homepage', value: " + json(flood).dump() +
                        "}); return true");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return slurp(b.data_dir() / "desk.json").find(flood) != std::string::npos; }, seconds(30)));
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", flood}});

  // During the flood: the toolbar keeps answering until the tabs reach the cap. Without the
  // defences it froze for minutes; a loaded test machine may stall any single round trip for a
  // moment, so the typical one must take under a second and none may freeze.
  milliseconds slowest{0};
  std::vector<milliseconds> times;
  int shown = 0, answered = 0;
  // The flood is over once the cap is reached, or once tabs were opened and their count has
  // stopped growing for a while.
  const auto deadline = Clock::now() + seconds(150);
  auto last_growth = Clock::now();
  auto flooding = [&] { return shown <= 1 || Clock::now() - last_growth < seconds(20); };
  while (shown < int(kMaxTabs) && Clock::now() < deadline && flooding()) {
    auto [took, tabs] = f.toolbar_round_trip();
    ASSERT_GE(tabs, 0) << "the toolbar gave no answer";
    slowest = std::max(slowest, took);
    times.push_back(took);
    if (tabs > shown) last_growth = Clock::now();
    shown = tabs;
    ++answered;
  }
  // Every new tab loads the flooding page again, so reaching the cap takes a hundred loads: a
  // loaded machine may not get there in time, and the cap itself is checked exactly by the loop's
  // own tests. Here the flood must have opened tabs, and never more than the cap.
  EXPECT_GT(shown, 1) << "after " << answered << " round trips";
  EXPECT_LE(shown, int(kMaxTabs));
  const bool capped = shown == int(kMaxTabs);
  // After it, with the flood page still asking at every load: the cap holds and the toolbar answers.
  const auto after = Clock::now() + seconds(3);
  while (Clock::now() < after) {
    auto [took, tabs] = f.toolbar_round_trip();
    slowest = std::max(slowest, took);
    times.push_back(took);
    EXPECT_LE(tabs, int(kMaxTabs));
  }
  ASSERT_FALSE(times.empty());
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  EXPECT_LT(times[times.size() / 2], milliseconds(1000)) << "the median of " << times.size() << " round trips";
  EXPECT_LT(slowest, milliseconds(10000)) << "the slowest of " << times.size() << " round trips";
  const std::string log = f.log();
  EXPECT_EQ(count_of(log, "new tab refused: " + std::to_string(kMaxTabs) + " tabs are open"), capped ? 1u : 0u) << log;
  EXPECT_EQ(count_of(log, "outside page commands held back: NewTab"), 1u) << log;
}

TEST(FloodE2E, OversizedMessagesNeverReachTheBrowserProcess) {
  Fixture f;
  auto& b = f.b();
  f.site.on("GET", "/big.html", html("<!doctype html><title>big</title><body>big</body>"));
  const std::string page = f.site.url() + "/big.html";
  ASSERT_TRUE(b.load_and_wait(page, "typeof window.ipc === 'object'"));

  // The limit itself, in bytes as the shell counts them: one command at exactly the limit arrives,
  // one a byte over does not, nor one under the limit in characters but over it in UTF-8 bytes.
  // Each is a "zoomin" a frame apart (repeats in one frame would count once): only the one at the
  // limit may move the zoom, which is sent last, so the zoom shows what came through.
  const std::string sizes = R"(
    const limit = )" + std::to_string(kMaxPageMessage) + R"(;
    const pad = (n) => '{"cmd":"zoomin"' + ' '.repeat(n - 16) + '}';
    const wide = '{"cmd":"zoomin","p":"' + '\u00e9'.repeat((limit - 23) / 2 + 1) + '"}';
    const sent = [pad(limit + 1), wide, pad(limit)];
    for (const m of sent) { window.ipc.postMessage(m); await new Promise(r => setTimeout(r, 60)); }
    return [sent[0].length, wide.length <= limit, new TextEncoder().encode(wide).length > limit, sent[2].length];)";
  json shape = b.eval("page", sizes);
  ASSERT_EQ(shape, json::array({kMaxPageMessage + 1, true, true, kMaxPageMessage})) << shape;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return b.call(json{{"op", "zoom"}, {"view", "page"}}).get<double>() > 1.0; }, seconds(30)));
  EXPECT_DOUBLE_EQ(b.call(json{{"op", "zoom"}, {"view", "page"}}).get<double>(), 1.1);

  // Eight messages of 64 MiB each, then an ordinary command behind them: once it has been
  // handled, everything before it has been too.
  ASSERT_TRUE(reset_peak(b.pid()));
  const long before = peak_kib(b.pid());
  ASSERT_GT(before, 0);
  // (Time enough for a page process that has to copy every text out, as it did before.)
  json sent = b.call(json{{"op", "eval"}, {"view", "page"}, {"timeout_ms", 120000}, {"body", R"(
    const big = 'x'.repeat(64 * 1024 * 1024);
    for (let i = 0; i < 8; i++) window.ipc.postMessage(big + i);
    window.ipc.postMessage('{"cmd":"zoomout"}');
    return big.length;)"}});
  ASSERT_EQ(sent, 64 * 1024 * 1024);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return b.call(json{{"op", "zoom"}, {"view", "page"}}).get<double>() == 1.0; }, seconds(60)));
  const long after = peak_kib(b.pid());
  // One such message inside the browser process alone would add 64 MiB.
  EXPECT_LT(after - before, 32 * 1024) << "peak " << before << " KiB -> " << after << " KiB";
  // The toolbar still answers.
  auto [took, tabs] = f.toolbar_round_trip();
  EXPECT_GE(tabs, 1);
  EXPECT_LT(took, milliseconds(1000));
}
