/*
 * Turns a wallet error into its short text: Message hands back a copy of the text it carries, the
 * other kinds a fixed string, and a value outside the enum reads as "rpc".
 */
#include "rhc/wallet_error.h"

namespace ombrix::rhc {

std::string wallet_error_text(const WalletError& e) {
  switch (e.kind) {
    case WalletErrorKind::Rpc: return "rpc";
    case WalletErrorKind::Message: return e.message;
    case WalletErrorKind::Sign: return "sign";
    case WalletErrorKind::Io: return "io";
    case WalletErrorKind::NeedKyc: return "verify with Tallyx first";
    case WalletErrorKind::NoSession: return "no session";
    case WalletErrorKind::SessionDenied: return "session denied";
    case WalletErrorKind::SessionExpired: return "session expired";
    case WalletErrorKind::SpendCap: return "spend cap";
  }
  return "rpc";
}

}  // namespace ombrix::rhc
