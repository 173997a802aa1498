#include "wallet/ctx.h"

namespace ombrix::wallet {

namespace {

void apply_net(WalletCtx& ctx, WalletNet n) {
  ctx.client = rhc::rpc_client_new(n.rpc, kWalletRpcTimeoutSecs);
  ctx.explorer = std::move(n.explorer);
  ctx.rpc = std::move(n.rpc);
  ctx.usdg = std::move(n.usdg);
  ctx.qusd = std::move(n.qusd);
  ctx.ombrix = std::move(n.ombrix);
  ctx.loop = std::move(n.loop);
  ctx.faucet = std::move(n.faucet);
  ctx.chain_id = n.chain_id;
  ctx.testnet = n.testnet;
}

}  // namespace

WalletCtx new_wallet_ctx() {
  auto loaded = load_device_signer();
  WalletCtx ctx(loaded && *loaded ? **loaded : rhc::random_signer());
  apply_net(ctx, load_wallet_market());
  return ctx;
}

void refresh_wallet_net(WalletCtx& ctx) { apply_net(ctx, load_wallet_market()); }

void refresh_signer(WalletCtx& ctx) {
  if (auto s = load_device_signer(); s && *s) ctx.signer = **s;
}

}  // namespace ombrix::wallet
