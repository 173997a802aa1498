#include "shell/wallet_link.h"

namespace ombrix::shell {

namespace {
WalletProbes& probes() {
  static WalletProbes p;
  return p;
}
}  // namespace

void set_wallet_probes(WalletProbes p) { probes() = std::move(p); }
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
