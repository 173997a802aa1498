// The scheme entry: the Origin guard, the split between files and API paths, the caller check and
// the worker pool's limits (four workers, eight waiting jobs, fifteen seconds of waiting).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/clock.h"
#include "host/worker.h"
#include "platform/headless/headless.h"
#include "test_links.h"

using namespace ombrix;
using namespace ombrix::host;
namespace hl = ombrix::platform::headless;

namespace {

// A router that records what reaches it and can hold API requests until released.
struct WorkerGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  int permits = 0;  // while closed: how many held requests may still finish
  int entered = 0;
  std::vector<std::string> seen;
};

std::shared_ptr<ApiPool> pool_with(std::shared_ptr<WorkerGate> g) {
  return make_api_pool([g](const ApiRequest& r) {
    std::unique_lock lk(g->m);
    g->seen.push_back(r.uri);
    ++g->entered;
    g->cv.notify_all();
    g->cv.wait(lk, [&] { return g->open || g->permits > 0; });
    if (!g->open) --g->permits;
    ApiResponse resp;
    resp.status = 200;
    resp.body = r.uri;
    return resp;
  });
}

struct Sent {
  std::shared_ptr<hl::Exchange> ex;
};

Sent send(ApiPool& pool, std::string uri, std::vector<platform::Header> headers = {}) {
  hl::reset();
  auto keep = &pool;
  platform::set_scheme_handler([keep](platform::SchemeRequest r, platform::Responder resp) {
    api_entry_on(*keep, std::move(r), std::move(resp));
  });
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = std::move(uri);
  r.headers = std::move(headers);
  return {hl::send_request(std::move(r))};
}

std::vector<platform::Header> trusted() { return test::trusted_headers(); }

uint16_t status_of(const Sent& s) {
  EXPECT_TRUE(s.ex->wait(5000));
  return s.ex->response ? s.ex->response->status : 0;
}

// The entry's tests run with the test token's caller check installed.
struct ApiEntry : ::testing::Test {
  void SetUp() override { test::install_links(); }
  void TearDown() override { set_shell_links({}); }
};

}  // namespace

TEST(ApiResponse, ErrorBodyKeysInOrderWithNoStore) {
  ApiResponse r = api_response(503, "Browser API is busy; try again");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"Browser API is busy; try again","ok":false})");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], (platform::Header{"Content-Type", "application/json"}));
  EXPECT_EQ(r.headers[1], (platform::Header{"Cache-Control", "no-store"}));
  EXPECT_EQ(api_response(403, "a \"b\"\n").body, R"({"error":"a \"b\"\n","ok":false})");
}

TEST_F(ApiEntry, FilesAreAnsweredInlineAndApiPathsNeedATrustedCaller) {
  auto g = std::make_shared<WorkerGate>();
  auto pool = pool_with(g);
  struct Case { const char* uri; bool trusted; uint16_t status; bool reaches_router; } cases[] = {
      {"/home.html", false, 200, true},
      {"/API/x", false, 200, true},           // upper case is no API path
      {"/home.html?x=/api", false, 200, true},  // nor is "/api" in the query
      {"/scan/api/head", false, 403, false},
      {"/qoxmail/api/me", false, 403, false},
      {"/apiary.html", false, 403, false},     // any path containing "/api"
  };
  for (auto c : cases) {
    g->seen.clear();
    EXPECT_EQ(status_of(send(*pool, c.uri, c.trusted ? trusted() : std::vector<platform::Header>{})), c.status) << c.uri;
    EXPECT_EQ(!g->seen.empty(), c.reaches_router) << c.uri;
  }
  EXPECT_FALSE(api_pool_started(*pool)) << "untrusted API calls never start the workers";
  EXPECT_EQ(status_of(send(*pool, "/scan/api/head", trusted())), 200);
  EXPECT_TRUE(api_pool_started(*pool));
}

TEST_F(ApiEntry, AnOutsideOriginIsRefusedForFilesAndApiAlike) {
  auto g = std::make_shared<WorkerGate>();
  auto pool = pool_with(g);
  auto with_origin = [](std::string o, bool token) {
    std::vector<platform::Header> h{{"Origin", o}};
    if (token) h.emplace_back("X-Ombrix-Client", std::string(test::kTestToken));
    return h;
  };
  EXPECT_EQ(status_of(send(*pool, "/home.html", with_origin("http://127.0.0.1:8080", false))), 403);
  EXPECT_EQ(status_of(send(*pool, "/liq/api/x", with_origin("http://127.0.0.1:8080", true))), 403);
  EXPECT_EQ(status_of(send(*pool, "/home.html", with_origin("null", false))), 403);
  EXPECT_TRUE(g->seen.empty());
  EXPECT_EQ(status_of(send(*pool, "/home.html", with_origin("ombrix://ombrix.localhost", false))), 200);
  EXPECT_EQ(status_of(send(*pool, "/liq/api/x", with_origin("ombrix://ombrix.localhost", true))), 200);
}

TEST_F(ApiEntry, FourWorkersEightWaitingThenBusy) {
  auto g = std::make_shared<WorkerGate>();
  g->open = false;
  auto pool = pool_with(g);
  std::vector<Sent> running, waiting;
  for (int i = 0; i < 4; ++i) running.push_back(send(*pool, "/x/api/run" + std::to_string(i), trusted()));
  {
    std::unique_lock lk(g->m);
    ASSERT_TRUE(g->cv.wait_for(lk, std::chrono::seconds(5), [&] { return g->entered == 4; }));
  }
  for (int i = 0; i < 8; ++i) waiting.push_back(send(*pool, "/x/api/wait" + std::to_string(i), trusted()));
  Sent busy = send(*pool, "/x/api/busy", trusted());
  ASSERT_TRUE(busy.ex->wait(1000));
  EXPECT_EQ(busy.ex->response->status, 503);
  EXPECT_EQ(busy.ex->response->body, R"({"error":"Browser API is busy; try again","ok":false})");
  for (auto& w : waiting) EXPECT_FALSE(w.ex->done());
  // Jobs leave the queue in the order they were queued: let one held request finish at a time, so
  // exactly one worker is free to take the next job, and see which one comes in.
  for (int i = 0; i < 8; ++i) {
    std::unique_lock lk(g->m);
    g->permits = 1;
    g->cv.notify_all();
    ASSERT_TRUE(g->cv.wait_for(lk, std::chrono::seconds(5), [&] { return g->entered == 5 + i; }));
    EXPECT_EQ(g->seen.back(), "/x/api/wait" + std::to_string(i));
  }
  {
    std::lock_guard lk(g->m);
    g->open = true;
  }
  g->cv.notify_all();
  for (auto& s : running) EXPECT_EQ(status_of(s), 200);
  for (auto& s : waiting) EXPECT_EQ(status_of(s), 200);
  // With room again, the next request is queued.
  EXPECT_EQ(status_of(send(*pool, "/x/api/after", trusted())), 200);
}

TEST_F(ApiEntry, AJobThatWaitedMoreThanFifteenSecondsExpires) {
  auto g = std::make_shared<WorkerGate>();
  g->open = false;
  auto pool = pool_with(g);
  core::set_test_clock_ms(1'000'000);
  std::vector<Sent> running;
  for (int i = 0; i < 4; ++i) running.push_back(send(*pool, "/x/api/run", trusted()));
  {
    std::unique_lock lk(g->m);
    ASSERT_TRUE(g->cv.wait_for(lk, std::chrono::seconds(5), [&] { return g->entered == 4; }));
  }
  Sent old = send(*pool, "/x/api/old", trusted());  // queued at 1'000'000
  core::advance_test_clock_ms(1);
  Sent edge = send(*pool, "/x/api/edge", trusted());  // queued at 1'000'001
  core::advance_test_clock_ms(15'000);                  // now: old waited 15.001 s, edge exactly 15 s
  {
    std::lock_guard lk(g->m);
    g->open = true;
  }
  g->cv.notify_all();
  EXPECT_EQ(status_of(old), 408);
  EXPECT_EQ(old.ex->response->body, R"({"error":"Request expired; try again","ok":false})");
  EXPECT_EQ(status_of(edge), 200);
  for (auto& s : running) EXPECT_EQ(status_of(s), 200);
  core::clear_test_clock();
  EXPECT_EQ(std::count(g->seen.begin(), g->seen.end(), "/x/api/old"), 0) << "an expired job never reaches the router";
}
