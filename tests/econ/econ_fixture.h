// A private data folder, the chain endpoint pointed at a test node, the wallet session unlocked,
// and an economy context signing with a fixed key.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "core/endpoints.h"
#include "econ/book.h"
#include "econ/ctx.h"
#include "kit/temp_dir.h"
#include "rhc/send.h"
#include "wallet/wallet_fixture.h"

namespace ombrix::testkit {

inline rhc::DeviceSigner signer_of_hex(const std::string& hex) {
  auto bytes = rhc::parse_hex_bytes(hex);
  std::array<uint8_t, 32> k{};
  std::copy(bytes->begin(), bytes->end(), k.begin());
  return *rhc::DeviceSigner::from_secret(k);
}

class EconDir : public WalletDir {
 protected:
  void point_at(const std::string& rpc_url, std::map<std::string, std::string> more = {}) {
    more["rpc.46630"] = rpc_url;
    more["rpc.4663"] = rpc_url;
    more["faucet.46630"] = "https://faucet.test/drip";
    over.emplace(data.base(), more);
  }
  econ::EconCtx make_ctx(const std::string& key_hex) {
    rhc::set_wallet_unlocked(true);
    auto key = key_hex;
    return econ::econ_context_init([key]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> {
      return std::optional<rhc::DeviceSigner>(signer_of_hex(key));
    });
  }
  void TearDown() override {
    rhc::set_wallet_unlocked(false);
    over.reset();
    WalletDir::TearDown();
  }
  std::optional<EndpointOverrides> over;
};

}  // namespace ombrix::testkit
