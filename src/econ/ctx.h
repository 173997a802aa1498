// The economy worker's context and its requests: the chain client of the network chosen at start,
// market.json as loaded for the current request, the device key and the last transaction sent.
// Owned by the worker thread "ombrix-econ" alone.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/json.h"
#include "econ/market_cfg.h"
#include "rhc/rpc.h"
#include "rhc/signer.h"

namespace ombrix::econ {

namespace req {
// `reviewed` on a write: the contract the person was shown when they authorized it (checksummed;
// "" when none was set up). When given, the write goes out only to that contract.
using Reviewed = std::optional<std::string>;
struct Snap {};
struct Mint { std::string amt; Reviewed reviewed = std::nullopt; };
struct Redeem { std::string amt; Reviewed reviewed = std::nullopt; };
struct Deploy {};
struct Cutover {};
struct Seed { std::string usdg, ombrix; };
struct OutbidStatus {};
struct OutbidBid { std::string url, title, amt; Reviewed reviewed = std::nullopt; };
struct OutbidDeploy {};
struct QuzListStatus {};
struct QuzListPay { std::string token, pool, symbol, name, amt, meta; Reviewed reviewed = std::nullopt; };
struct QuzListDeploy {};
struct LoopDeploy {};
struct LoopRedeploy {};
struct LoopOp { std::string op, amt, steps; Reviewed reviewed = std::nullopt; };
struct HouseDeploy {};
struct HouseSeed { std::string ombrix, qusd; Reviewed reviewed = std::nullopt; };
struct HouseBootstrap {};
struct HouseSwapDeploy {};
struct HouseSwapRedeploy {};
// `min`: the least output the person reviewed (from the reading of "house-sell-wgo" or
// "house-sell-qusd"), sent as the swap's minimum.
struct HouseSwap { bool sell_o = true; std::string amt, min; Reviewed reviewed = std::nullopt; };
struct Pulse {};
// The reading of a write before its review (econ_read_write); sends nothing.
struct Read { std::string op, amt; };
}  // namespace req

// The 23 operations; the index is also the index into the operation-name table.
using EconRequest =
    std::variant<req::Snap, req::Mint, req::Redeem, req::Deploy, req::Cutover, req::Seed, req::OutbidStatus,
                 req::OutbidBid, req::OutbidDeploy, req::QuzListStatus, req::QuzListPay, req::QuzListDeploy,
                 req::LoopDeploy, req::LoopRedeploy, req::LoopOp, req::HouseDeploy, req::HouseSeed,
                 req::HouseBootstrap, req::HouseSwapDeploy, req::HouseSwapRedeploy, req::HouseSwap, req::Pulse, req::Read>;

// "snap", "mint", "redeem", "deploy", "cutover", "seed", "outbid", ... by index.
const char* econ_op_name(const EconRequest& r);

inline constexpr uint64_t kMainnetChain = 4663;
inline constexpr uint64_t kTestnetChain = 46630;
inline constexpr uint64_t kEconRpcTimeoutSecs = 12;

// Where the device key comes from: the signer, none when no wallet exists, or an error text.
using SignerSource = std::function<std::expected<std::optional<rhc::DeviceSigner>, std::string>()>;

struct EconCtx {
  rhc::RpcClient client;
  MarketCfg cfg;
  MarketCfg cfg_loaded;  // cfg as loaded for this request: a save writes only what differs from it
  std::string last_tx;
  std::string explorer_base;
  rhc::DeviceSigner device_signer;
  uint64_t chain_id = kTestnetChain;
  SignerSource signer_source;
  // The book's generation as probed for a market address (true: the newer book), kept for the
  // context's life.
  std::optional<std::pair<rhc::Address, bool>> book_generation = std::nullopt;
};

// "testnet" or "mainnet", as the status answers name the context's chain.
inline std::string net_of(const EconCtx& ctx) { return ctx.chain_id == kTestnetChain ? "testnet" : "mainnet"; }

// The wallet vault's device key.
SignerSource vault_signer_source();

// Loads market.json, chooses the network by `net` ("mainnet" exactly, else the testnet) and
// takes the key from `keys` (a random stand-by key when there is none). Never fails.
EconCtx econ_context_init(SignerSource keys = vault_signer_source());
// The chain the last context made signs on (the network stays as chosen at start); none before
// any context was made. Any thread.
std::optional<uint64_t> econ_context_chain();

// One request: the key and market.json reloaded, then the operation. The value for the page, or
// the operation name and the error's text.
std::expected<core::json, std::pair<std::string, std::string>> econ_handle(EconCtx& ctx, EconRequest r);

// Replaces a value of cfg and keeps the save's view of what changed.
void econ_reload_cfg(EconCtx& ctx);

}  // namespace ombrix::econ
