#include "shell/prompt.h"

#include <vector>

#include "core/digest.h"
#include "core/text.h"
#include "core/u128.h"
#include "econ/amount.h"
#include "econ/reading.h"
#include "rhc/address.h"
#include "shell/wallet_link.h"
#include "wallet/amount.h"
#include "wallet/send.h"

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

// An economy amount as the economy worker reads it (18 decimals), in whole units.
std::optional<std::string> econ_units(const std::string& text) {
  auto v = econ::econ_parse_amount(text);
  if (!v) return std::nullopt;
  return econ::econ_units_text(*v);
}

// The line naming the contract an economy write goes to: the one bound to the command, which is
// the one it will be sent to (see bind_reviewed_contract), never a second reading of the file.
std::string contract_line(const ev::ReviewedContract& bound) {
  const std::string a = bound.value_or("");
  return "\nContract: " + (a.empty() ? std::string("none set up on this network") : a);
}

// The contract a route transaction goes to, checksummed when it is an address.
std::string contract_text(const std::string& to) {
  if (auto a = rhc::parse_address(to); a && core::trim_space(to).size() == 42) return rhc::checksum_address(*a);
  return prompt_field(to);
}

// A route's native value as the transaction carries it (hex wei), with its reading in ETH beside it.
std::string native_value_text(const std::string& value) {
  std::string_view v = core::trim_space(value);
  std::string shown = prompt_field(value);
  if (!v.starts_with("0x") && !v.starts_with("0X")) return shown;
  auto wei = core::u128_from_hex(v.substr(2));
  if (!wei) return shown;
  return shown + " (" + wallet::format_units(*wei, 18) + " ETH)";
}

}  // namespace

UserEvent bind_reviewed_contract(UserEvent e) {
  auto bind = [](ev::ReviewedContract& slot, std::string_view op) { slot = econ_write_contract_text(op); };
  if (auto* c = e.as<ev::EconMint>()) bind(c->contract, "mint");
  else if (auto* c = e.as<ev::EconRedeem>()) bind(c->contract, "redeem");
  else if (auto* c = e.as<ev::OutbidBid>()) bind(c->contract, "bid");
  else if (auto* c = e.as<ev::QuzListPay>()) bind(c->contract, "listing");
  else if (auto* c = e.as<ev::EconHouseSeed>()) bind(c->contract, "house-seed");
  else if (auto* c = e.as<ev::EconSwap>()) bind(c->contract, "house-swap");
  return e;
}

std::optional<std::string> confirm_prompt(const UserEvent& e, std::string_view network) {
  using namespace ev;
  auto F = [](const std::string& s) { return prompt_field(s); };
  // Amounts are shown as the workers read them. An amount they cannot read asks nothing: its
  // worker refuses the command with the reason and signs nothing.
  const std::string net = network.empty() ? std::string() : "\nNetwork: " + prompt_field(network);
  // Economy writes go out on the network the economy worker signs on, which may differ from the
  // wallet's after a switch.
  const std::string econ_name = econ_network_text();
  const std::string enet = econ_name.empty() ? net : "\nNetwork: " + prompt_field(econ_name);
  if (auto* c = e.as<EconMint>()) {
    auto a = econ_units(c->amt);
    if (!a) return std::nullopt;
    return fill("Burn {} OMBRIX to mint QUSD?{}{}", {*a, contract_line(c->contract), enet});
  }
  if (auto* c = e.as<EconRedeem>()) {
    auto a = econ_units(c->amt);
    if (!a) return std::nullopt;
    return fill("Burn {} QUSD to mint OMBRIX?{}{}", {*a, contract_line(c->contract), enet});
  }
  if (e.is<EconDeploy>() || e.is<OutbidDeploy>() || e.is<QuzListDeploy>() || e.is<EconLoopDeploy>() ||
      e.is<EconHouseDeploy>() || e.is<EconHouseSwapDeploy>())
    return std::string("Deploy a contract using this device wallet and pay network gas?");
  if (e.is<EconSeed>() || e.is<EconHouseBootstrap>())
    return std::string("Authorize liquidity bootstrap using this device wallet?");
  if (auto* c = e.as<OutbidBid>()) {
    auto a = econ_units(c->amt);
    if (!a) return std::nullopt;
    return fill("Pay {} QUSD to rank {}?{}{}", {*a, F(c->url), contract_line(c->contract), enet});
  }
  if (auto* c = e.as<QuzListPay>()) {
    auto a = econ_units(c->amt);
    if (!a) return std::nullopt;
    return fill("Pay {} QUSD to list {}?{}{}", {*a, contract_text(c->token), contract_line(c->contract), enet});
  }
  if (auto* c = e.as<EconLoop>()) {
    // Some operations take no amount and ignore the text; those keep the dialog with the text.
    std::string amt = econ_units(c->amt).value_or(F(c->amt));
    return fill("Authorize Corvex vault operation: {}\nAmount: {}\nSteps: {}{}", {F(c->op), amt, F(c->steps), enet});
  }
  if (auto* c = e.as<EconHouseSeed>()) {
    auto o = econ_units(c->ombrix), q = econ_units(c->qusd);
    if (!o || !q) return std::nullopt;
    return fill("Deposit {} OMBRIX and {} QUSD into House liquidity?{}{}", {*o, *q, contract_line(c->contract), enet});
  }
  if (auto* c = e.as<EconSwap>()) {
    auto a = econ_units(c->amt), m = econ_units(c->min);
    if (!a || !m) return std::nullopt;
    return fill("Swap {} {} for at least {} {} through the house swap?{}{}",
                {*a, c->sell_o ? "wgO" : "QUSD", *m, c->sell_o ? "QUSD" : "wgO", contract_line(c->contract), enet});
  }
  if (auto* c = e.as<WalletSend>()) {
    // The review the wallet signs: the parsed amount in its unit, the address it goes to.
    auto r = wallet::review_send(c->asset, c->to, c->amt, c->resolved);
    if (!r) return std::nullopt;
    return fill("Send {} to {}?{}\nThis authorizes a transaction from your device wallet.",
                {wallet::review_amount_text(*r), wallet::review_recipient_text(*r), net});
  }
  if (auto* c = e.as<WalletExec>())
    return fill("Sign a contract transaction?\nChain: {}\nTo: {}\nNative value (wei, hex): {}\nCall selector: {}\nCall SHA-256: {}",
                {std::to_string(c->chain_id), contract_text(c->to), native_value_text(c->value), F(call_selector(c->data)),
                 core::sha256_hex(c->data)});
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
