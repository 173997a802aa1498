/*
 * Creates contracts from init code and records their addresses in the configuration. econ_create
 * sends the code, waits for the receipt and extracts the address; econ_create_into and
 * econ_market_deploy build on it and save the result. The balance check is separate, so callers
 * run it before they create anything.
 */
#include "econ/deploy.h"

#include "econ/calls.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/status.h"
#include "rhc/calls.h"

namespace ombrix::econ {

std::expected<void, EconError> econ_deploy_eth_check(const EconCtx& ctx) {
  auto bal = rhc::eth_getBalance(ctx.client, rhc::hex_0x(ctx.device_signer.address()));
  if (!bal) return std::unexpected(revert_to_econ_error(bal.error()));
  // A balance exactly equal to kDeployEthWei is enough.
  if (*bal < kDeployEthWei) return std::unexpected(EconError::of(EconErrorKind::NeedEth));
  return {};
}

std::expected<rhc::Address, EconError> econ_create(EconCtx& ctx, const rhc::Bytes& code,
                                                   const std::string& reverted_text) {
  // A transaction with no recipient is how Ethereum creates a contract, hence the nullopt.
  auto hash = econ_send_tx(ctx, std::nullopt, code);
  if (!hash) return std::unexpected(hash.error());
  auto receipt = econ_wait_receipt(ctx, *hash);
  if (!receipt) return std::unexpected(receipt.error());
  auto st = receipt->find("status");
  // A receipt with a missing or non-string status is handled as a revert; "0x1" is the sole value
  // accepted.
  if (st == receipt->end() || !st->is_string() || st->get<std::string>() != "0x1")
    return std::unexpected(EconError::other(reverted_text));
  auto ca = receipt->find("contractAddress");
  if (ca == receipt->end() || !ca->is_string()) return std::unexpected(EconError::other("no contractAddress"));
  auto a = rhc::parse_address(ca->get<std::string>());
  if (!a) return std::unexpected(EconError::other("bad ca"));
  return *a;
}

// The member pointer picks which address field receives the contract, so one routine serves
// several kinds of deployment. It returns ctx.last_tx, not the new address.
std::expected<std::string, EconError> econ_create_into(EconCtx& ctx, const rhc::Bytes& code,
                                                       const std::string& reverted_text, std::string MarketCfg::*key) {
  auto made = econ_create(ctx, code, reverted_text);
  if (!made) return std::unexpected(made.error());
  ctx.cfg.*key = rhc::checksum_address(*made);
  market_cfg_save(ctx.cfg, ctx.cfg_loaded);
  ctx.cfg_loaded = ctx.cfg;
  return ctx.last_tx;
}

std::expected<core::json, EconError> econ_market_deploy(EconCtx& ctx) {
  // An address whose code could not be read also counts as deployed, so a node failure does not
  // cause a second market.
  if (econ_deployed_at(ctx, ctx.cfg.market)) return econ_status_with_treasury(ctx);
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  const core::u128 one = static_cast<core::u128>(1'000'000'000'000'000'000ULL);
  auto code = init_code_with(market_init_hex(), {rhc::uint_word(one)}, "bytecode");
  if (!code) return std::unexpected(code.error());
  auto market = econ_create(ctx, *code, "deploy reverted");
  if (!market) return std::unexpected(market.error());
  ctx.cfg.gen = 5;
  ctx.cfg.market = rhc::checksum_address(*market);
  // The network name comes from the chain this context signs on, so the saved address and network
  // agree even if the loaded text said otherwise.
  ctx.cfg.net = ctx.chain_id == kTestnetChain ? "testnet" : "mainnet";
  // The market already exists at this point, so a failed snapshot is not an error: its address is
  // still saved and the token fields keep their values.
  if (auto r = econ_call(ctx, *market, rhc::calldata_address("snapshot(address)", ctx.device_signer.address()))) {
    if (auto b = rhc::parse_hex_bytes(rhc::strip_0x(*r))) {
      // Word 8 ends at byte 288 and word 9 at byte 320. Testing them separately lets a nine-word
      // answer still supply the first token.
      if (b->size() >= 288) ctx.cfg.ombrix = rhc::checksum_address(*rhc::abi_word_address(*b, 8));
      if (b->size() >= 320) ctx.cfg.qusd = rhc::checksum_address(*rhc::abi_word_address(*b, 9));
    }
  }
  market_cfg_save(ctx.cfg, ctx.cfg_loaded);
  ctx.cfg_loaded = ctx.cfg;
  return econ_status_with_treasury(ctx);
}

}  // namespace ombrix::econ
