// The worst case of one transaction view against a node that accepts the request and never
// answers: the explorer's client gives up after its request timeout, and the view ends with "tx
// not found". A program of its own, since the explorer's RPC client is made once per process.
#include <benchmark/benchmark.h>

#include <chrono>

#include "kit/fake_rpc.h"
#include "kit/fresh.h"
#include "kit/temp_dir.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/tx.h"

using namespace ombrix;

namespace {

void BM_TxViewSilentNode(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  testkit::ScanEndpoints ends{data.base(), node.url(), "http://127.0.0.1:1"};
  testkit::start_fresh({"liq"});
  node.raw(testkit::FakeResponse{.body = "{}", .head_delay = std::chrono::minutes(5)});
  std::string error;
  for (auto _ : state) {
    auto v = rhc::scan::tx_view("0x" + std::string(64, 'a'));
    error = v ? "answered" : v.error();
  }
  state.SetLabel(error);
  node.http().stop();
}
BENCHMARK(BM_TxViewSilentNode)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
