// The wallet worker: every wallet, login and passcode page command becomes a WalletRequest that
// the worker thread "ombrix-wallet" runs strictly one at a time, in arrival order. The shell owns
// the channel's sending side and turns each WalletReply into a page script.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/json.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

// The requesting page (its address and 36-character document token); only passed through.
struct PageRef {
  std::string address;
  std::string token;
};

namespace req {
struct Refresh {};
struct Send { std::string asset, to, amt; };
struct Import { std::string secret; };
struct LoginStatus {};
struct LoginContinue {};
struct LoginCreate {};
struct LoginRestore { std::string secret; };
struct Logout {};
struct Lock {};
struct PasscodeSubmit { std::string code; };
struct PasscodeSet { std::string a, b; };
struct SetNet { std::string net; };
struct RevealSeed {};
struct ExportKey {};
struct Resolve { std::string to; };
struct Exec {
  std::string route_id, to, data, value;
  uint64_t chain_id = 0, gas = 0;
};
}  // namespace req

using WalletRequest = std::variant<req::Refresh, req::Send, req::Import, req::LoginStatus, req::LoginContinue,
                                   req::LoginCreate, req::LoginRestore, req::Logout, req::Lock, req::PasscodeSubmit,
                                   req::PasscodeSet, req::SetNet, req::RevealSeed, req::ExportKey, req::Resolve,
                                   req::Exec>;

struct WalletJob {
  std::optional<PageRef> page;  // none for the shell's own requests (the auto-lock)
  WalletRequest request;
};

// What the worker posts: a JSON state for `window.__setWallet`, or an error text for
// `window.__walletErr`, addressed to the page that asked (none for the first snapshot).
struct WalletReply {
  std::optional<PageRef> page;
  bool ok = true;
  core::json state;
  std::string error;
};

// Runs one request: reloads the network view, applies the guards, runs the operation.
std::expected<core::json, WalletError> wallet_dispatch(WalletCtx& ctx, const WalletRequest& request);

// The worker's body: builds the context, posts the first snapshot (no page), then serves jobs
// until the channel is closed and drained.
void wallet_worker_loop(core::Channel<WalletJob>& jobs, const std::function<void(WalletReply)>& post);

// Route execution comes with the routing module; until it is wired, "wallet-exec" answers with
// its "route authorization unavailable" text.
using ExecRoute = std::function<std::expected<core::json, WalletError>(WalletCtx&, const req::Exec&)>;
void set_route_executor(ExecRoute exec);

}  // namespace ombrix::wallet
