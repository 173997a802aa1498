/*
 * Answers the shell's questions about the wallet by forwarding them to a replaceable set of
 * callables held in one process-wide object. The readers test a callable before calling it, so an
 * unset one gives a fixed answer: false, the testnet id or an empty string. Nothing here locks the
 * object, so installing a set has to come before other threads read it.
 */
#include "shell/wallet_link.h"

#include "econ/market_cfg.h"
#include "econ/reading.h"
#include "wallet/net.h"
#include "wallet/session.h"

namespace ombrix::shell {

namespace {
// Built on first use, so it is ready even for a caller that runs during static initialisation.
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
      [] { return wallet::load_wallet_market().chain_id; },
      [](std::string_view op) {
        return econ::econ_write_contract_text(econ::market_cfg_load(), op);
      },
      [] {
        // No chain yet gives an empty string, the same answer as an unset probe.
        auto c = econ::econ_context_chain();
        return c ? econ::econ_network_text(*c) : std::string();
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
uint64_t wallet_chain_id() {
  // The wallet's network view defaults to the testnet until the wallet says otherwise.
  return probes().network ? probes().network() : wallet::kTestnetChainId;
}
std::string network_name(uint64_t chain_id) { return econ::econ_network_text(chain_id); }
std::string wallet_network() { return network_name(wallet_chain_id()); }
std::string econ_write_contract_text(std::string_view op) {
  return probes().econ_contract ? probes().econ_contract(op) : std::string();
}
std::string econ_network_text() { return probes().econ_network ? probes().econ_network() : std::string(); }

}  // namespace ombrix::shell
