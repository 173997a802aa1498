// The wallet's error as the chain layer produces it: bad hex from an endpoint (`Rpc`), send refusals
// and the journal recovery text (`Message`), a failed signature (`Sign`) and journal file failures
// (`Io`). The wallet module uses this same type for its own variants.
#pragma once
#include <string>

namespace ombrix::rhc {

enum class WalletErrorKind { Rpc, Message, Sign, Io, NeedKyc, NoSession, SessionDenied, SessionExpired, SpendCap };

struct WalletError {
  WalletErrorKind kind = WalletErrorKind::Rpc;
  std::string message;  // only for Message

  static WalletError of(WalletErrorKind k) { return WalletError{k, {}}; }
  static WalletError text(std::string m) { return WalletError{WalletErrorKind::Message, std::move(m)}; }
  bool operator==(const WalletError&) const = default;
};

// "rpc", the carried text for Message, "sign", "io", "verify with Tallyx first", "no session",
// "session denied", "session expired", "spend cap".
std::string wallet_error_text(const WalletError& e);

}  // namespace ombrix::rhc
