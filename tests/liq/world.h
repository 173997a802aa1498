// A chain of about thirty pools on fake mainnet and testnet nodes, with the endpoints and a data
// folder pointed at them.
#pragma once
#include <fmt/format.h>

#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/liq/common.h"

namespace ombrix::liqtest {

inline std::string addr(int n) { return testkit::numbered_address(n); }

struct World {
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  std::unique_ptr<testkit::LiqEndpoints> endpoints;
  std::unique_ptr<testkit::FakeDex> dex;

  // `pairs` v2 pairs of new tokens against WETH and USDG, plus the four built-in WETH/USDG pools.
  explicit World(int pairs = 26, uint64_t head = 100000) {
    endpoints = std::make_unique<testkit::LiqEndpoints>(data.base(), mainnet.url(), testnet.url());
    dex = std::make_unique<testkit::FakeDex>(mainnet, head, 2);
    const std::string weth = core::ascii_lower(rhc::liq::kWeth), usdg = core::ascii_lower(rhc::liq::kUsdg);
    dex->token(weth, "WETH", 18);
    dex->token(usdg, "USDG", 6);
    dex->v3_pool("0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", weth, usdg, 100, 500, 1500000, 3000, 1);
    dex->v2_pair("0x8803c117ccae7b5146297876c2a25df135141c4d", weth, usdg, 100, 300000, 1);
    dex->v3_pool("0x69bfaf19c9f377bb306a89aed9f6b07e2c1a8d9a", weth, usdg, 500, 200, 600000, 3000, 1);
    dex->v3_pool("0xa9188730fe85be88ad499d7d52b099e800fb0334", weth, usdg, 3000, 50, 150000, 3000, 1);
    for (int i = 0; i < pairs; ++i) {
      std::string t = addr(0x1000 + i);
      dex->token(t, fmt::format("TK{}", i), 18);
      // New tokens sort before WETH and USDG (small addresses), so they are token0.
      if (i % 2) dex->v2_pair(addr(0x2000 + i), t, weth, 1000 + i, 1, 1);
      else dex->v2_pair(addr(0x2000 + i), t, usdg, 1000 + i, 500, 1);
    }
    dex->finish();
  }
};

}  // namespace ombrix::liqtest
