// Fuzzes the page-message handler with a random sender address and message text. It must never
// crash, and every event it posts must be one the sender may send: a built-in page only what the
// rights table (written out again here, independently) lets its path send, with a well-formed
// document token and its own address in the PageRef; any other address only the 13 web-page
// commands, without a PageRef. Input: the sender, a line feed, then the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "shell/loop.h"
#include "shell/security.h"

using namespace ombrix::shell;

namespace {

const std::map<std::string, std::set<std::string>>& rights() {
  static const std::map<std::string, std::set<std::string>> t = {
      {"EconMint", {"/qusd.html"}}, {"EconRedeem", {"/qusd.html"}}, {"EconDeploy", {"/qusd.html"}},
      {"EconSeed", {"/qusd.html"}}, {"EconLoopDeploy", {"/qusd.html"}}, {"EconLoop", {"/qusd.html"}},
      {"EconHouseDeploy", {"/qusd.html"}}, {"EconHouseSeed", {"/qusd.html"}}, {"EconHouseBootstrap", {"/qusd.html"}},
      {"EconSwap", {"/qusd.html"}}, {"EconHouseSwapDeploy", {"/qusd.html"}}, {"OutbidBid", {"/dedevorar.html"}}, {"OutbidDeploy", {"/dedevorar.html"}},
      {"QuzListPay", {"/zezivudiz.html"}}, {"QuzListDeploy", {"/zezivudiz.html"}},
      {"WalletSend", {"/pay.html", "/wallet.html"}}, {"WalletExec", {"/swap.html", "/bridge.html"}},
      {"WalletImport", {"/wallet.html", "/settings.html", "/login.html"}},
      {"WalletRevealSeed", {"/wallet.html", "/settings.html"}}, {"WalletExportKey", {"/wallet.html", "/settings.html"}},
      {"LoginContinue", {"/login.html"}}, {"LoginCreate", {"/login.html"}}, {"LoginRestore", {"/login.html"}},
      {"PasscodeSubmit", {"/lock.html"}}, {"PasscodeSet", {"/lock.html"}}, {"PatchApply", {"/settings.html"}},
      {"QoxmailSend", {"/qoxmail.html"}}, {"QoxmailHood", {"/qoxmail.html"}},
  };
  return t;
}

const std::set<std::string> kWebPage = {"Back",     "Forward",  "Reload", "NewTab", "CloseTab",  "SelectTabIndex",
                                        "CycleTab", "ShowFind", "FocusUrl", "ZoomIn", "ZoomOut", "ZoomReset",
                                        "ShieldDom"};

bool token_ok(const std::string& t) {
  if (t.size() != 36) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return 0;
  const std::string sender(in.substr(0, nl));
  const std::string message(in.substr(nl + 1));

  auto queue = std::make_shared<EventQueue>([] { return true; });
  loop_state().outside = OutsideLimiter{};  // each input on its own, not held back by the ones before
  page_ipc_handler(EventProxy{queue}, ombrix::platform::ViewId::Page, sender, message);
  auto posted = queue->pop();
  if (queue->pop()) std::abort();  // one message, at most one event
  if (!posted) return 0;
  if (message.size() > 262144) std::abort();

  const auto path = internal_path(sender);
  if (auto* pc = posted->as<ev::PageCommand>()) {
    if (!is_internal_url(sender) || !path || !pc->command) std::abort();
    if (pc->page.url != sender || !token_ok(pc->page.document)) std::abort();
    const std::string name = event_name(*pc->command);
    auto r = rights().find(name);
    if (r != rights().end() && !r->second.contains(*path)) std::abort();
    if (name == "PageCommand" || name == "PageReply") std::abort();
  } else {
    if (is_internal_url(sender)) std::abort();  // built-in pages always carry their page
    if (!kWebPage.contains(event_name(*posted))) std::abort();
  }
  return 0;
}
