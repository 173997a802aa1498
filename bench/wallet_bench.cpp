// The wallet's two costly local steps: opening the vault (read, unseal, parse, key check) and
// checking a passcode (120,000 HMAC-SHA256). Run with --benchmark_repetitions to get medians.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kit/temp_dir.h"
#include "seal/seal.h"
#include "wallet/passcode.h"
#include "wallet/vault.h"

using namespace ombrix;

// Arg 0: the key-file backend; arg 1: the Secret Service (run inside a D-Bus session with a
// keyring, e.g. through tests/seal/keyring_session.sh; skipped without one).
static void BM_VaultOpen(benchmark::State& state) {
  testkit::TempDataDir dir;
  bool keyring = state.range(0) == 1;
  if (keyring && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    state.SkipWithError("no session bus");
    return;
  }
  seal::force_backend(keyring ? seal::Backend::SecretService : seal::Backend::KeyFile);
  wallet::VaultRecord r;
  for (int i = 0; i < 32; ++i) r.key.b[i] = static_cast<uint8_t>(i + 1);
  r.set_seed("legal winner thank year wave sausage worth useful legal winner thank yellow");
  if (!wallet::save_vault_record(r)) {
    state.SkipWithError("vault could not be written");
    return;
  }
  for (auto _ : state) {
    auto got = wallet::load_vault_record();
    benchmark::DoNotOptimize(got);
  }
  seal::force_backend(seal::Backend::Auto);
}
BENCHMARK(BM_VaultOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void BM_PasscodeCheck(benchmark::State& state) {
  wallet::PasscodeRecord r;
  r.salt.assign(16, 0x5a);
  auto h = wallet::passcode_hash(r.salt, "1234", wallet::kPasscodeIters);
  r.hash.assign(h.begin(), h.end());
  for (auto _ : state) {
    bool ok = wallet::passcode_matches(r, "1234");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PasscodeCheck)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
