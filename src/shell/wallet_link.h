// What the shell reads of the wallet: whether a wallet and a passcode exist, the process-wide
// session flag, and the name of the network a send goes to. The wallet subsystem installs its own
// probes at start-up; until it is in the build there is no wallet, no passcode, and the session
// stays locked. Start-up installs the device wallet's probes; tests install fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ombrix::shell {

struct WalletProbes {
  std::function<bool()> wallet_exists;
  std::function<bool()> passcode_exists;
  std::function<bool()> unlocked;         // the session flag; any thread
  std::function<void()> clear_unlocked;   // the shell's lock paths clear it before asking to lock
  // The chain id of the wallet's network as market.json names it now (4663 or 46630): read once for
  // a send's question and bound into the send, which the wallet signs on that chain or not at all.
  std::function<uint64_t()> network;
  // The contract an economy write goes to (op "mint", "redeem", "bid", "listing", "house-seed"),
  // checksummed, as the economy's configuration names it; empty when none is set up.
  std::function<std::string(std::string_view op)> econ_contract;
  // The network the economy worker signs on (chosen when it started), e.g. "Robinhood Chain testnet
  // (46630)"; empty before it has started.
  std::function<std::string()> econ_network;
};

// Installs the probes (an unset member keeps the "no wallet" answer).
void set_wallet_probes(WalletProbes probes);
// The device wallet's own: its files, its session flag, the network of market.json.
WalletProbes device_wallet_probes();
void reset_wallet_probes();

bool wallet_exists();
bool passcode_exists();
bool wallet_unlocked();
void clear_wallet_unlocked();
// The network probe's chain (the testnet until the wallet says otherwise) and its name, e.g.
// "Robinhood Chain testnet (46630)".
uint64_t wallet_chain_id();
std::string wallet_network();
std::string network_name(uint64_t chain_id);
// The econ_contract probe's answer (empty when the probe is unset).
std::string econ_write_contract_text(std::string_view op);
// The econ_network probe's answer (empty when the probe is unset).
std::string econ_network_text();

}  // namespace ombrix::shell
