// Hashing executables and building the update status: file_sha256 over the real program (bytes
// per second) and patch_status with a channel holding one signed build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "core/endpoints.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "install/channel.h"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

fs::path program() { return testkit::build_dir() / "ombrix"; }

void BM_FileSha256RealExecutable(benchmark::State& state) {
  const auto size = fs::file_size(program());
  for (auto _ : state) benchmark::DoNotOptimize(install::file_sha256(program()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FileSha256RealExecutable)->Unit(benchmark::kMillisecond);

// The status as the settings page asks for it: the running build hashed once, then every source
// searched and the one channel build hashed and its signature checked on each call.
void BM_PatchStatus(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::TempDir dir;
  const std::string key = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
  testkit::ClosedEndpoints release(dir.path(), {{"update.public_key", *install::public_key_of(key)}});
  const fs::path chan = data.data() / "channel";
  fs::create_directories(chan);
  {
    std::ofstream f(chan / "ombrix", std::ios::binary);
    f << std::string(static_cast<size_t>(state.range(0)), 'b');
  }
  install::Manifest m{"ombrix", std::string(install::kVersion), "1", "", *install::file_sha256(chan / "ombrix"),
                    fs::file_size(chan / "ombrix"), std::string(install::kTarget), "ombrix", ""};
  m.sig = *install::sign_manifest(m, key);
  (void)install::write_manifest(chan, m);
  (void)install::patch_status();  // the running build's hash is taken once per process
  for (auto _ : state) benchmark::DoNotOptimize(install::patch_status());
}
BENCHMARK(BM_PatchStatus)->Arg(1 << 20)->Arg(120 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
