// Outside services answering as hostile peers, in the real browser under Xvfb: each service in turn
// points at a loopback server that answers every request with deep JSON, a decompression bomb, an
// endless body, a body trickled a byte a second, or an HTML page. Throughout, the browser stays up,
// its process tree stays under 1 GiB resident, and the toolbar answers a round trip quickly; the
// page that uses the service shows its failure state where it has one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/endpoints.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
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
// On a loaded machine the round trips are slow whatever the services answer (the views paint in
// software under Xvfb). The bounds then follow what the same browser took at rest, before the
// hostile page was opened, up to ceilings no load excuses.
constexpr int kLoadFactor = 3;
constexpr milliseconds kToolbarAnswerCeiling{1000};
constexpr milliseconds kToolbarFrozenCeiling{4000};
constexpr auto kWindow = seconds(8);            // how long each answer is served
// Where a fresh browser's page shows the service's failure the exchange is over: the window then
// ends once the failure has been shown for kSettled (what the failure leaves behind, a late decode
// or a retry, still sampled), and no sooner than kLeast after the page was opened nor before
// kLeastSamples round trips. A kept browser
// is served the whole window: its polls still running when the next answer comes would make that
// answer's page wait behind them.
constexpr auto kSettled = seconds(2);
constexpr auto kLeast = seconds(3);
constexpr size_t kLeastSamples = 30;  // a percentile of a loaded machine's few samples means little
constexpr auto kProbeEvery = milliseconds(500);  // the page looked at between the toolbar's samples
// How long after the window a failure may take to show: a trickled answer holds its request for the
// client's whole timeout, and a page polling a service that trickles waits behind its own earlier
// polls (the mail store takes one sync at a time, each up to the 12 s view budget).
constexpr auto kFailureShown = seconds(30);

// The endpoints table's entries whose names start with `prefix`.
std::vector<std::string> entries_named(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& [name, value] : core::all_endpoints())
    if (name.starts_with(prefix)) out.push_back(name);
  return out;
}

// The toolbar's round trips in one browser: the bounds from what it took at rest, then the samples
// taken while the hostile page is open, with the process tree's peak resident size.
class Toolbar {
 public:
  // Measures the round trips at rest: call before the page that asks the hostile service is opened.
  explicit Toolbar(BrowserProcess& b) : b_(b), pid_(b.pid()) {
    std::vector<milliseconds> rest;
    for (int i = 0; i < 15; ++i) {
      rest.push_back(round_trip());
      std::this_thread::sleep_for(milliseconds(50));
    }
    std::sort(rest.begin(), rest.end());
    rest_p90_ = rest[rest.size() * 9 / 10];
    rest_slowest_ = rest.back();
    answer_bound_ = std::clamp(kLoadFactor * rest_p90_, kToolbarAnswer, kToolbarAnswerCeiling);
    frozen_bound_ = std::clamp(kLoadFactor * rest_slowest_, kToolbarFrozen, kToolbarFrozenCeiling);
  }
  // One round trip and the tree's size, then a pause (a fatal failure when the browser is gone).
  void sample() {
    ASSERT_TRUE(process_running(pid_)) << "the browser ended";
    try {
      times_.push_back(round_trip());
    } catch (const std::exception& e) {
      FAIL() << "the toolbar gave no answer: " << e.what();
    }
    peak_ = std::max(peak_, process_tree_kib(pid_));
    std::this_thread::sleep_for(milliseconds(100));
  }
  size_t samples() const { return times_.size(); }
  // The samples against the bounds, and the figures under `name`.
  void check(const std::string& name) {
    EXPECT_LT(peak_, kMaxTreeKib) << "resident KiB of the process tree";
    std::sort(times_.begin(), times_.end());
    ASSERT_FALSE(times_.empty());
    const milliseconds p90 = times_[times_.size() * 9 / 10];
    EXPECT_LT(p90, answer_bound_) << "the 90th percentile of " << times_.size() << " (at rest " << rest_p90_.count()
                                  << " ms)";
    EXPECT_LT(times_.back(), frozen_bound_) << "the slowest of " << times_.size() << " (at rest "
                                            << rest_slowest_.count() << " ms)";
    std::cout << "[ figures  ] " << name << ": peak tree RSS " << peak_ / 1024 << " MiB, toolbar median "
              << times_[times_.size() / 2].count() << " ms, 90th " << p90.count() << " ms, slowest "
              << times_.back().count() << " ms of " << times_.size() << " (at rest: 90th " << rest_p90_.count()
              << " ms, slowest " << rest_slowest_.count() << " ms)\n";
  }

 private:
  milliseconds round_trip() {
    const auto t0 = Clock::now();
    (void)b_.eval("toolbar", "return 1");
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0);
  }
  BrowserProcess& b_;
  pid_t pid_;
  milliseconds rest_p90_{}, rest_slowest_{}, answer_bound_{}, frozen_bound_{};
  std::vector<milliseconds> times_;
  long peak_ = 0;
};

struct Service {
  const char* name;
  std::vector<std::string> entries;  // the endpoints table entries that point at the hostile peer
  std::string page;                  // the page that uses it
  // A script expression that holds once the page shows the service's failure ("": none checked).
  std::string failure = "";
  // A function body run in the page once it has loaded, that makes it ask the service ("": none).
  std::string drive = "";
  // Environment variables set to the hostile peer's address (services not in the endpoints table).
  std::vector<std::string> env = {};
  // More environment for the browser (a helper service the case needs).
  std::vector<std::pair<std::string, std::string>> more_env = {};
  // Whether one browser serves every answer: true where the page asks the service afresh each time
  // it loads (or is driven), so an answer cannot leave a back-off or a cached failure for the next.
  bool shared = false;
  // Answers after which the page rightly shows no failure within the wait (see the case).
  std::vector<Hostile> no_failure = {};
  // How long after the window the failure may take to show.
  seconds failure_wait = kFailureShown;
};

void run_service(const Service& s) {
  TempDir dir;
  HostileHttp peer;
  const auto file = write_hostile_endpoints(dir.path(), s.entries, peer.url());
  std::vector<std::pair<std::string, std::string>> env = {{"OMBRIX_ENDPOINTS", file.string()}};
  for (const auto& name : s.env) env.emplace_back(name, peer.url());
  for (const auto& e : s.more_env) env.push_back(e);
  // Unless the page asks afresh on each load, a fresh browser for each answer: the services are
  // asked from polls that wait longer after each failure, so a browser kept on would not ask again
  // within the window, and the failure shown must be that answer's.
  std::unique_ptr<BrowserProcess> browser;
  int started = 0;
  const auto t_suite = Clock::now();
  for (Hostile h : kHostileAnswers) {
    SCOPED_TRACE(std::string(s.name) + ": " + hostile_name(h));
    peer.answer(h);
    const size_t asked = peer.requests();
    const auto t_answer = Clock::now();
    if (!browser || !s.shared) {
      browser.reset();
      browser = std::make_unique<BrowserProcess>(BrowserProcess::Options{
          .data_base = dir.path() / ("base" + std::to_string(started++)), .env = env});
      browser->wait_loaded();
    }
    BrowserProcess& b = *browser;
    const auto t_started = Clock::now();
    Toolbar toolbar(b);
    // A kept browser loads the page under a new address each time, so the load waited on is that
    // answer's document and not the one already shown.
    std::string address = s.page;
    if (s.shared) {
      const size_t hash = std::min(address.find('#'), address.size());
      address.insert(hash, std::string(address.find('?') < hash ? "&" : "?") + "answer=" + std::to_string(int(h)));
    }
    ASSERT_TRUE(b.load_and_wait(address)) << "the page did not load";
    if (!s.drive.empty()) (void)b.eval("page", s.drive);
    const auto opened = Clock::now();
    // The answer is served for the window, the round trips sampled throughout. A failure the page
    // should show is looked for all along: once shown (and settled) a fresh browser's window ends
    // early; until it shows it is waited for past the window, as a trickled answer ends only at the
    // client's timeout, within the view budget and a margin.
    const bool checked =
        !s.failure.empty() && std::find(s.no_failure.begin(), s.no_failure.end(), h) == s.no_failure.end();
    const std::string probe = "return Boolean(" + s.failure + ")";
    std::optional<Clock::time_point> shown;
    for (auto probed = opened - kProbeEvery;;) {
      const auto now = Clock::now();
      if (checked && !shown && now - probed >= kProbeEvery) {
        probed = now;
        if (b.eval("page", probe) == true) shown = now;
      }
      const bool settled = shown && !s.shared && now >= std::max(opened + kLeast, *shown + kSettled) &&
                           toolbar.samples() >= kLeastSamples;
      if (settled || now >= opened + kWindow + (checked && !shown ? s.failure_wait : seconds(0))) break;
      toolbar.sample();
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(peer.requests(), asked) << "the page never asked the service";
    if (checked) {
      EXPECT_TRUE(shown) << "the page shows no failure: " << s.failure << "; it shows: "
                         << b.eval("page", "return document.body.innerText.slice(0, 400)");
    }
    toolbar.check(std::string(s.name) + " / " + hostile_name(h));
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
    std::cout << "[ figures  ] " << s.name << " / " << hostile_name(h) << ": start " << ms(t_started - t_answer)
              << " ms, at rest and page " << ms(opened - t_started) << " ms, window " << ms(Clock::now() - opened)
              << " ms\n";
  }
  EXPECT_TRUE(process_running(browser->pid()));
  std::cout << "[ figures  ] " << s.name << ": " << started << " browser(s), "
            << std::chrono::duration_cast<seconds>(Clock::now() - t_suite).count() << " s\n";
}

}  // namespace

TEST(HostileE2E, ChainNode) {
  run_service({"chain RPC", {"rpc.4663", "rpc.46630"}, "ombrix://ombrix.localhost/explorer.html#/",
               "document.querySelector('#view .errp[role=alert]') !== null"});
}

TEST(HostileE2E, BlockExplorer) {
  // The address view reads its history from the explorer's index, which covers the mainnet (a fresh
  // wallet is on the testnet, so the view names the mainnet).
  // (The page rewrites the address in its hash, so the view is opened once the page is in.)
  run_service({.name = "block explorer",
               .entries = {"explorer.4663", "explorer.46630"},
               .page = "ombrix://ombrix.localhost/explorer.html#/",
               .failure = "/^#\\/addr\\//.test(location.hash) && document.querySelector('#view [role=alert]') !== null",
               .drive = "location.hash = '#/addr/0x000000000000000000000000000000000000dEaD?chain=4663'; return true;"});
}

TEST(HostileE2E, PartnerFeeds) {
  run_service({"partner feeds", {"dwex.api", "trenches.site"}, "ombrix://ombrix.localhost/trenches.html",
               "!document.getElementById('down').hidden"});
}

TEST(HostileE2E, CompanionDatabase) {
  run_service({"companion database", {"ombrixdb"}, "ombrix://ombrix.localhost/qoxmail.html",
               "document.getElementById('mail-db-tip') !== null"});
}

TEST(HostileE2E, FilterLists) {
  // Filter lists are text: a body of "[" is one header line, a list without rules, and a trickled
  // list is still loading (the page says so) well past the wait, as a large list may on a slow link.
  run_service({.name = "filter lists",
               .entries = entries_named("shield."),
               .page = "ombrix://ombrix.localhost/shield.html",
               .failure = "/(Failed|Not refreshed): /.test(document.getElementById('count-line').textContent)",
               .no_failure = {Hostile::DeepJson, Hostile::Trickle},
               // Nine lists, each cut at its 32 MiB bound: on a loaded machine that took over 38 s.
               .failure_wait = seconds(60)});
}

TEST(HostileE2E, RouteAggregator) {
  // The swap page quotes its default pair once its token list is in (the list asks the aggregator
  // too). A fresh browser each time: reloaded five times, the page's web process grew past 200 MiB
  // (the tree from 860 MiB to 1000 MiB), too near the bound to share.
  run_service({.name = "route aggregator",
               .entries = {"lifi"},
               .page = "ombrix://ombrix.localhost/swap.html",
               .failure = "document.getElementById('rStatus').classList.contains('error') && "
                          "/route provider/.test(document.getElementById('rStatus').textContent)",
               .drive = R"JS(
                 // Within the control's 15 s: clicked once the list is in and the button is on,
                 // and again should a late list or wallet answer have reset the request.
                 const until = Date.now() + 12000;
                 const q = () => document.getElementById('rQuote');
                 const said = () => document.getElementById('rStatus').textContent;
                 let clicked = false;
                 while (Date.now() < until) {
                   if (clicked && !/^(Pick the tokens|Loading tokens)/.test(said())) return true;
                   if (document.querySelector('#rFrom option') && !q().disabled) { q().click(); clicked = true; }
                   await new Promise((r) => setTimeout(r, 250));
                 }
                 return false;)JS"});
}

TEST(HostileE2E, MailRelay) {
  // The relay is named by OMBRIX_MAIL_RELAY; the mail page's state asks it for every inbox key.
  run_service({.name = "mail relay",
               .entries = {},
               .page = "ombrix://ombrix.localhost/qoxmail.html",
               .failure = "document.getElementById('mail-relay-tip') !== null",
               .env = {"OMBRIX_MAIL_RELAY"},
               .shared = true});
}

TEST(HostileE2E, IpfsGateways) {
  // A well-behaved relay lists one letter under every inbox key but holds no blob, so the mail
  // page's state asks the gateways for it.
  FakeHttp relay;
  const std::string cid = "bafkreigh2akiscaildcqabsyg3dfr6chu3fgpregiymsck7e7aqa4s52zy";  // a raw-leaf CIDv1
  relay.fallback([cid](const FakeRequest& r) {
    if (r.method == "GET" && r.path.starts_with("/inbox/"))
      return FakeResponse{.body = json{{"cids", json::array({cid})}}.dump()};
    return FakeResponse{.status = 404, .body = "{}"};
  });
  run_service({.name = "IPFS gateways",
               .entries = entries_named("ipfs.gateway."),
               .page = "ombrix://ombrix.localhost/qoxmail.html",
               .failure = "document.getElementById('mail-missing-tip') !== null",
               .more_env = {{"OMBRIX_MAIL_RELAY", relay.url()}},
               .shared = true});
}

TEST(HostileE2E, MarketData) {
  // The charts page asks the market-data services itself, from its web process.
  run_service({.name = "market data",
               .entries = entries_named("market."),
               .page = "ombrix://ombrix.localhost/zezivudiz.html",
               .failure = "/market-data services cannot be reached/.test(document.getElementById('rows').textContent)",
               .shared = true});
}

TEST(HostileE2E, UpdateChannel) {
  // Whoever can write the update channel's folder can leave a FIFO nobody writes as its manifest:
  // an ordinary open of it waits for ever. The settings page's update line says the channel cannot
  // be read, and the browser stays up and answering.
  TempDir dir;
  const std::filesystem::path chan = dir.path() / "channel";
  std::filesystem::create_directories(chan);
  std::ofstream(chan / "ombrix") << "a build";
  ASSERT_EQ(::mkfifo((chan / "manifest.json").c_str(), 0600), 0);
  const auto endpoints = write_hostile_endpoints(dir.path(), {}, "");
  BrowserProcess b({.data_base = dir.path() / "base",
                    .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}, {"OMBRIX_CHANNEL", chan.string()}}});
  b.wait_loaded();
  Toolbar toolbar(b);
  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/settings.html"));
  const std::string line = "document.getElementById('patchHint').textContent";
  const std::string probe = "return " + line + " === " +
                            json("The env build cannot be read: " + (chan / "manifest.json").string() +
                                 ": not a regular file.")
                                .dump();
  bool shown = false;
  const auto opened = Clock::now();
  while (!(shown && Clock::now() >= opened + kLeast && toolbar.samples() >= kLeastSamples) &&
         Clock::now() < opened + kFailureShown) {
    toolbar.sample();
    if (::testing::Test::HasFatalFailure()) return;
    shown = shown || b.eval("page", probe) == true;
  }
  EXPECT_TRUE(shown) << "the update line reads: " << b.eval("page", "return " + line);
  // Asked again, the channel reads the same: nothing was left waiting on the FIFO.
  EXPECT_EQ(b.eval("page", "const r = await fetch('/patch/api/status', {cache: 'no-store'}); return (await r.json()).reason;"),
            b.eval("page", "return " + line));
  toolbar.sample();
  toolbar.check("update channel / a FIFO as its manifest");
  EXPECT_TRUE(process_running(b.pid()));
}

TEST(HostileE2E, UserFilesThatBlockOrSwell) {
  // The data folder is outside input too. Its desk, market, name-service and mail files are each in
  // turn a FIFO nobody writes (an ordinary open waits for ever), a link to /dev/zero (endless) and
  // a sparse 1.5 GiB file, all four at once in one browser per kind: the start pages load, the
  // toolbar, the wallet, a name lookup and the mailbox answer, the browser stays under 1 GiB, and
  // every one of the files is set aside beside a fresh one.
  const std::vector<std::filesystem::path> files = {"desk.json", "market.json", "qns.json", "qoxmail/mailbox.json"};
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } kinds[] = {
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a 1.5 GiB file", [](const std::filesystem::path& p) {
         std::ofstream(p).flush();
         ASSERT_EQ(::truncate(p.c_str(), off_t{3} << 29), 0);
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const auto data = dir.path() / "base" / "ombrix";
    std::filesystem::create_directories(data / "qoxmail");
    ::chmod(data.c_str(), 0700);
    ::chmod((data / "qoxmail").c_str(), 0700);
    for (const auto& f : files) kind.make(data / f);
    if (::testing::Test::HasFatalFailure()) return;
    const auto endpoints = write_hostile_endpoints(dir.path(), {}, "");
    const auto t0 = Clock::now();
    BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}});
    b.wait_loaded();
    const auto loaded = Clock::now();
    Toolbar toolbar(b);
    // The wallet worker answers (it reads market.json), a name lookup returns (qns.json) and the
    // mailbox opens (the mail store).
    ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/login.html", "typeof window.__setWallet === 'function'"));
    EXPECT_EQ(b.eval("page", "return await new Promise((done) => {"
                             "  const paint = window.__setWallet;"
                             "  window.__setWallet = (o) => { paint(o); done(true); };"
                             "  ombrix.send({cmd: 'login-status'});"
                             "  setTimeout(() => done(false), 15000);"
                             "});"),
              true)
        << "the wallet gave no answer";
    toolbar.sample();
    ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/qoxmail.html"));
    // Any answer will do (the mail pages may have no wallet to go by): none is what froze.
    for (const char* api : {"/qoxmail/api/qns", "/qoxmail/api/me"}) {
      EXPECT_TRUE(b.eval("page", std::string("const r = await fetch('") + api + "', {cache: 'no-store'}); return r.status > 0;") == true)
          << api << " gave no answer";
    }
    while (toolbar.samples() < kLeastSamples) {
      toolbar.sample();
      if (::testing::Test::HasFatalFailure()) return;
    }
    toolbar.check(std::string("user files / ") + kind.name);
    std::cout << "[ figures  ] user files / " << kind.name << ": start pages in "
              << std::chrono::duration_cast<milliseconds>(loaded - t0).count() << " ms\n";
    EXPECT_LT(loaded - t0, seconds(60)) << "the start pages took too long";
    for (const auto& f : files) {
      const auto p = data / f;
      bool kept = false;
      for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        kept |= e.path().filename().string().starts_with(p.filename().string() + ".bad-");
      EXPECT_TRUE(kept) << f << " was not set aside";
      std::error_code ec;
      const auto st = std::filesystem::symlink_status(p, ec);
      EXPECT_TRUE(!std::filesystem::exists(st) || (std::filesystem::is_regular_file(st) && std::filesystem::file_size(p) < (1u << 20)))
          << f << " is still the hostile file";
    }
    EXPECT_TRUE(process_running(b.pid()));
  }
}
