// Deployment of the market (book) contract from its built-in init code, recorded in market.json.
#pragma once
#include <expected>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

inline constexpr core::u128 kDeployEthWei = 2'000'000'000'000'000;  // 0.002 ETH

// Below 0.002 ETH: NeedEth; a failed read: the mapped error.
[[nodiscard]] std::expected<void, EconError> econ_deploy_eth_check(const EconCtx& ctx);
// A creation through econ_send_tx; the new contract's address from its receipt ("0x1" status,
// else `reverted_text`; "no contractAddress", "bad ca").
[[nodiscard]] std::expected<rhc::Address, EconError> econ_create(EconCtx& ctx, const rhc::Bytes& code,
                                                   const std::string& reverted_text);
// A creation whose new address (EIP-55) is stored in the configuration text `key` and saved;
// the creation's transaction hash.
[[nodiscard]] std::expected<std::string, EconError> econ_create_into(EconCtx& ctx, const rhc::Bytes& code,
                                                                     const std::string& reverted_text,
                                                                     std::string MarketCfg::*key);
// An address that already holds code is answered as it is and nothing is sent; otherwise the
// market is created with the price word 10^18 and `gen` 5, `market`, `net`, `ombrix` and `qusd`
// are saved. The full status either way.
[[nodiscard]] std::expected<core::json, EconError> econ_market_deploy(EconCtx& ctx);

}  // namespace ombrix::econ
