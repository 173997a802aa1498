// Loopback round trips of the HTTP client: a pooled client against a fresh client per call (a new
// connection each time), and one client shared by several threads.
#include <benchmark/benchmark.h>

#include "core/http.h"
#include "kit/fake_http.h"

using namespace ombrix;

namespace {

testkit::FakeHttp& fake() {
  static testkit::FakeHttp* f = [] {
    auto* s = new testkit::FakeHttp;
    s->on("POST", "/rpc", testkit::FakeResponse{.body = R"({"jsonrpc":"2.0","id":1,"result":"0x10"})"});
    return s;
  }();
  return *f;
}

const std::string kBody = R"({"id":1,"jsonrpc":"2.0","method":"eth_blockNumber","params":[]})";

void BM_PooledClient(benchmark::State& st) {
  static core::HttpClient client;
  std::string url = fake().url() + "/rpc";
  for (auto _ : st) {
    auto r = client.post(url, kBody, {{"Content-Type", "application/json"}});
    if (!r) st.SkipWithError(r.error().message.c_str());
    fake().clear_journal();
  }
}
BENCHMARK(BM_PooledClient)->Threads(1)->Threads(4)->UseRealTime();

void BM_FreshClientPerCall(benchmark::State& st) {
  std::string url = fake().url() + "/rpc";
  for (auto _ : st) {
    core::HttpClient client;
    auto r = client.post(url, kBody, {{"Content-Type", "application/json"}});
    if (!r) st.SkipWithError(r.error().message.c_str());
    fake().clear_journal();
  }
}
BENCHMARK(BM_FreshClientPerCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
