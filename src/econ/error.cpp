/*
 * Turns a failed chain call into an EconError and an EconError into the words shown to the user.
 * revert_to_econ_error is the entry for a call's failure: it takes the text of the RPC error, lets
 * node_revert_reason search it for a contract's reason code, and passes a found code to
 * reason_to_econ_error. Without a code it falls back to a text search and then to a general
 * sentence. econ_error_text is the separate last step and depends only on the error's kind, its
 * text and the faucet setting.
 */
#include "econ/error.h"

#include <array>
#include <utility>

#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/abi.h"
#include "rhc/address.h"

namespace ombrix::econ {

namespace {

std::string faucet_host() {
  std::string url = core::endpoint("faucet.46630");
  auto at = url.find("://");
  std::string rest = at == std::string::npos ? url : url.substr(at + 3);
  auto end = rest.find_first_of("/?#");
  return end == std::string::npos ? rest : rest.substr(0, end);
}

}  // namespace

std::string econ_error_text(const EconError& e) {
  using enum EconErrorKind;
  switch (e.kind) {
    case NeedOmbrix: return "need more $OMBRIX";
    case NeedQusd: return "need more $QUSD";
    case AmountTooSmall: return "amount too small";
    case PegPaused: return "peg paused \u2014 book too thin";
    case Other: return e.text;
    case NeedEth: return "need ETH for gas \u2014 " + faucet_host();
    case NeedUsdg: return "need USDG";
    case MarketNotOnChain: return "market is not on chain yet";
    case OpenBoard: return "open the board";
    case NeedUrl: return "need a URL or @handle";
    case NeedToken: return "need a token address";
    case NeedPool: return "need a pool address";
    case NeedTickerName: return "need a ticker and a name";
    case AlreadyListed: return "already listed";
    case NeedMoreForTop: return "need more $QUSD to take #1";
    case BoardFull: return "board is full";
    case VaultNotOnChain: return "vault is not on chain yet";
    case HouseBookNotOnChain: return "house book is not on chain yet";
    case HouseSwapNotOnChain: return "house swap is not on chain yet";
    case TxPending: return "tx pending " + e.text;
  }
  // The switch names every kind, so this is reached only by a value outside the enumeration.
  return e.text;
}

std::optional<std::string> node_revert_reason(std::string_view text) {
  // The order goes from strictest to loosest: encoded data is tried before the plain word after
  // the prefix, since the data carries the exact reason.
  if (auto r = rhc::revert_reason(text)) return r;
  std::string_view t = core::trim_space(text);
  if (auto sp = t.find_last_of(" \t\n\r"); sp != std::string_view::npos) {
    if (auto r = rhc::revert_reason(t.substr(sp + 1))) return r;
  }
  constexpr std::string_view kPrefix = "execution reverted: ";
  // A reason code alone after the prefix ("execution reverted: TINY"). A longer text is the node's
  // own description (a panic, a custom error) and is shown whole.
  if (t.starts_with(kPrefix)) {
    std::string_view code = t.substr(kPrefix.size());
    if (!code.empty() && code.find_first_of(" \t\n\r") == std::string_view::npos) return std::string(code);
  }
  return std::nullopt;
}

EconError reason_to_econ_error(const std::string& reason) {
  using enum EconErrorKind;
  // The array length is fixed at 20. A row removed without lowering it would leave an empty code
  // at the end, which an empty reason would match.
  static const std::array<std::pair<std::string_view, EconError>, 20> kTable = {{
      {"TOP", EconError::of(NeedMoreForTop)},
      {"URL", EconError::of(NeedUrl)},
      {"SYM", EconError::of(NeedTickerName)},
      {"LTV", EconError::other("over 85% LTV")},
      {"LIQ", EconError::other("not liquidatable")},
      {"QUSD", EconError::of(NeedQusd)},
      {"TINY", EconError::of(AmountTooSmall)},
      {"THIN", EconError::of(PegPaused)},
      {"USDG", EconError::of(NeedUsdg)},
      {"POOL", EconError::of(NeedPool)},
      {"NAME", EconError::of(NeedTickerName)},
      {"META", EconError::of(NeedTickerName)},
      {"FULL", EconError::of(BoardFull)},
      {"CASH", EconError::other("vault cash too thin \u2014 unwind or wait")},
      {"DEBT", EconError::other("no debt")},
      {"STEP", EconError::other("steps 1\u201316")},
      {"OWNER", EconError::of(AlreadyListed)},
      {"TITLE", EconError::of(NeedUrl)},
      {"TOKEN", EconError::of(NeedToken)},
      {"OMBRIX", EconError::of(NeedOmbrix)},
  }};
  // The match is exact and case-sensitive, so "TINY" gives AmountTooSmall while "tiny" is shown as
  // it is.
  for (const auto& [code, err] : kTable)
    if (reason == code) return err;
  return EconError::other(reason);
}

EconError revert_to_econ_error(const rhc::RpcError& e) {
  std::string text = rhc::rpc_error_text(e);
  // Only an error reported by the node can hold a revert reason; other kinds go straight to the
  // funds test, which applies to every kind.
  if (e.kind == rhc::RpcErrorKind::Rpc) {
    if (auto reason = node_revert_reason(text)) return reason_to_econ_error(*reason);
  }
  if (text.find("insufficient funds") != std::string::npos) return EconError::of(EconErrorKind::NeedEth);
  return EconError::other(rhc::rpc_error_sentence(e));
}

}  // namespace ombrix::econ
