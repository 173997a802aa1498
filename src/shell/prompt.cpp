#include "shell/prompt.h"


#include <vector>
#include "core/digest.h"
#include "shell/wallet_link.h"

namespace ombrix::shell {

namespace {

std::string fill(std::string_view tmpl, std::initializer_list<std::string> fields) {
  std::string out;
  auto f = fields.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && f != fields.end()) {
      out += *f++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

// The first ten bytes of the call data when they end on a character boundary, else all of it.
std::string call_selector(const std::string& data) {
  if (data.size() > 10 && (static_cast<unsigned char>(data[10]) & 0xC0) != 0x80) return data.substr(0, 10);
  return data;
}

}  // namespace

std::optional<std::string> confirm_prompt(const UserEvent& e, std::string_view network) {
  using namespace ev;
  auto F = [](const std::string& s) { return prompt_field(s); };
  if (auto* c = e.as<EconMint>()) return fill("Burn {} OMBRIX to mint QUSD?", {F(c->amt)});
  if (auto* c = e.as<EconRedeem>()) return fill("Burn {} QUSD to mint OMBRIX?", {F(c->amt)});
  if (e.is<EconDeploy>() || e.is<OutbidDeploy>() || e.is<QuzListDeploy>() || e.is<EconLoopDeploy>() ||
      e.is<EconHouseDeploy>())
    return std::string("Deploy a contract using this device wallet and pay network gas?");
  if (e.is<EconSeed>() || e.is<EconHouseBootstrap>())
    return std::string("Authorize liquidity bootstrap using this device wallet?");
  if (auto* c = e.as<OutbidBid>()) return fill("Pay {} QUSD to rank {}?", {F(c->amt), F(c->url)});
  if (auto* c = e.as<QuzListPay>()) return fill("Pay {} QUSD to list {}?", {F(c->amt), F(c->token)});
  if (auto* c = e.as<EconLoop>())
    return fill("Authorize Corvex vault operation: {}\nAmount: {}\nSteps: {}", {F(c->op), F(c->amt), F(c->steps)});
  if (auto* c = e.as<EconHouseSeed>())
    return fill("Deposit {} OMBRIX and {} QUSD into House liquidity?", {F(c->ombrix), F(c->qusd)});
  if (auto* c = e.as<EconSwap>())
    return fill("Swap {} {} through House?", {F(c->amt), c->sell_o ? "OMBRIX" : "QUSD"});
  if (auto* c = e.as<WalletSend>()) {
    std::string net = network.empty() ? std::string() : "\nNetwork: " + prompt_field(network);
    return fill("Send {} {} to {}?{}\nThis authorizes a transaction from your device wallet.",
                {F(c->amt), F(c->asset), F(c->to), net});
  }
  if (auto* c = e.as<WalletExec>())
    return fill("Sign a contract transaction?\nChain: {}\nTo: {}\nNative value (wei, hex): {}\nCall selector: {}\nCall SHA-256: {}",
                {std::to_string(c->chain_id), F(c->to), F(c->value), F(call_selector(c->data)), core::sha256_hex(c->data)});
  if (e.is<WalletImport>() || e.is<LoginRestore>())
    return std::string(
        "Replace this device wallet with the imported wallet? Save your existing recovery material first.");
  if (e.is<WalletRevealSeed>())
    return std::string(
        "Reveal the wallet recovery phrase in the wallet page? Anyone with these words can spend your funds.");
  if (e.is<WalletExportKey>())
    return std::string(
        "Export the wallet private key into the wallet page? Anyone with this key can spend your funds.");
  if (e.is<LoginContinue>())
    return std::string(
        "Unlock this device wallet for this browser session? Transactions and secret exports still require "
        "authorization.");
  if (e.is<LoginCreate>()) {
    // The first wallet replaces nothing: the warning about a wallet that is not there would only
    // confuse; what matters then is the phrase the next page shows once.
    if (!wallet_exists())
      return std::string(
          "Create a new wallet on this device? Its 12-word recovery phrase is shown once: write the words down "
          "and keep them offline.");
    return std::string(
        "Create a new wallet on this device? Save your existing wallet recovery material before replacing it.");
  }
  if (auto* c = e.as<QoxmailSend>())
    return fill("Send encrypted mail to {} and sign a postage voucher in {}?", {F(c->to), F(c->asset)});
  if (auto* c = e.as<QoxmailHood>())
    return fill("Register {} with this device wallet and pay network gas?", {F(c->name)});
  return std::nullopt;
}

}  // namespace ombrix::shell
