#include "host/worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "core/thread.h"
#include "host/links.h"
#include "host/routes.h"

namespace ombrix::host {

ApiResponse api_response(uint16_t status, std::string_view message) {
  ApiResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  core::json body = core::json::object();
  body["error"] = std::string(message);
  body["ok"] = false;
  r.body = core::dump_compact(body);
  return r;
}

std::string_view uri_path(std::string_view uri) {
  std::string_view p = uri.substr(0, uri.find_first_of("?#"));
  return p.empty() ? std::string_view("/") : p;
}

namespace {

// Whoever takes the responder out of the slot answers, so a request gets exactly one answer.
struct ResponderSlot {
  std::mutex m;
  std::optional<Responder> responder;
  std::optional<Responder> take() {
    std::lock_guard lk(m);
    return std::exchange(responder, std::nullopt);
  }
};

struct ApiJob {
  ApiRequest request;
  uint64_t received = 0;
  std::shared_ptr<ResponderSlot> slot;
};

}  // namespace

struct ApiPool : std::enable_shared_from_this<ApiPool> {
  Router router;
  std::once_flag started_once;
  std::atomic<bool> started{false};
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::move_only_function<void()>> queue;  // waiting tasks only

  void run_job(ApiJob& job) {
    uint64_t age = core::mono_millis() - job.received;
    ApiResponse r = age > kApiMaxWaitMs ? api_response(408, "Request expired; try again") : router(job.request);
    if (auto responder = job.slot->take()) responder->respond(std::move(r));
  }

  void worker() {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return !queue.empty(); });
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }

  void start() {
    std::call_once(started_once, [this] {
      for (size_t i = 0; i < kApiWorkers; ++i) {
        // Each worker keeps the pool alive: workers and pool live until the process ends.
        auto self = shared_from_this();
        if (!core::spawn_named("chrome-api-" + std::to_string(i), [self] { self->worker(); }))
          OMBRIX_PANIC("chrome API worker");
      }
      started.store(true);
    });
  }

  // False when the queue already holds its eight waiting tasks.
  bool try_push(std::move_only_function<void()> task) {
    {
      std::lock_guard lk(m);
      if (queue.size() >= kApiQueue) return false;
      queue.push_back(std::move(task));
    }
    cv.notify_one();
    return true;
  }
};

std::shared_ptr<ApiPool> make_api_pool(Router router) {
  auto p = std::make_shared<ApiPool>();
  p->router = std::move(router);
  return p;
}

bool api_pool_started(const ApiPool& pool) { return pool.started.load(); }

void api_entry_on(ApiPool& pool, ApiRequest request, Responder responder) {
  // A request that names an outside origin is refused whatever it asks for: display isolation
  // keeps outside pages from loading this scheme, except through a synchronous XMLHttpRequest,
  // which always carries its Origin. Our own pages send none, or the local origin.
  if (auto origin = request.header("origin"); origin && *origin != platform::kLocalOrigin) {
    responder.respond(api_response(403, "Untrusted API caller"));
    return;
  }
  std::string_view path = uri_path(request.uri);
  if (path.find("/api") == std::string_view::npos) {
    responder.respond(pool.router(request));
    return;
  }
  if (!caller_trusted(request)) {
    responder.respond(api_response(403, "Untrusted API caller"));
    return;
  }
  auto slot = std::make_shared<ResponderSlot>();
  slot->responder.emplace(std::move(responder));
  auto job = std::make_shared<ApiJob>(ApiJob{std::move(request), core::mono_millis(), slot});
  pool.start();
  ApiPool* p = &pool;
  if (pool.try_push([p, job] { p->run_job(*job); })) return;
  job.reset();
  if (auto r = slot->take()) r->respond(api_response(503, "Browser API is busy; try again"));
}

void api_entry(ApiRequest request, Responder responder) {
  // Created on first use and never dropped, like the workers it starts.
  static auto* pool = new std::shared_ptr<ApiPool>(make_api_pool([](const ApiRequest& r) { return route_request(r); }));
  api_entry_on(**pool, std::move(request), std::move(responder));
}

}  // namespace ombrix::host
