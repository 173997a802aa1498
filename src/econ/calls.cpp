/*
 * Turns the node's hex answers into bytes, numbers and addresses, and builds on them the checks
 * that come before spending. Reads leave the chain unchanged, while approvals and market calls go
 * out through econ_send_tx. A payment finds its token, compares the device's balance, then the
 * spender's allowance, and sends an approval if that falls short. Some helpers reduce a failure to
 * none or 0, others return an EconError, so callers must choose by whether they need the cause.
 */
#include "econ/calls.h"

#include "core/text.h"
#include "econ/send.h"
#include "rhc/calls.h"

namespace ombrix::econ {

std::optional<rhc::Bytes> answer_bytes(std::string_view answer) {
  std::string_view t = rhc::strip_0x(answer);
  if (t.empty()) return std::nullopt;
  auto b = rhc::parse_hex_bytes(t);
  if (!b) return std::nullopt;
  return std::move(*b);
}

std::optional<u128> answer_word0(std::string_view answer) {
  auto b = answer_bytes(answer);
  if (!b || b->size() < 32) return std::nullopt;
  return rhc::abi_word_u128(*b, 0);
}

std::expected<std::string, rhc::RpcError> econ_call(const EconCtx& ctx, const rhc::Address& to, const rhc::Bytes& data) {
  return rhc::eth_call(ctx.client, rhc::CallArgs{rhc::hex_0x(ctx.device_signer.address()), rhc::hex_0x(to),
                                                 rhc::hex_0x(data), std::nullopt});
}

namespace {

// After the prefix is stripped, more than two hex digits must remain: "0x" leaves none and "0x00"
// leaves two, so both count as no code, while "0x6080" leaves four and passes.
bool code_present(std::string_view code) { return core::trim_space(rhc::strip_0x(code)).size() > 2; }

}  // namespace

std::optional<rhc::Address> econ_deployed_at(const EconCtx& ctx, std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto a = rhc::parse_address(text);
  if (!a) return std::nullopt;
  auto code = rhc::eth_getCode(ctx.client, rhc::hex_0x(*a));
  if (!code) return a;  // an unreachable endpoint is not "not deployed"
  if (!code_present(*code)) return std::nullopt;
  return a;
}

bool econ_has_code(const rhc::RpcClient& client, const rhc::Address& a) {
  auto code = rhc::eth_getCode(client, rhc::hex_0x(a));
  return code && code_present(*code);
}

// The holder is also the caller of this read. A 0 may mean an empty balance or a failed read, so a
// check that must tell them apart reads the balance itself, as econ_ensure_holding does.
u128 econ_balance_of(const EconCtx& ctx, const rhc::Address& token, const rhc::Address& holder) {
  auto r = rhc::eth_call(ctx.client, rhc::CallArgs{rhc::hex_0x(holder), rhc::hex_0x(token),
                                                   rhc::hex_0x(rhc::calldata_address("balanceOf(address)", holder)),
                                                   std::nullopt});
  if (!r) return 0;
  auto b = answer_bytes(*r);
  if (!b) return 0;
  return rhc::abi_word_u128(*b, 0).value_or(0);
}

std::optional<rhc::Address> econ_qusd_token(const EconCtx& ctx) {
  if (!ctx.cfg.qusd.empty()) {
    // A configured text that does not parse is not an error; the market is asked instead.
    if (auto a = rhc::parse_address(ctx.cfg.qusd)) return a;
  }
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return std::nullopt;
  auto r = econ_call(ctx, *market, rhc::calldata_address("snapshot(address)", ctx.device_signer.address()));
  if (!r) return std::nullopt;
  auto b = answer_bytes(*r);
  // Word 9 fills bytes 288 to 319, so the answer needs ten full words, 320 bytes.
  if (!b || b->size() < 320) return std::nullopt;
  return rhc::abi_word_address(*b, 9);
}

std::optional<bool> econ_answers(const EconCtx& ctx, const rhc::Address& contract, std::string_view signature) {
  auto sel = rhc::abi_selector(signature);
  auto r = econ_call(ctx, contract, rhc::Bytes(sel.begin(), sel.end()));
  // An Rpc error means the node replied and the call failed, which is a real "no". Other error
  // kinds say nothing about the contract, so the result stays unknown.
  if (!r) return r.error().kind == rhc::RpcErrorKind::Rpc ? std::optional(false) : std::nullopt;
  auto b = answer_bytes(*r);
  return b && b->size() >= 32;
}

// Success means econ_send_tx accepted the transaction. The hash is dropped and no receipt is read
// here.
std::expected<void, EconError> econ_approve(EconCtx& ctx, const rhc::Address& token, const rhc::Address& spender,
                                            u128 amount) {
  auto sent = econ_send_tx(ctx, token, rhc::calldata_address_uint("approve(address,uint256)", spender, amount));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

std::expected<void, EconError> econ_ensure_holding(EconCtx& ctx, const rhc::Address& token, const rhc::Address& spender,
                                                   u128 amount, const EconError& shortage) {
  const rhc::Address me = ctx.device_signer.address();
  auto bal = econ_call(ctx, token, rhc::calldata_address("balanceOf(address)", me));
  if (!bal) return std::unexpected(revert_to_econ_error(bal.error()));
  // The balance is tested before the allowance, so a device that cannot pay sends no approval. An
  // unreadable balance counts as a shortage, whereas a failed call returns its own error.
  if (auto held = answer_word0(*bal); !held || *held < amount) return std::unexpected(shortage);
  auto allowed = econ_call(ctx, token, rhc::calldata_address_address("allowance(address,address)", me, spender));
  if (!allowed) return std::unexpected(revert_to_econ_error(allowed.error()));
  // An unreadable allowance counts as 0 and leads to an approval. For an amount of 50, an
  // allowance of 50 sends nothing, while 49 approves 50, which under ERC-20 replaces the old
  // figure rather than adding to it.
  if (answer_word0(*allowed).value_or(0) >= amount) return {};
  return econ_approve(ctx, token, spender, amount);
}

std::expected<void, EconError> econ_ensure_allowance(EconCtx& ctx, const rhc::Address& spender, u128 amount) {
  auto token = econ_qusd_token(ctx);
  if (!token) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  return econ_ensure_holding(ctx, *token, spender, amount, EconError::of(EconErrorKind::NeedQusd));
}

std::expected<rhc::Address, EconError> econ_read_address(const EconCtx& ctx, const rhc::Address& contract,
                                                         std::string_view signature) {
  auto sel = rhc::abi_selector(signature);
  auto r = econ_call(ctx, contract, rhc::Bytes(sel.begin(), sel.end()));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  auto b = answer_bytes(*r);
  if (!b || b->size() < 32) return std::unexpected(EconError::other("cutover address"));
  // The dereference relies on the length test above, which guarantees a complete first word.
  return *rhc::abi_word_address(*b, 0);
}

std::expected<std::string, EconError> econ_market_call(EconCtx& ctx, const std::array<uint8_t, 4>& selector,
                                                       u128 amount) {
  // Zero is refused before the market lookup, so it costs no network call.
  if (amount == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  rhc::Bytes data(selector.begin(), selector.end());
  auto w = rhc::uint_word(amount);
  data.insert(data.end(), w.begin(), w.end());
  return econ_send_tx(ctx, *market, data);
}

std::expected<std::string, EconError> econ_market_swap(EconCtx& ctx, std::string_view signature, u128 amount) {
  return econ_market_call(ctx, rhc::abi_selector(signature), amount);
}

}  // namespace ombrix::econ
