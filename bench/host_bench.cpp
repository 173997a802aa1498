// The local web host inside the process: answering one static file (lookup, type, caching and page
// headers, no copy of the bytes), and one API request through the scheme entry, the queue and a
// worker and back (headless responder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "host/assets.h"
#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "platform/headless/headless.h"
#include "shell/security.h"

using namespace ombrix;

static void BM_StaticFileReply(benchmark::State& st) {
  host::ApiRequest r;
  r.method = "GET";
  r.uri = "/home.html?v=wordmark";
  for (auto _ : st) benchmark::DoNotOptimize(host::route_request(r));
}
BENCHMARK(BM_StaticFileReply);

static void BM_AssetLookup(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(host::asset_lookup("toolbar.html"));
}
BENCHMARK(BM_AssetLookup);

static void BM_ApiThroughWorkerPool(benchmark::State& st) {
  host::set_shell_links({.request_trusted = shell::request_trusted});
  auto pool = host::make_api_pool([](const host::ApiRequest& r) { return host::route_request(r); });
  platform::set_scheme_handler([p = pool.get()](platform::SchemeRequest r, platform::Responder resp) {
    host::api_entry_on(*p, std::move(r), std::move(resp));
  });
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = "/liq/api/x";
  r.headers = {{"X-Ombrix-Client", shell::api_token()}};
  for (auto _ : st) {
    auto ex = platform::headless::send_request(r);
    ex->wait(5000);
    benchmark::DoNotOptimize(ex->response);
  }
}
BENCHMARK(BM_ApiThroughWorkerPool);

// The pool's workers are never joined; end without static destructors running under them.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  std::_Exit(0);
}
