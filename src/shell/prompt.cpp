#include "shell/prompt.h"

#include <vector>

#include "core/digest.h"
#include "core/text.h"
#include "core/u128.h"
#include "econ/amount.h"
#include "econ/reading.h"
#include "econ/vault.h"
#include "qxmail/names.h"
#include "rhc/address.h"
#include "rhc/route/execution.h"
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

}  // namespace

UserEvent bind_reviewed_contract(UserEvent e) {
  auto bind = [](ev::ReviewedContract& slot, std::string_view op) { slot = econ_write_contract_text(op); };
  if (auto* c = e.as<ev::EconMint>()) bind(c->contract, "mint");
  else if (auto* c = e.as<ev::EconRedeem>()) bind(c->contract, "redeem");
  else if (auto* c = e.as<ev::OutbidBid>()) bind(c->contract, "bid");
  else if (auto* c = e.as<ev::QuzListPay>()) bind(c->contract, "listing");
  else if (auto* c = e.as<ev::EconHouseSeed>()) bind(c->contract, "house-seed");
  else if (auto* c = e.as<ev::EconLoop>()) bind(c->contract, "vault");
  else if (auto* c = e.as<ev::EconSwap>()) bind(c->contract, "house-swap");
  // A send's network: read once here; the question names it and the wallet signs on it or not at all.
  if (auto* c = e.as<ev::WalletSend>()) c->chain_id = wallet_chain_id();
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
    // A bid pays the whole QUSD of its amount: that is what is shown and sent.
    auto w = econ::econ_parse_whole_qusd(c->amt);
    if (!w) return std::nullopt;
    return fill("Pay {} QUSD to rank {}?{}{}", {econ::econ_units_text(*w), F(c->url), contract_line(c->contract), enet});
  }
  if (auto* c = e.as<QuzListPay>()) {
    auto a = econ_units(c->amt);
    if (!a) return std::nullopt;
    return fill("Pay {} QUSD to list {}?{}{}", {*a, contract_text(c->token), contract_line(c->contract), enet});
  }
  if (auto* c = e.as<EconLoop>()) {
    // The operation as the economy will send it: its method, the amount in its token and the step
    // count it carries ("\u2014" where the method takes none).
    auto v = econ::vault_call(c->op, c->amt, c->steps);
    if (!v) return std::nullopt;
    const bool takes_amount = v->row->amount != econ::VaultAmount::Unused;
    const std::string amt = takes_amount ? econ::econ_units_text(v->amount) + " " + std::string(v->row->unit) : "\u2014";
    const std::string steps = v->row->steps ? std::to_string(v->steps) : "\u2014";
    return fill("Authorize Corvex vault operation: {}\nAmount: {}\nSteps: {}{}{}",
                {std::string(v->row->op), amt, steps, contract_line(c->contract), enet});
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
    // The network bound into the send (bind_reviewed_contract), the one it is signed on.
    const std::string send_net = c->chain_id ? "\nNetwork: " + network_name(c->chain_id) : net;
    return fill("Send {} to {}?{}\nThis authorizes a transaction from your device wallet.",
                {wallet::review_amount_text(*r), wallet::review_recipient_text(*r), send_net});
  }
  // A route's question is the one its review registered: what it does to the wallet, in words.
  // A transaction that is not the reviewed one asks nothing (the wallet refuses it).
  if (auto* c = e.as<WalletExec>()) return rhc::route::reviewed_route_question(c->route_id, c->to, c->data, c->value, c->chain_id);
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
  // The recipient and the name as the mail service reads them; one it cannot read asks nothing
  // (the service refuses it with the reason).
  if (auto* c = e.as<QoxmailSend>()) {
    auto to = qxmail::read_recipient(c->to);
    if (!to) return std::nullopt;
    return fill("Send encrypted mail to {} and sign a postage voucher in {}?", {F(to->text), prompt_field(c->asset, 12)});
  }
  if (auto* c = e.as<QoxmailHood>()) {
    auto name = qxmail::hood_normalize(c->name);
    if (!name) return std::nullopt;
    return fill("Register {} with this device wallet and pay network gas?", {*name});
  }
  return std::nullopt;
}

}  // namespace ombrix::shell
