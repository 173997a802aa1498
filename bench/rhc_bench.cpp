// Chain access: signing a typical ERC-20 transfer as an EIP-1559 transaction, and Keccak-256 on
// short and long inputs. bench/rhc_compare.sh runs the same work on ethers / @noble/hashes.
#include <benchmark/benchmark.h>

#include "core/keccak.h"
#include "rhc/abi.h"
#include "rhc/signer.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {

// The same key and request as bench/rhc_compare.mjs.
Eip1559Request erc20_transfer() {
  Eip1559Request r;
  r.chain_id = 4663;
  r.nonce = 42;
  r.max_priority_fee_per_gas = 1'000'000;
  r.max_fee_per_gas = 3'000'000'000ull;
  r.gas_limit = 65'000;
  r.to = parse_address("0x1111111111111111111111111111111111111111");
  r.data = calldata_address_uint("transfer(address,uint256)", *parse_address("0x2222222222222222222222222222222222222222"),
                                 core::u128{1'000'000});
  return r;
}

void BM_Sign1559Erc20Transfer(benchmark::State& state) {
  auto key = parse_hex_bytes("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318").value();
  auto signer = DeviceSigner::from_secret(std::span<const uint8_t, 32>(key.data(), 32)).value();
  core::wipe(key);
  auto req = erc20_transfer();
  for (auto _ : state) benchmark::DoNotOptimize(sign_eip1559(signer, req));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sign1559Erc20Transfer);

void BM_Keccak256(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0xa5);
  for (auto _ : state) benchmark::DoNotOptimize(core::keccak256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Keccak256)->Arg(64)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
