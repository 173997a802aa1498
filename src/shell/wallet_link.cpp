#include "shell/wallet_link.h"

#include "wallet/net.h"
#include "wallet/session.h"

namespace ombrix::shell {

namespace {
WalletProbes& probes() {
  static WalletProbes p;
  return p;
}
}  // namespace

void set_wallet_probes(WalletProbes p) { probes() = std::move(p); }

WalletProbes device_wallet_probes() {
  return WalletProbes{
      [] { return wallet::wallet_exists(); },
      [] { return wallet::passcode_exists(); },
      [] { return wallet::session_unlocked(); },
      [] { wallet::set_session_unlocked(false); },
      [] {
        wallet::WalletNet n = wallet::load_wallet_market();
        return std::string(n.testnet ? "Robinhood Chain testnet (" : "Robinhood Chain mainnet (") +
               std::to_string(n.chain_id) + ")";
      },
  };
}
void reset_wallet_probes() { probes() = WalletProbes{}; }

bool wallet_exists() { return probes().wallet_exists && probes().wallet_exists(); }
bool passcode_exists() { return probes().passcode_exists && probes().passcode_exists(); }
bool wallet_unlocked() { return probes().unlocked && probes().unlocked(); }
void clear_wallet_unlocked() {
  if (probes().clear_unlocked) probes().clear_unlocked();
}
std::string wallet_network() {
  // The wallet's network view defaults to the testnet until the wallet says otherwise.
  return probes().network ? probes().network() : std::string("Robinhood Chain testnet (46630)");
}

}  // namespace ombrix::shell
