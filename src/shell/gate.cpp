#include "shell/gate.h"

#include <algorithm>

#include "core/json.h"
#include "shell/pages.h"

namespace ombrix::shell {

namespace {

// The right a command needs; nothing for the commands every page may send.
std::optional<Right> right_needed(const UserEvent& e) {
  using namespace ev;
  if (e.is_one_of<EconMint, EconRedeem, EconDeploy, EconSeed, EconLoopDeploy, EconLoop, EconHouseDeploy, EconHouseSeed,
                EconHouseBootstrap, EconSwap, EconHouseSwapDeploy>())
    return Right::Econ;
  if (e.is_one_of<OutbidBid, OutbidDeploy>()) return Right::Board;
  if (e.is_one_of<QuzListPay, QuzListDeploy>()) return Right::Listing;
  if (e.is<WalletSend>()) return Right::Send;
  if (e.is<WalletExec>()) return Right::Route;
  if (e.is<WalletImport>()) return Right::Import;
  if (e.is_one_of<WalletRevealSeed, WalletExportKey>()) return Right::Secrets;
  if (e.is_one_of<LoginContinue, LoginCreate, LoginRestore>()) return Right::SignIn;
  if (e.is_one_of<PasscodeSubmit, PasscodeSet>()) return Right::Passcode;
  if (e.is<PatchApply>()) return Right::Patch;
  if (e.is_one_of<QoxmailSend, QoxmailHood>()) return Right::Mail;
  return std::nullopt;
}

}  // namespace

bool document_token_shape(std::string_view t) {
  if (t.size() != 36) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

bool is_web_page_command(const UserEvent& e) {
  using namespace ev;
  return e.is_one_of<Back, Forward, Reload, NewTab, CloseTab, SelectTabIndex, CycleTab, ShowFind, FocusUrl, ZoomIn,
                   ZoomOut, ZoomReset, ShieldDom>();
}

bool page_may_send(const UserEvent& e, std::string_view path) {
  auto right = right_needed(e);
  if (!right) return true;
  // The wallet page's Mint/Redeem sheet sends these two; every other economy command stays with
  // the economy page.
  if (path == "/wallet.html" && e.is_one_of<ev::EconMint, ev::EconRedeem>()) return true;
  const Page* page = page_at_path(path);
  return page && page->rights.has(*right);
}

GateOutcome gate_message(std::string_view sender, std::optional<std::string_view> internal_path,
                         std::string_view text) {
  GateOutcome drop;
  // The size test comes before any parsing.
  if (text.size() > kMaxPageMessage) return drop;
  auto event = parse_ipc_command(text);
  if (!event) return drop;

  if (internal_path) {
    // The path test comes before the token test.
    if (!page_may_send(*event, *internal_path)) return drop;
    auto o = core::parse_lenient(text);
    if (!o || !o->is_object()) return drop;
    auto it = o->find("document");
    if (it == o->end() || !it->is_string()) return drop;
    const auto& token = it->get_ref<const std::string&>();
    if (!document_token_shape(token)) return drop;
    GateOutcome out;
    out.verdict = GateVerdict::PostWithPage;
    out.event = make_event(ev::PageCommand{PageRef{std::string(sender), token},
                                           std::make_shared<UserEvent>(std::move(*event)), std::nullopt});
    return out;
  }

  // Ordinary web pages (and the local origin with a port or user info) never carry a PageRef.
  if (!is_web_page_command(*event)) return drop;
  GateOutcome out;
  out.verdict = GateVerdict::Post;
  out.event = std::move(event);
  return out;
}

}  // namespace ombrix::shell
