/*
 * Sets up the economy worker's context and runs requests against it. The network, its client and
 * the explorer base are fixed at start, while the key and market configuration are refreshed for
 * each request before econ_execute runs.
 */
#include "econ/ctx.h"

#include <array>
#include <atomic>

#include "core/endpoints.h"
#include "econ/exec.h"
#include "wallet/signer.h"

namespace ombrix::econ {

const char* econ_op_name(const EconRequest& r) {
  // Entries must follow the order of the variant's alternatives: HouseSwap has index 20 and so
  // yields "house". The assertion below checks the count but cannot notice two swapped names.
  static constexpr std::array<const char*, 23> kNames = {
      "snap",    "mint",   "redeem", "deploy", "cutover", "seed",  "outbid", "outbid", "deploy", "quzlist", "quzlist",
      "deploy",  "loop",   "loop",   "loop",   "house",   "house", "house",  "pulse",  "pulse",  "house",   "pulse", "read"};
  static_assert(std::variant_size_v<EconRequest> == kNames.size());
  return kNames[r.index()];
}

SignerSource vault_signer_source() {
  return [] { return wallet::load_device_signer(); };
}

void econ_reload_cfg(EconCtx& ctx) {
  ctx.cfg = market_cfg_load();
  ctx.cfg_loaded = ctx.cfg;
}

namespace {
// Zero stands for "no context made yet". It is atomic because econ_context_chain may be called
// from any thread.
std::atomic<uint64_t> g_context_chain{0};
}  // namespace

std::optional<uint64_t> econ_context_chain() {
  const uint64_t c = g_context_chain.load();
  return c ? std::optional<uint64_t>(c) : std::nullopt;
}

EconCtx econ_context_init(SignerSource keys) {
  MarketCfg cfg = market_cfg_load();
  const bool mainnet = cfg.net == "mainnet";
  const uint64_t chain = mainnet ? kMainnetChain : kTestnetChain;
  std::optional<rhc::DeviceSigner> signer;
  if (keys) {
    // A source that fails and one that finds no wallet are treated alike: both leave signer empty,
    // and a random key stands in.
    if (auto k = keys(); k && *k) signer = std::move(**k);
  }
  EconCtx ctx{rhc::rpc_client_new(core::endpoint("rpc." + std::to_string(chain)), kEconRpcTimeoutSecs),
              cfg,
              cfg,
              "",
              core::endpoint("explorer." + std::to_string(chain)),
              signer ? std::move(*signer) : rhc::random_signer(),
              chain,
              std::move(keys),
              std::nullopt};
  while (!ctx.explorer_base.empty() && ctx.explorer_base.back() == '/') ctx.explorer_base.pop_back();
  g_context_chain.store(chain);
  return ctx;
}

std::expected<core::json, std::pair<std::string, std::string>> econ_handle(EconCtx& ctx, EconRequest r) {
  if (ctx.signer_source) {
    // If the source yields no key, the previous signer stays in place, which may be the random one
    // from start.
    if (auto k = ctx.signer_source(); k && *k) ctx.device_signer = std::move(**k);
  }
  econ_reload_cfg(ctx);
  // The name is taken first because r is moved into econ_execute, and the error path still needs
  // it.
  std::string name = econ_op_name(r);
  auto v = econ_execute(ctx, std::move(r));
  if (!v) return std::unexpected(std::make_pair(std::move(name), econ_error_text(v.error())));
  return std::move(*v);
}

}  // namespace ombrix::econ
