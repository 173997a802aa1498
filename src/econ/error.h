// The economy's one error type: twenty variants with fixed display texts, and the mapping of a
// failed chain call (transport, undecodable answer, node error, contract revert) to one of them.
#pragma once
#include <string>

#include "rhc/rpc.h"

namespace ombrix::econ {

enum class EconErrorKind {
  NeedOmbrix,
  NeedQusd,
  AmountTooSmall,
  PegPaused,
  Other,
  NeedEth,
  NeedUsdg,
  MarketNotOnChain,
  OpenBoard,
  NeedUrl,
  NeedToken,
  NeedPool,
  NeedTickerName,
  AlreadyListed,
  NeedMoreForTop,
  BoardFull,
  VaultNotOnChain,
  HouseBookNotOnChain,
  HouseSwapNotOnChain,
  TxPending,
};

struct EconError {
  EconErrorKind kind = EconErrorKind::Other;
  std::string text;  // Other: the text; TxPending: the hash
  static EconError of(EconErrorKind k) { return EconError{k, {}}; }
  static EconError other(std::string t) { return EconError{EconErrorKind::Other, std::move(t)}; }
  static EconError pending(std::string hash) { return EconError{EconErrorKind::TxPending, std::move(hash)}; }
  bool operator==(const EconError&) const = default;
};

// The display text. NeedEth names the host of the testnet faucet setting ("faucet.46630").
std::string econ_error_text(const EconError& e);

// The revert reason a node error carries: the whole text as bare Error(string) data; else its
// last blank-separated part as that data (the node's `data` member follows the message); else
// the code after "execution reverted: " when that one word is all that follows. Nothing otherwise.
std::optional<std::string> node_revert_reason(std::string_view text);

// The error of a failed chain call: a reason code mapped to its variant, any other reason shown as
// it is; without a reason, "insufficient funds" anywhere means NeedEth, else the call's text.
EconError revert_to_econ_error(const rhc::RpcError& e);
// The same for the reason or text alone (tools, tests).
EconError reason_to_econ_error(const std::string& reason);

}  // namespace ombrix::econ
