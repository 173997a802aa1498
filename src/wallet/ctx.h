// The wallet worker's working record: the network view with its RPC client, the device key, and
// the last transaction this worker sent. Owned by the worker thread alone.
#pragma once
#include <cstdint>
#include <string>

#include "rhc/liq/common.h"
#include "rhc/rpc.h"
#include "wallet/net.h"
#include "wallet/signer.h"

namespace ombrix::wallet {

// The mainnet WETH contract (fixed, not read from market.json).
inline constexpr std::string_view kWethAddress = rhc::liq::kWeth;
inline constexpr uint64_t kWalletRpcTimeoutSecs = 12;

struct WalletCtx {
  explicit WalletCtx(DeviceSigner s) : signer(std::move(s)) {}
  rhc::RpcClient client;
  std::string explorer, rpc, usdg, qusd, ombrix, loop, faucet;
  uint64_t chain_id = kTestnetChainId;
  bool testnet = true;
  std::string tx;            // last transaction sent by this worker, "" until one is
  uint64_t tx_chain_id = 0;  // its chain
  DeviceSigner signer;       // the device key, or a stand-by key that is never saved
};

// A context for the current market.json with the device key, or a random stand-by key when no
// wallet can be loaded.
WalletCtx new_wallet_ctx();
// Replaces the network part of ctx from a fresh market.json (tx, tx_chain_id, signer stay).
void refresh_wallet_net(WalletCtx& ctx);
// Replaces ctx.signer by the device key when it loads; leaves it alone otherwise.
void refresh_signer(WalletCtx& ctx);

}  // namespace ombrix::wallet
