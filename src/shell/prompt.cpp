#include "shell/prompt.h"


#include <vector>
#include "core/digest.h"

namespace ombrix::shell {

namespace {

// Splits UTF-8 into code points (invalid bytes become U+FFFD) so capping never cuts a character.
std::vector<std::string> code_points(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.emplace_back("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool is_control(const std::string& cp) {
  if (cp.size() == 1) {
    unsigned char c = static_cast<unsigned char>(cp[0]);
    return c < 0x20 || c == 0x7f;
  }
  if (cp.size() == 2) {  // C1 controls U+0080..U+009F
    unsigned char a = static_cast<unsigned char>(cp[0]), b = static_cast<unsigned char>(cp[1]);
    return a == 0xC2 && b >= 0x80 && b <= 0x9F;
  }
  if (cp.size() == 3) {  // line and paragraph separators, bidi controls
    return cp == "\xE2\x80\xA8" || cp == "\xE2\x80\xA9" || cp == "\xE2\x80\xAA" || cp == "\xE2\x80\xAB" ||
           cp == "\xE2\x80\xAC" || cp == "\xE2\x80\xAD" || cp == "\xE2\x80\xAE" || cp == "\xE2\x81\xA6" ||
           cp == "\xE2\x81\xA7" || cp == "\xE2\x81\xA8" || cp == "\xE2\x81\xA9";
  }
  return false;
}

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

std::string prompt_field(std::string_view text, size_t cap) {
  auto cps = code_points(text);
  for (auto& cp : cps)
    if (is_control(cp)) cp = " ";
  std::string out;
  if (cps.size() <= cap) {
    for (auto& cp : cps) out += cp;
    return out;
  }
  size_t keep = cap - 1;  // one place for the ellipsis
  size_t head = (keep + 1) / 2, tail = keep - head;
  for (size_t i = 0; i < head; ++i) out += cps[i];
  out += "\xE2\x80\xA6";
  for (size_t i = cps.size() - tail; i < cps.size(); ++i) out += cps[i];
  return out;
}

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
  if (e.is<LoginCreate>())
    return std::string(
        "Create a new wallet on this device? Save your existing wallet recovery material before replacing it.");
  if (auto* c = e.as<QoxmailSend>())
    return fill("Send encrypted mail to {} and sign a postage voucher in {}?", {F(c->to), F(c->asset)});
  if (auto* c = e.as<QoxmailHood>())
    return fill("Register {} with this device wallet and pay network gas?", {F(c->name)});
  return std::nullopt;
}

}  // namespace ombrix::shell
