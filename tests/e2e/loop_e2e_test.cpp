// The real browser under Xvfb: a built-in test page sends a command that needs authorization
// while the wallet is locked and gets "Unlock the wallet first." through its error function; a
// worker's answer runs only in the document that asked, not in the one a reload put in its place.
#include <gtest/gtest.h>

#include "kit/browser_driver.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost";

// A page at /qusd.html (a path allowed to send economy commands) that records the calls the shell
// makes into it.
const char* kTestPage = R"HTML(<!doctype html><meta charset="utf-8"><title>loop test</title>
<script src="/ipc.js"></script>
<script>
  window.__calls = [];
  window.__walletErr = function (m) { window.__calls.push(['walletErr', m]); };
  window.__econErr = function (w, m) { window.__calls.push(['econErr', w, m]); };
  window.__setEcon = function (s) { if (window.__econOn) window.__calls.push(['setEcon', s.status]); };
</script><body>loop test</body>)HTML";

json calls(BrowserProcess& b) { return b.eval("page", "return window.__calls;"); }

}  // namespace

TEST(LoopE2E, LockedWalletRefusesAPromptedCommandAndRepliesStayWithTheirDocument) {
  TempDir dir;
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  b.call(json{{"op", "serve"}, {"path", "/qusd.html"}, {"body", kTestPage}});
  const std::string page = kLocal + "/qusd.html";
  ASSERT_TRUE(b.load_and_wait(page, "Array.isArray(window.__calls)"));

  // "econ-mint" needs the Authorize dialog; with the session locked it never gets that far.
  EXPECT_EQ(b.eval("page", "return ombrix.send({cmd: 'econ-mint', amt: '5'});"), true);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !calls(b).empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(calls(b), json::parse(R"([["walletErr","Unlock the wallet first."]])"));

  // Reload: the same address, a new document. A command carrying the old document's token stands
  // for one the old document sent just before it went away; its answer must not reach the new one.
  const std::string old_doc = b.eval("page", "return window.__ombrixDocument;");
  ASSERT_TRUE(b.load_and_wait(page, "String(window.__ombrixDocument) !== " + json(old_doc).dump() + " && Array.isArray(window.__calls)"));
  const std::string new_doc = b.eval("page", "return window.__ombrixDocument;");
  ASSERT_NE(old_doc, new_doc);
  b.eval("page", "window.__econOn = true; window.ipc.postMessage(JSON.stringify({cmd: 'econ', document: " + json(old_doc).dump() +
                     "})); window.ipc.postMessage(JSON.stringify({cmd: 'econ', document: " + json(new_doc).dump() +
                     "})); return true;");
  // The economy worker answers both in order and the shell runs the answers in that order, so
  // once the second has arrived the first has had its turn: only the second was for this document.
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !calls(b).empty(); }, std::chrono::seconds(60)));
  // No market on this device and no node to ask: the status asks for ETH, then a deployment.
  EXPECT_EQ(calls(b), json::parse(R"([["setEcon","send testnet ETH, then deploy"]])"));
  EXPECT_EQ(b.close(), 0);
}
