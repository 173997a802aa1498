// Whole refresh passes against fake nodes: the answer of "/liq/api" through the local web host,
// the cache and index files, a failed pass, a restart against a dead node, the crawl frontier
// read back from the index file, and the pass tool killed mid-write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <thread>

#include "core/atomic_file.h"
#include "core/fresh_state.h"
#include "core/json.h"
#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "kit/fresh.h"
#include "platform/headless/headless.h"
#include "rhc/liq/crawl.h"
#include "rhc/liq/snapshot.h"
#include "shell/startup.h"
#include "world.h"

// Passed to posix_spawn in the kill test, so the tool runs with this process's environment,
// including variables changed since the start.
extern char** environ;

using namespace ombrix;
using namespace ombrix::rhc::liq;
using liqtest::addr;
using liqtest::World;
namespace hl = ombrix::platform::headless;

namespace {

constexpr const char* kToken = "liq-test-token";

// GET a path through the scheme entry, the gate and the API workers.
std::pair<uint16_t, std::string> get(const std::string& path) {
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = path;
  r.headers = {{"X-Ombrix-Client", kToken}};
  auto ex = hl::send_request(std::move(r));
  // This expectation does not stop the test, so a request without a response goes on to the next
  // line and becomes status 0 with an empty body instead of a null dereference.
  EXPECT_TRUE(ex->wait(10000));
  if (!ex->response) return {0, ""};
  return {ex->response->status, ex->response->body};
}

class LiqPass : public ::testing::Test {
 protected:
  void SetUp() override {
    core::hold_service("liq");
    hl::reset();
    // The gate trusts a request only when it carries the token that get() sends. The header is
    // asked for in lower case although it is sent in mixed case.
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kToken; }});
    host::set_api_handlers(shell::api_handlers());
    platform::set_scheme_handler(host::api_entry);
  }
  // Replaces the handlers and links with empty ones, so that nothing installed by SetUp is still
  // in use after the case.
  void TearDown() override {
    host::set_api_handlers({});
    host::set_shell_links({});
  }
};

}  // namespace

// One long sequence in which each stage is compared with the first pass: the served body, the
// cache file and the index file are kept as text and must stay the same byte for byte through a
// failed pass and a restart.
TEST_F(LiqPass, ServedCappedThroughTheHostAndKeptAcrossFailuresAndRestarts) {
  auto w = std::make_unique<World>();
  liq_pass_once();
  auto [status, body] = get("/liq/api");
  ASSERT_EQ(status, 200);
  json api = json::parse(body);
  EXPECT_EQ(api["ok"], true);
  EXPECT_EQ(api["capped"], true);
  EXPECT_LE(api["tokens"].size(), 32u);
  EXPECT_LE(api["pools"].size(), 40u);
  EXPECT_LE(api["graph"]["nodes"].size(), 48u);
  EXPECT_LE(api["graph"]["edges"].size(), 72u);
  EXPECT_EQ(api["stats"]["pools"], 30);
  EXPECT_EQ(api["tokens"].size(), 28u);
  std::cout << "liq/api: tokens " << api["tokens"].size() << ", pools " << api["pools"].size() << ", nodes "
            << api["graph"]["nodes"].size() << ", edges " << api["graph"]["edges"].size() << "\n";
  // WETH is priced from the deepest USDG pool's mid.
  for (auto& t : api["tokens"])
    if (t["address"] == core::ascii_lower(kWeth)) {
      EXPECT_NEAR(t["price_usd"].get<double>(), 3000, 1e-6);
    }

  const auto cache_path = liq_cache_path();
  const std::string cache = testkit::slurp(cache_path);
  json cached = json::parse(cache);
  EXPECT_EQ(cached["source"], "rhc-rpc");
  EXPECT_FALSE(cached.contains("capped")) << "the file holds the uncapped snapshot";
  // The file must equal the compact dump of the snapshot in memory, while the served answer is the
  // capped form of it. Capping therefore has to happen on serving, not on saving.
  EXPECT_EQ(cache, core::dump_compact(*read_liq_snapshot()));
  const std::string index = testkit::slurp(pool_index_path());
  auto idx = parse_pool_index(index);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->last_block, 100000u);
  EXPECT_EQ(idx->first_block, 100000u);
  EXPECT_EQ(idx->pools.size(), 30u);
  EXPECT_EQ(idx->pools[0].address, "0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca") << "seeds first";

  // A failed pass changes neither the answer nor the file.
  w->mainnet.error("eth_blockNumber", {{"code", -32000}, {"message", "node down"}});
  liq_pass_once();
  EXPECT_EQ(get("/liq/api").second, body);
  EXPECT_EQ(testkit::slurp(cache_path), cache);
  EXPECT_EQ(testkit::slurp(pool_index_path()), index);

  // A restart against a dead node serves the cache at once.
  testkit::LiqEndpoints dead(w->data.base(), "http://127.0.0.1:1", "http://127.0.0.1:1");
  // Puts the service back to its starting state while the files stay on disk. The "loading" answer
  // below shows that the old snapshot is gone from memory, so the body served after
  // load_liq_cache() must come from the file.
  testkit::start_fresh({"liq"});
  EXPECT_EQ(json::parse(get("/liq/api").second)["error"], "loading");
  load_liq_cache();
  EXPECT_EQ(get("/liq/api").second, body);
  // This pass has only the dead endpoints to ask, so it must leave both the loaded answer and the
  // cache file as they were.
  liq_pass_once();
  EXPECT_EQ(get("/liq/api").second, body);
  EXPECT_EQ(testkit::slurp(cache_path), cache);
}

TEST_F(LiqPass, TapeAndUnknownRowsOfTheLiquidityPrefix) {
  World w(4);
  liq_pass_once();
  json tape = json::parse(get("/liq/api/tape").second);
  EXPECT_EQ(tape["ok"], true);
  EXPECT_EQ(tape["pairs"].size(), 8u);
  // A path under the prefix that no row knows still gets a JSON object with ok false, and a
  // malformed pool id gets its own error.
  EXPECT_EQ(json::parse(get("/liq/api/other").second), json({{"ok", false}, {"error", "unknown"}}));
  EXPECT_EQ(json::parse(get("/liq/api/trades/x").second)["error"], "bad pool");
}

// The index claims one unbroken block range, from first_block to last_block. Each case starts it
// at 40000 to 40000, fails one window, and checks that the range stops at the gap even where
// windows beyond it were read. A claimed gap would never be asked for again and its pools would
// stay missing.
TEST_F(LiqPass, AFailedWindowIsReadAgainAndNeverClaimed) {
  const std::string sushi = "0xE51960f1B45f1C9FB6D166E6a884F866fC70433B";
  struct Case {
    const char* name;
    // Windows span up to 20001 blocks. Going forward, a failure at 60002 leaves last_block at
    // 60001, although 80003 to 100000 was read. Going back, the windows are 1 to 20001 and 20002
    // to 39999: if the lower fails, first_block reaches 20002; if the upper, which touches the
    // known range, fails, it stays at 40000.
    uint64_t bad_from;  // the window of the sushi factory that fails
    uint64_t want_last, want_first;
  } cases[] = {
      {"failed middle forward window", 60002, 60001, 1},
      {"failed last forward window", 80003, 80002, 1},
      {"failed first backfill window", 1, 100000, 20002},
      {"failed last backfill window", 20002, 100000, 40000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case; the index file is then written before the pass, so the crawl
    // starts from block 40000 in both directions.
    World w(2);
    (void)core::write_atomic(pool_index_path(), pool_index_text({40000, 40000, {}}));
    uint64_t bad = c.bad_from;
    w.mainnet.handle("eth_getLogs", [bad, sushi](const json& params) -> json {
      const json& f = params.at(0);
      uint64_t from = std::stoull(f["fromBlock"].get<std::string>(), nullptr, 16);
      uint64_t to = std::stoull(f["toBlock"].get<std::string>(), nullptr, 16);
      // Only a query naming this one factory and lying wholly inside the window fails. Other log
      // queries succeed with an empty list, so a single factory's failure must be enough to hold
      // back the whole window.
      bool hit = f["address"].is_string() && core::ascii_iequal(f["address"].get<std::string>(), sushi) &&
                 from >= bad && to <= bad + 20000;
      if (hit) return {{"__error", "backend unavailable"}};
      return json::array();
    });
    liq_pass_once();
    auto idx = parse_pool_index(testkit::slurp(pool_index_path()));
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->last_block, c.want_last);
    EXPECT_EQ(idx->first_block, c.want_first);
    // The next pass asks for the failed window again.
    w.mainnet.clear_journal();
    // The handler still fails, so this pass cannot fill the gap; what counts is that it asks. The
    // journal was cleared just before, so the ranges read below belong to this pass alone.
    liq_pass_once();
    bool again = false;
    for (auto [from, to] : w.mainnet.log_ranges(sushi))
      if (from <= bad && to >= bad) again = true;
    EXPECT_TRUE(again);
  }
}

// Starts the pass tool 24 times and kills it after varying delays. After each run, whichever of
// the two files exists must still parse completely, as it would if a write replaced the old file
// in one step.
TEST_F(LiqPass, AKilledPassNeverLeavesAFileUnreadable) {
  World w(26);
  const auto tool = testkit::build_dir() / "tools" / "ombrix-dev" / "ombrix-dev";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  // The fixed seed gives the same series of delays on every run of the test; only the tool's own
  // timing differs.
  std::mt19937 rng(7);
  int killed = 0;
  // Sends the tool's standard output and standard error to /dev/null, which keeps its messages out
  // of the test's log. The same actions serve every spawn and are destroyed after the loop.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (int i = 0; i < 24; ++i) {
    pid_t pid;
    const char* argv[] = {tool.c_str(), "liq-pass", nullptr};
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &quiet, nullptr, const_cast<char**>(argv), environ), 0);
    // Waits 0 to 119 ms, so that the kill can land at different points of the pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 120));
    if (::kill(pid, SIGKILL) == 0) ++killed;
    // The tool is reaped before the files are read, so it cannot still be writing while they are
    // checked.
    int st = 0;
    ::waitpid(pid, &st, 0);
    for (auto p : {liq_cache_path(), pool_index_path()}) {
      // An early kill can come before the first write, so a missing file is accepted. The files
      // stay between runs, so later passes also replace existing ones.
      if (!std::filesystem::exists(p)) continue;
      std::string text = testkit::slurp(p);
      // The index has its own text format and parser; the cache must be strict JSON, which a file
      // cut off in the middle would not be.
      if (p == pool_index_path()) EXPECT_TRUE(parse_pool_index(text)) << "after run " << i;
      else EXPECT_TRUE(core::parse_strict(text)) << "after run " << i;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  EXPECT_GT(killed, 0);
}
