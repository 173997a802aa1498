// The wallet's requests: every wallet, login and passcode page command becomes a WalletRequest,
// run by wallet_dispatch on one context. The shell's wallet worker (shell/workers.h) runs them
// strictly one at a time, in arrival order, and turns each answer into a page script.
#pragma once
#include <string>
#include <variant>

#include "core/json.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

namespace req {
struct Refresh {};
// `resolved`: for a name, the address the person reviewed (the send goes there or nowhere).
// `chain_id`: the network the review named; the send is signed on it or refused (kNetworkChanged).
struct Send {
  std::string asset, to, amt, resolved;
  uint64_t chain_id = 0;
};
// `code`: the passcode, needed to replace a wallet while the session is locked (keys.h).
struct Import { std::string secret, code; };
struct LoginStatus {};
struct LoginContinue {};
struct LoginCreate { std::string code; };
struct LoginRestore { std::string secret, code; };
struct Logout {};
struct Lock {};
struct PasscodeSubmit { std::string code; };
struct PasscodeSet { std::string a, b; };
struct SetNet { std::string net; };
struct RevealSeed {};
struct ExportKey {};
// With an amount: the answer also holds the send's review ("amount", "recipient") or its error.
struct Resolve { std::string to, asset, amt; };
struct Exec {
  std::string route_id, to, data, value;
  uint64_t chain_id = 0, gas = 0;
};
}  // namespace req

using WalletRequest = std::variant<req::Refresh, req::Send, req::Import, req::LoginStatus, req::LoginContinue,
                                   req::LoginCreate, req::LoginRestore, req::Logout, req::Lock, req::PasscodeSubmit,
                                   req::PasscodeSet, req::SetNet, req::RevealSeed, req::ExportKey, req::Resolve,
                                   req::Exec>;

// Runs one request: reloads the network view, applies the guards, runs the operation.
[[nodiscard]] std::expected<core::json, WalletError> wallet_dispatch(WalletCtx& ctx, const WalletRequest& request);

}  // namespace ombrix::wallet
