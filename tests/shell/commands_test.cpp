// Page messages: what each command string becomes, and which senders the gate lets through.
#include <functional>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "rhc/route/execution.h"
#include "shell/gate.h"
#include "shell/prompt.h"
#include "shell/wallet_link.h"

using namespace ombrix::shell;

namespace {

// Gives the variant's name, or "-" when the parser returns nothing, so the tables below can
// compare accepted and refused messages as plain strings.
std::string name_of(std::string_view msg) {
  auto e = parse_ipc_command(msg);
  return e ? event_name(*e) : "-";
}

// 36 characters of hex digits and dashes, the shape the gate accepts as a document token. The gate
// cases further down vary this same string by one character at a time.
const std::string kTok = "0123abcd-0000-4000-8000-00000000beef";

// Turns {"cmd":"econ"} into {"cmd":"econ","document":"..."} by dropping the closing brace and
// adding the member and a new brace. The message must therefore end exactly in "}" and already
// hold a member, or the comma would make it invalid JSON. It is taken by value, so the caller's
// text stays as it was.
std::string command_with_doc(std::string msg) {
  msg.pop_back();
  return msg + ",\"document\":\"" + kTok + "\"}";
}

}  // namespace

// Checks only which variant comes out, not its fields. Several strings may share one variant:
// "dedevorar" and "outbid" both give Outbid, "nexttab" and "prevtab" both give CycleTab, and
// "settings" is a Pane without an id of its own. The samples carry just the arguments their parser
// insists on, so "star" stands alone while "wallet-exec" brings a route_id.
TEST(PageCommands, EveryCommandStringMapsToItsVariant) {
  struct Case { const char* msg; const char* variant; } cases[] = {
      {R"({"cmd":"home"})", "Home"}, {R"({"cmd":"back"})", "Back"}, {R"({"cmd":"forward"})", "Forward"},
      {R"({"cmd":"reload"})", "Reload"}, {R"({"cmd":"settings"})", "Pane"}, {R"({"cmd":"newtab"})", "NewTab"},
      {R"({"cmd":"nexttab"})", "CycleTab"}, {R"({"cmd":"prevtab"})", "CycleTab"},
      {R"({"cmd":"cookies"})", "Cookies"}, {R"({"cmd":"showfind"})", "ShowFind"},
      {R"({"cmd":"focusurl"})", "FocusUrl"}, {R"({"cmd":"zoomin"})", "ZoomIn"},
      {R"({"cmd":"zoomout"})", "ZoomOut"}, {R"({"cmd":"zoomreset"})", "ZoomReset"},
      {R"({"cmd":"earn-toggle"})", "EarnToggle"}, {R"({"cmd":"earn-submit"})", "EarnSubmit"},
      {R"({"cmd":"desk"})", "Desk"}, {R"({"cmd":"blobs"})", "Blobs"}, {R"({"cmd":"blob-snap"})", "BlobSnap"},
      {R"({"cmd":"boost"})", "Boost"}, {R"({"cmd":"econ"})", "Econ"}, {R"({"cmd":"econ-deploy"})", "EconDeploy"},
      {R"({"cmd":"outbid"})", "Outbid"}, {R"({"cmd":"dedevorar"})", "Outbid"},
      {R"({"cmd":"outbid-deploy"})", "OutbidDeploy"}, {R"({"cmd":"dedevorar-deploy"})", "OutbidDeploy"},
      {R"({"cmd":"quzlist"})", "QuzList"}, {R"({"cmd":"zezivudiz-list"})", "QuzList"},
      {R"({"cmd":"quzlist-deploy"})", "QuzListDeploy"}, {R"({"cmd":"zezivudiz-list-deploy"})", "QuzListDeploy"},
      {R"({"cmd":"econ-loop-deploy"})", "EconLoopDeploy"}, {R"({"cmd":"econ-house-deploy"})", "EconHouseDeploy"},
      {R"({"cmd":"econ-swap-deploy"})", "EconHouseSwapDeploy"},
      {R"({"cmd":"econ-house-bootstrap"})", "EconHouseBootstrap"}, {R"({"cmd":"wallet"})", "Wallet"},
      {R"({"cmd":"wallet-reveal-seed"})", "WalletRevealSeed"}, {R"({"cmd":"wallet-export-key"})", "WalletExportKey"},
      {R"({"cmd":"login-status"})", "LoginStatus"}, {R"({"cmd":"login-continue"})", "LoginContinue"},
      {R"({"cmd":"login-create"})", "LoginCreate"}, {R"({"cmd":"logout"})", "Logout"},
      {R"({"cmd":"lock-session"})", "LockSession"}, {R"({"cmd":"passcode-lock"})", "LockSession"},
      {R"({"cmd":"touch"})", "Touch"}, {R"({"cmd":"activity"})", "Touch"}, {R"({"cmd":"patch-apply"})", "PatchApply"},
      {R"({"cmd":"qoxmail-inbox"})", "QoxmailInbox"},
      {R"({"cmd":"go","url":"x"})", "Navigate"}, {R"({"cmd":"open","url":"x"})", "Navigate"},
      {R"({"cmd":"pane","id":"history"})", "Pane"}, {R"({"cmd":"closetab"})", "CloseTab"},
      {R"({"cmd":"selecttab","id":3})", "SelectTab"}, {R"({"cmd":"selecttabi","i":0})", "SelectTabIndex"},
      {R"({"cmd":"star"})", "Star"}, {R"({"cmd":"cookie-del"})", "CookieDel"}, {R"({"cmd":"find"})", "Find"},
      {R"({"cmd":"zoomset","factor":1.5})", "ZoomSet"}, {R"({"cmd":"pref","key":"k"})", "Pref"},
      {R"({"cmd":"clear","what":"history"})", "Clear"}, {R"({"cmd":"shield-dom"})", "ShieldDom"},
      {R"({"cmd":"econ-mint"})", "EconMint"}, {R"({"cmd":"econ-redeem"})", "EconRedeem"},
      {R"({"cmd":"econ-seed"})", "EconSeed"}, {R"({"cmd":"outbid-bid"})", "OutbidBid"},
      {R"({"cmd":"dedevorar-bid"})", "OutbidBid"}, {R"({"cmd":"quzlist-pay"})", "QuzListPay"},
      {R"({"cmd":"zezivudiz-list-pay"})", "QuzListPay"}, {R"({"cmd":"econ-loop"})", "EconLoop"},
      {R"({"cmd":"econ-house-seed"})", "EconHouseSeed"}, {R"({"cmd":"econ-swap"})", "EconSwap"},
      {R"({"cmd":"econ-house-swap"})", "EconSwap"}, {R"({"cmd":"radio-layout"})", "RadioLayout"},
      {R"({"cmd":"wallet-send"})", "WalletSend"}, {R"({"cmd":"wallet-exec","route_id":"r"})", "WalletExec"},
      {R"({"cmd":"wallet-import"})", "WalletImport"}, {R"({"cmd":"wallet-set-net"})", "WalletSetNet"},
      {R"({"cmd":"wallet-resolve"})", "WalletResolve"}, {R"({"cmd":"login-restore"})", "LoginRestore"},
      {R"({"cmd":"passcode-submit","code":"1234"})", "PasscodeSubmit"},
      {R"({"cmd":"passcode-unlock","pin":"1234"})", "PasscodeSubmit"},
      {R"({"cmd":"passcode-set","a":"1","b":"1"})", "PasscodeSet"},
      {R"({"cmd":"qoxmail-send"})", "QoxmailSend"}, {R"({"cmd":"qoxmail-hood"})", "QoxmailHood"},
  };
  for (auto& c : cases) EXPECT_EQ(name_of(c.msg), c.variant) << c.msg;
}

// A refused message yields no event at all, so a caller never sees a half-filled command. Names
// match exactly: "GO" and " go" are both unknown. Required arguments must have the right JSON
// type, so selecttab refuses the text "3" and selecttabi refuses -1. For passcode-unlock a "code"
// of the wrong type is fatal even beside a good "pin": the second name is no fallback for a bad
// first one. Text after the closing brace, or a top level that is no object, also fails.
TEST(PageCommands, MalformedMessagesYieldNothing) {
  const char* cases[] = {
      R"({"cmd":"go"})", R"({"cmd":"GO","url":"x"})", R"({"cmd":" go","url":"x"})", R"({"cmd":"x"})",
      R"({"cmd":"abcdefghijklmnopqrstuv"})", R"({"cmd":"selecttab","id":"3"})", R"({"cmd":"zoomset","factor":"2"})",
      R"({"cmd":"wallet-exec"})", R"({"cmd":"passcode-unlock","code":1234,"pin":"1234"})",
      R"({"cmd":"pref","value":1})", R"({"cmd":"home"} x)", R"("home")", R"([{"cmd":"home"}])", R"({"cmd":7})",
      R"({"cmd":"passcode-set","a":"1"})", R"({"cmd":"selecttabi","i":-1})", "", "{",
  };
  for (auto* c : cases) EXPECT_EQ(name_of(c), "-") << c;
}

// Separates three outcomes for an argument: missing or of the wrong type and replaced by a
// default, present but empty and kept as it is, and required, where the message is refused as in
// the test above.
TEST(PageCommands, ArgumentKindsAndDefaults) {
  // An empty url is still a url, so the command is accepted; leaving the member out is what gets
  // "go" refused.
  auto e = parse_ipc_command(R"({"cmd":"go","url":""})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->as<ev::Navigate>()->url, "");

  // closetab treats its id as optional, unlike selecttab: a negative, fractional or text id does
  // not refuse the command but leaves the id unset.
  for (const char* m : {R"({"cmd":"closetab","id":-1})", R"({"cmd":"closetab","id":2.5})", R"({"cmd":"closetab","id":"3"})"}) {
    auto c = parse_ipc_command(m);
    ASSERT_TRUE(c) << m;
    EXPECT_FALSE(c->as<ev::CloseTab>()->id) << m;
  }
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"closetab","id":4})")->as<ev::CloseTab>()->id, 4u);
  // A whole number is accepted where a fraction is expected: the JSON integer 2 becomes 2.0.
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"zoomset","factor":2})")->as<ev::ZoomSet>()->factor, 2.0);

  // Only the asset has a default with content; the recipient and the amount come out empty, so
  // later steps have to refuse them.
  auto ws = parse_ipc_command(R"({"cmd":"wallet-send"})");
  EXPECT_EQ(*ws->as<ev::WalletSend>(), (ev::WalletSend{"usdg", "", ""}));
  // The default fills in for a missing member only. An asset given as "" stays empty and does not
  // become "usdg".
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"wallet-send","asset":""})")->as<ev::WalletSend>()->asset, "");

  // The integer fields take JSON integers only. 1.0 is a floating number, so chain_id falls to 0,
  // while 21000 is kept; the missing value becomes "0x0".
  auto we = parse_ipc_command(R"({"cmd":"wallet-exec","route_id":"r","chain_id":1.0,"gas":21000})");
  EXPECT_EQ(*we->as<ev::WalletExec>(), (ev::WalletExec{"r", "", "", "0x0", 0, 21000}));

  // "pin" lands in the same field as "code". It stays text, because as a number "0042" would lose
  // its leading zeros.
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"passcode-unlock","pin":"0042"})")->as<ev::PasscodeSubmit>()->code, "0042");
  // Anything but a JSON boolean leaves sell_o at its default, true. The text "no" therefore still
  // sells; only a real false turns the direction round.
  EXPECT_TRUE(parse_ipc_command(R"({"cmd":"econ-swap","sell_o":"no"})")->as<ev::EconSwap>()->sell_o);
  EXPECT_FALSE(parse_ipc_command(R"({"cmd":"econ-swap","sell_o":false})")->as<ev::EconSwap>()->sell_o);

  // "Float" is not "float", and 1 is not true, so both fields stay false and the corner falls back
  // to "br". The next message has the exact forms and keeps all three.
  auto rl = parse_ipc_command(R"({"cmd":"radio-layout","mode":"Float","collapsed":1})");
  EXPECT_EQ(*rl->as<ev::RadioLayout>(), (ev::RadioLayout{false, "br", false}));
  auto rf = parse_ipc_command(R"({"cmd":"radio-layout","mode":"float","corner":"tl","collapsed":true})");
  EXPECT_EQ(*rf->as<ev::RadioLayout>(), (ev::RadioLayout{true, "tl", true}));

  // A pref without a value is accepted and carries JSON null, so whoever handles it has to expect
  // that. Its key is required, as the malformed cases show.
  auto p = parse_ipc_command(R"({"cmd":"pref","key":"zoom"})");
  EXPECT_TRUE(p->as<ev::Pref>()->value.is_null());
  auto cd = parse_ipc_command(R"({"cmd":"cookie-del","name":"a","host":"h"})");
  // The path defaults to "/" while the other missing text stays empty.
  EXPECT_EQ(*cd->as<ev::CookieDel>(), (ev::CookieDel{"a", "", "/", "h"}));
  // With a member given twice the last one wins. A check on the raw text that looked at the first
  // would judge another address than the one opened.
  auto dup = parse_ipc_command(R"({"cmd":"go","url":"a","url":"b"})");
  EXPECT_EQ(dup->as<ev::Navigate>()->url, "b");
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"qoxmail-send"})")->as<ev::QoxmailSend>()->asset, "QUSD");
  EXPECT_EQ(parse_ipc_command(R"({"cmd":"wallet-set-net"})")->as<ev::WalletSetNet>()->net, "testnet");
}

TEST(PageCommands, StringListsKeepStringsUpTo200) {
  // Entries that are not strings are skipped, not converted, and a plain string in place of a list
  // gives an empty list without refusing the command.
  auto e = parse_ipc_command(R"({"cmd":"shield-dom","ids":["a",1,"b"],"classes":"x"})");
  EXPECT_EQ(e->as<ev::ShieldDom>()->ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(e->as<ev::ShieldDom>()->classes.empty());
  nlohmann::json arr = nlohmann::json::array();
  // Even indexes become strings and odd ones numbers, so this half holds 125 usable entries among
  // 250.
  for (int i = 0; i < 250; ++i) arr.push_back(i % 2 ? nlohmann::json(i) : nlohmann::json(std::to_string(i)));
  for (int i = 0; i < 250; ++i) arr.push_back(std::to_string(1000 + i));
  auto list = json_string_list(&arr);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front(), "0");
  // The limit counts kept strings, not entries read: 125 come from the first half, so 75 more
  // follow, "1000" to "1074". Counting entries read would have stopped at 100 strings.
  EXPECT_EQ(list.back(), "1074");
}

// For a built-in page the gate needs two things at once: the page's path must have the right to
// the command, and the message must carry a well-formed document token. Paths compare exactly, so
// "/Wallet.html" and "/wallet.htm" have no rights. Rights go by command and not by family:
// "/wallet.html" may mint and redeem but neither deploy nor do a house swap, and "/swap.html" may
// run a route but not send.
TEST(Gate, RightsTableAndDocumentTokens) {
  // The last seven rows repeat one permitted command, so the token alone decides. Dropped are a
  // missing token, 35 and 37 characters, a "g", a space and the number 36. The row of 36 dashes
  // passes: length and character set are checked, not where the dashes stand.
  struct Case { const char* path; std::string msg; GateVerdict v; } cases[] = {
      {"/wallet.html", command_with_doc(R"({"cmd":"wallet-send","to":"x","amt":"1"})"), GateVerdict::PostWithPage},
      {"/pay.html", command_with_doc(R"({"cmd":"wallet-send"})"), GateVerdict::PostWithPage},
      {"/Wallet.html", command_with_doc(R"({"cmd":"wallet-send"})"), GateVerdict::Drop},
      {"/wallet.htm", command_with_doc(R"({"cmd":"wallet-send"})"), GateVerdict::Drop},
      {"/pay.html", command_with_doc(R"({"cmd":"wallet-exec","route_id":"r"})"), GateVerdict::Drop},
      {"/swap.html", command_with_doc(R"({"cmd":"wallet-exec","route_id":"r"})"), GateVerdict::PostWithPage},
      {"/swap.html", command_with_doc(R"({"cmd":"wallet-send"})"), GateVerdict::Drop},
      {"/home.html", command_with_doc(R"({"cmd":"econ"})"), GateVerdict::PostWithPage},
      {"/home.html", command_with_doc(R"({"cmd":"econ-mint"})"), GateVerdict::Drop},
      {"/qusd.html", command_with_doc(R"({"cmd":"econ-mint"})"), GateVerdict::PostWithPage},
      {"/wallet.html", command_with_doc(R"({"cmd":"econ-mint","amt":"10"})"), GateVerdict::PostWithPage},
      {"/wallet.html", command_with_doc(R"({"cmd":"econ-redeem","amt":"10"})"), GateVerdict::PostWithPage},
      {"/wallet.html", command_with_doc(R"({"cmd":"econ-deploy"})"), GateVerdict::Drop},
      {"/wallet.html", command_with_doc(R"({"cmd":"econ-house-swap","amt":"1"})"), GateVerdict::Drop},
      {"/pay.html", command_with_doc(R"({"cmd":"econ-mint","amt":"10"})"), GateVerdict::Drop},
      {"/lock.html", command_with_doc(R"({"cmd":"passcode-unlock","pin":"1"})"), GateVerdict::PostWithPage},
      {"/home.html", command_with_doc(R"({"cmd":"passcode-unlock","pin":"1"})"), GateVerdict::Drop},
      {"/settings.html", command_with_doc(R"({"cmd":"patch-apply"})"), GateVerdict::PostWithPage},
      {"/login.html", command_with_doc(R"({"cmd":"login-create"})"), GateVerdict::PostWithPage},
      {"/wallet.html", command_with_doc(R"({"cmd":"login-create"})"), GateVerdict::Drop},
      {"/qoxmail.html", command_with_doc(R"({"cmd":"qoxmail-send"})"), GateVerdict::PostWithPage},
      {"/home.html", R"({"cmd":"reload"})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":"0123abcd-0000-4000-8000-00000000bee"})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":"0123abcd-0000-4000-8000-00000000beef0"})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":"0123abcd-0000-4000-8000-00000000beeg"})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":"0123abcd-0000-4000-8000 00000000beef"})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":36})", GateVerdict::Drop},
      {"/home.html", R"({"cmd":"reload","document":")" + std::string(36, '-') + "\"}", GateVerdict::PostWithPage},
  };
  for (auto& c : cases) {
    // The page's address and its built-in path are separate arguments. The path is what the rights
    // are looked up by; the address is what the resulting event reports.
    auto out = gate_message("ombrix://ombrix.localhost" + std::string(c.path), std::string_view(c.path), c.msg);
    EXPECT_EQ(out.verdict, c.v) << c.path << " " << c.msg;
    if (c.v == GateVerdict::PostWithPage) {
      // The command arrives wrapped in a PageCommand with the sender's address, so the handler
      // still knows which page asked. Without the wrapper a built-in page's request would look
      // like an ordinary page's.
      auto* pc = out.event->as<ev::PageCommand>();
      ASSERT_TRUE(pc);
      EXPECT_EQ(pc->page.url, "ombrix://ombrix.localhost" + std::string(c.path));
      EXPECT_TRUE(pc->command);
    }
  }
}

// Pages from the web get tab, history, find and zoom commands, and shield-dom besides the
// thirteen. These need no document token. The line is fine: selecttabi, by position, is let
// through, while selecttab, by id, is dropped. A well-formed token gains nothing here, as the
// wallet-send row shows.
TEST(Gate, OrdinaryPagesSendOnlyTheThirteenWithoutPageRef) {
  struct Case { const char* msg; GateVerdict v; } cases[] = {
      {R"({"cmd":"back"})", GateVerdict::Post}, {R"({"cmd":"forward"})", GateVerdict::Post},
      {R"({"cmd":"reload"})", GateVerdict::Post}, {R"({"cmd":"newtab"})", GateVerdict::Post},
      {R"({"cmd":"closetab"})", GateVerdict::Post}, {R"({"cmd":"selecttabi","i":2})", GateVerdict::Post},
      {R"({"cmd":"nexttab"})", GateVerdict::Post}, {R"({"cmd":"prevtab"})", GateVerdict::Post},
      {R"({"cmd":"showfind"})", GateVerdict::Post}, {R"({"cmd":"focusurl"})", GateVerdict::Post},
      {R"({"cmd":"zoomin"})", GateVerdict::Post}, {R"({"cmd":"zoomout"})", GateVerdict::Post},
      {R"({"cmd":"zoomreset"})", GateVerdict::Post},
      {R"({"cmd":"shield-dom","ids":["x"],"document":"0123abcd-0000-4000-8000-00000000beef"})", GateVerdict::Post},
      {R"({"cmd":"selecttab","id":2})", GateVerdict::Drop}, {R"({"cmd":"home"})", GateVerdict::Drop},
      {R"({"cmd":"star"})", GateVerdict::Drop}, {R"({"cmd":"pane","id":"history"})", GateVerdict::Drop},
      {R"({"cmd":"settings"})", GateVerdict::Drop}, {R"({"cmd":"go","url":"x"})", GateVerdict::Drop},
      {R"({"cmd":"wallet-send","document":"0123abcd-0000-4000-8000-00000000beef"})", GateVerdict::Drop},
  };
  for (auto& c : cases) {
    // No built-in path marks the sender as an ordinary page.
    auto out = gate_message("https://example.com/", std::nullopt, c.msg);
    EXPECT_EQ(out.verdict, c.v) << c.msg;
    // A dropped message need not have an event, so it is looked at only when there is one. What is
    // posted must be the bare command, since a PageCommand would give a web page the form that
    // built-in pages use.
    if (out.event) {
      EXPECT_FALSE(out.event->is<ev::PageCommand>());
    }
  }
}

TEST(Gate, SizeLimitComesBeforeParsing) {
  // The message is a valid reload with an unknown member as padding, so its length is the only
  // thing that can get it dropped.
  std::string base = R"({"cmd":"reload","pad":")";
  std::string tail = "\"}";
  // The head has 23 characters and the tail 2, so the padding is the limit less 25, and the whole
  // message is exactly at the limit.
  std::string exact = base + std::string(kMaxPageMessage - base.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(exact.size(), kMaxPageMessage);
  EXPECT_EQ(gate_message("https://a.test/", std::nullopt, exact).verdict, GateVerdict::Post);
  // One more "a" and nothing else. The message would still parse and be permitted, so the drop
  // comes from its size: the limit itself is included, the next byte is not.
  std::string over = base + std::string(kMaxPageMessage + 1 - base.size() - tail.size(), 'a') + tail;
  EXPECT_EQ(gate_message("https://a.test/", std::nullopt, over).verdict, GateVerdict::Drop);
}

// Each economy write names the contract the economy's configuration sends it to, beside its text.
TEST(Prompts, EconomyWritesNameTheirContract) {
  // Four different addresses, so a question that took its contract from the wrong operation would
  // not match. Mint and redeem share one because the same contract handles both in this set-up.
  const std::string M = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", B = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                    L = "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", H = "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb";
  // Only the contract lookup is replaced; the other probes keep what the struct gives them. The
  // lambda holds references to the addresses above, so the probes must be reset before this test
  // returns.
  set_wallet_probes({.econ_contract = [&](std::string_view op) -> std::string {
    if (op == "mint" || op == "redeem") return M;
    if (op == "bid") return B;
    if (op == "listing") return L;
    if (op == "house-seed") return H;
    return "";
  }});
  struct Case {
    std::string command, prompt;
  } cases[] = {
      {R"({"cmd":"econ-mint","amt":"1,000.5"})", "Burn 1000.5 OMBRIX to mint QUSD?\nContract: " + M},
      {R"({"cmd":"econ-redeem","amt":"0.25"})", "Burn 0.25 QUSD to mint OMBRIX?\nContract: " + M},
      {R"({"cmd":"dedevorar-bid","url":"https://a.test/","amt":"12"})", "Pay 12 QUSD to rank https://a.test/?\nContract: " + B},
      {R"({"cmd":"quzlist-pay","token":")" + M + R"(","amt":"10"})", "Pay 10 QUSD to list " + M + "?\nContract: " + L},
      {R"({"cmd":"econ-house-seed","ombrix":"3","qusd":"4"})",
       "Deposit 3 OMBRIX and 4 QUSD into House liquidity?\nContract: " + H},
  };
  // The order is the one a real write follows: parse the message, bind the contract from the
  // configuration, then build the question from the bound command. confirm_prompt prints the
  // contract it finds in the command, so leaving out the binding would make it say that none is
  // set up.
  for (const auto& c : cases) {
    auto e = parse_ipc_command(c.command);
    ASSERT_TRUE(e) << c.command;
    EXPECT_EQ(confirm_prompt(bind_reviewed_contract(*e), "Robinhood Chain testnet"),
              c.prompt + "\nNetwork: Robinhood Chain testnet")
        << c.command;
  }
  // After the wallet switched networks the economy still signs on the one it started with: its
  // writes name that one, a wallet send names the wallet's.
  set_wallet_probes({.econ_contract = [&](std::string_view) { return M; },
                     .econ_network = [] { return std::string("Robinhood Chain testnet (46630)"); }});
  // The wallet's network is passed as mainnet on purpose. The economy's own probe takes precedence
  // for its writes, so the question must still end in testnet.
  EXPECT_EQ(confirm_prompt(bind_reviewed_contract(*parse_ipc_command(R"({"cmd":"econ-swap","sell_o":true,"amt":"5","min":"4.5"})")),
                           "Robinhood Chain mainnet (4663)"),
            "Swap 5 wgO for at least 4.5 QUSD through the house swap?\nContract: " + M + "\nNetwork: Robinhood Chain testnet (46630)");
  EXPECT_EQ(confirm_prompt(bind_reviewed_contract(*parse_ipc_command(R"({"cmd":"econ-mint","amt":"1"})")),
                           "Robinhood Chain mainnet (4663)"),
            "Burn 1 OMBRIX to mint QUSD?\nContract: " + M + "\nNetwork: Robinhood Chain testnet (46630)");
  // A send has no contract to bind, so it goes straight to the prompt and shows the network passed
  // in. The line break at the end of the search text makes sure that the line stops there, with
  // nothing added to the name.
  EXPECT_NE(confirm_prompt(*parse_ipc_command(R"({"cmd":"wallet-send","to":")" + M + R"(","amt":"1"})"), "Robinhood Chain mainnet (4663)")
                ->find("\nNetwork: Robinhood Chain mainnet (4663)\n"),
            std::string::npos);
  // Probes are shared by the whole process, and these hold references to locals of this test.
  reset_wallet_probes();
}

// The contract is read once for a write: the question names that reading and the command sent to
// the economy carries it, even when market.json names another by the time the person answers.
TEST(Prompts, TheContractAskedAboutIsTheOneTheWriteCarries) {
  const std::string M = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", N = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359";
  // Counts the lookups, which is how the next line makes the configuration change between the
  // first and the second.
  int reads = 0;
  // The first lookup answers M and each later one N. Code that looked the contract up again for
  // the question or the write would name N and fail the checks below.
  set_wallet_probes({.econ_contract = [&](std::string_view) { return ++reads == 1 ? M : N; }});
  struct Case {
    std::string command;
    // Each economy command keeps the contract in its own struct, so every row brings a small
    // reader for its type. It is used twice: on the command as parsed and on the bound one.
    std::function<ev::ReviewedContract(const UserEvent&)> carried;
  } cases[] = {
      {R"({"cmd":"econ-mint","amt":"1"})", [](const UserEvent& e) { return e.as<ev::EconMint>()->contract; }},
      {R"({"cmd":"econ-redeem","amt":"1"})", [](const UserEvent& e) { return e.as<ev::EconRedeem>()->contract; }},
      {R"({"cmd":"dedevorar-bid","url":"https://a.test/","amt":"12"})",
       [](const UserEvent& e) { return e.as<ev::OutbidBid>()->contract; }},
      {R"({"cmd":"quzlist-pay","token":")" + M + R"(","amt":"10"})",
       [](const UserEvent& e) { return e.as<ev::QuzListPay>()->contract; }},
      {R"({"cmd":"econ-house-seed","ombrix":"3","qusd":"4"})",
       [](const UserEvent& e) { return e.as<ev::EconHouseSeed>()->contract; }},
  };
  for (const auto& c : cases) {
    // Back to zero for each row. Without this the second row's first lookup would already answer
    // N.
    reads = 0;
    auto page = parse_ipc_command(c.command);
    ASSERT_TRUE(page) << c.command;
    // Parsing leaves the contract unset. If it did not, an address chosen by the page could pass
    // for the configured one.
    EXPECT_EQ(c.carried(*page), std::nullopt) << "a page cannot name the contract: " << c.command;
    // The one lookup happens here. The result is a new command, so the parsed one is left without
    // a contract.
    const UserEvent bound = bind_reviewed_contract(*page);
    auto question = confirm_prompt(bound, "Robinhood Chain testnet");
    ASSERT_TRUE(question) << c.command;
    EXPECT_NE(question->find("\nContract: " + M + "\n"), std::string::npos) << *question;
    // The question and the command must agree: the person approves M, and M is what travels on,
    // though a lookup made now would answer N.
    EXPECT_EQ(c.carried(bound), M) << c.command;
  }
  // A page's own "contract" member is not read.
  auto forged = parse_ipc_command(R"({"cmd":"econ-mint","amt":"1","contract":")" + N + R"("})");
  ASSERT_TRUE(forged);
  // N was in the message but is not in the command. The unknown member does not refuse the message
  // either; it is passed over.
  EXPECT_EQ(forged->as<ev::EconMint>()->contract, std::nullopt);
  reset_wallet_probes();
}

TEST(Prompts, TableAndFieldCleaning) {
  // Parses and asks without binding a contract, which is why the economy rows below read "none set
  // up on this network". A message that does not parse and a command that has no question both
  // come back as nullopt.
  auto p = [](std::string_view m, std::string_view net = "") {
    auto e = parse_ipc_command(m);
    return e ? confirm_prompt(*e, net) : std::nullopt;
  };
  // Amounts as the workers read them, recipients checksummed with the name beside them, the
  // network on every spending question.
  const std::string A = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  // What follows the recipient in each send question. It is kept in one place because only the
  // first line differs between those rows.
  const std::string tail = "\nNetwork: Robinhood Chain testnet\nThis authorizes a transaction from your device wallet.";
  // A row with nullopt expects no question. Amounts are read, not copied: " 1,000.50 " becomes
  // 1000.5, "+2." becomes 2 and ".5" becomes 0.5. A comma counts only between full groups of
  // three, so "0,5" and "1,00" are refused, not taken for a half or a hundred. A bid drops its
  // fraction, so 105.9 asks about 105, and 0.9 leaves 0 and asks nothing. A name such as "@Alice"
  // is shown only beside the address it resolved to; "alice.hood" with no address asks nothing.
  struct Case {
    std::string command;
    std::optional<std::string> prompt;
  } cases[] = {
      {R"({"cmd":"econ-swap","sell_o":true,"amt":"5","min":"4.4865"})",
       "Swap 5 wgO for at least 4.4865 QUSD through the house swap?\nContract: none set up on this network\nNetwork: Robinhood "
       "Chain testnet"},
      {R"({"cmd":"econ-swap","sell_o":false,"amt":" 1,000.50 ","min":"797"})",
       "Swap 1000.5 QUSD for at least 797 wgO through the house swap?\nContract: none set up on this network\nNetwork: Robinhood "
       "Chain testnet"},
      // A swap without the reviewed minimum asks nothing; the worker refuses it.
      {R"({"cmd":"econ-swap","sell_o":true,"amt":"5"})", std::nullopt},
      {R"({"cmd":"econ-mint","amt":"+2."})",
       "Burn 2 OMBRIX to mint QUSD?\nContract: none set up on this network\nNetwork: Robinhood Chain testnet"},
      // A bid pays the whole QUSD of its amount, and the question says so.
      {R"({"cmd":"outbid-bid","url":"https://a.test/","amt":"105.9"})",
       "Pay 105 QUSD to rank https://a.test/?\nContract: none set up on this network\nNetwork: "
       "Robinhood Chain testnet"},
      {R"({"cmd":"outbid-bid","url":"https://a.test/","amt":"0.9"})", std::nullopt},
      {R"({"cmd":"wallet-send","to":"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED","amt":"1"})", "Send 1 USDG to " + A + "?" + tail},
      {R"({"cmd":"wallet-send","asset":" Eth ","to":")" + A + R"(","amt":"12,345,678.000"})",
       "Send 12345678 ETH to " + A + "?" + tail},
      {R"({"cmd":"wallet-send","asset":"o","to":"@Alice","resolved":")" + A + R"(","amt":".5"})",
       "Send 0.5 OMBRIX to " + A + " (alice.hood)?" + tail},
      // What cannot be read asks nothing; the worker refuses it by the same rule.
      {R"({"cmd":"wallet-send","asset":"eth","to":")" + A + R"(","amt":"0,5"})", std::nullopt},
      {R"({"cmd":"wallet-send","to":"0xab","amt":"1"})", std::nullopt},
      {R"({"cmd":"wallet-send","to":"alice.hood","amt":"1"})", std::nullopt},
      {R"({"cmd":"wallet-send","to":")" + A + R"(","amt":"0"})", std::nullopt},
      {R"({"cmd":"econ-mint","amt":"0,5"})", std::nullopt},
      {R"({"cmd":"outbid-bid","url":"https://a.test/","amt":"1,00"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(p(c.command, "Robinhood Chain testnet"), c.prompt) << c.command;
  // These change no funds by themselves or only read, so they have no question. The empty result
  // here comes from the command and not from bad input, as each of them parses.
  for (const char* none : {R"({"cmd":"home"})", R"({"cmd":"lock-session"})", R"({"cmd":"passcode-unlock","pin":"1"})",
                           R"({"cmd":"wallet-resolve"})", R"({"cmd":"econ"})"})
    EXPECT_FALSE(p(none)) << none;

  // A route transaction asks the question its review registered; one that was not reviewed, or
  // differs from its review, asks nothing (the wallet refuses it).
  ombrix::rhc::route::QuoteRequest q;
  q.from_address = "0x1111111111111111111111111111111111111111";
  q.from_amount = 1;
  // A token transfer: the four-byte selector, then 128 zeros for the two 32-byte arguments,
  // recipient and amount.
  const std::string data = "0xa9059cbb" + std::string(128, '0');
  // The id returned ties the later command to this exact transaction: chain, target, data and
  // value. The value 0x2386f26fc10000 is 10^16 wei, which is the 0.01 ETH of the summary text.
  auto rid = ombrix::rhc::route::register_reviewed_route(
      q, nlohmann::json{{"chainId", 4663}, {"to", A}, {"data", data}, {"value", "0x2386f26fc10000"}}, "You send 0.01 ETH.");
  ASSERT_TRUE(rid);
  // Left open on purpose, without the final quote and brace, so that the checks below can lengthen
  // the data before they close the message.
  const std::string exec = R"({"cmd":"wallet-exec","route_id":")" + *rid + R"(","chain_id":4663,"to":")" + A +
                           R"(","value":"0x2386f26fc10000","data":")" + data;
  // The question comes from the register, looked up by the id and the same fields, and not from
  // anything the page wrote as text.
  EXPECT_EQ(p(exec + "\"}"), ombrix::rhc::route::reviewed_route_question(*rid, A, data, "0x2386f26fc10000", 4663));
  // The registered summary comes first, followed by a line decoded from the data, so the person
  // also sees which call is made.
  EXPECT_NE(p(exec + "\"}")->find("You send 0.01 ETH.\nCall: transfer (recipient "), std::string::npos);
  // One more zero byte at the end of the data. The id is still known, but the transaction is no
  // longer the reviewed one, so there is no question.
  EXPECT_FALSE(p(exec + "00\"}"));
  // Here the id itself is unknown, so nothing can be asked whatever the other fields hold.
  EXPECT_FALSE(p(R"({"cmd":"wallet-exec","route_id":"r","value":"0x2386f26fc10000"})"));

  // An amount with line breaks is no amount: no question is built around it.
  EXPECT_FALSE(p(R"({"cmd":"wallet-send","to":")" + A + R"(","amt":")" + std::string("1\\n2\\r3") + "\"}"));
  // Creating the first wallet warns about no wallet it would replace; with one, it does.
  EXPECT_EQ(p(R"({"cmd":"login-create","code":"1234"})"),
            "Create a new wallet on this device? Its 12-word recovery phrase is shown once: write the words down "
            "and keep them offline.");
  // From here on a wallet is reported to exist. The same message now has another answer, so the
  // question depends on the device's state as well as on the command.
  set_wallet_probes({.wallet_exists = [] { return true; }});
  EXPECT_EQ(p(R"({"cmd":"login-create","code":"1234"})"),
            "Create a new wallet on this device? Save your existing wallet recovery material before replacing it.");
  reset_wallet_probes();
  // The line break, the tab and the DEL character each become one space. The literal is split
  // before "d" because C++ would otherwise read it as a further hex digit of \x7f.
  EXPECT_EQ(prompt_field("a\nb\tc\x7f" "d"), "a b c d");
  // The cap counts the ellipsis: of 5 places one is the mark, and the rest go two to the start and
  // two to the end. Keeping both ends leaves the tail of an address readable.
  EXPECT_EQ(prompt_field(std::string(10, 'x'), 5), "xx\xE2\x80\xA6xx");
  // Lengths count characters, not bytes. Three letters of two bytes each are cut to 2 places: one
  // letter and the ellipsis, with no letter split in half. The odd place goes to the start.
  EXPECT_EQ(prompt_field("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
}

// The vault question shows the operation as it will be sent (the steps it carries, the amount in
// its token) and the vault it goes to; what cannot be read asks nothing (the economy refuses it
// with the reason before anything is sent).
TEST(Prompts, TheVaultQuestionShowsWhatIsSentAndNamesTheVault) {
  const std::string V = "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB";
  // Answers for "vault" alone and gives an empty address for any other operation. If the vault
  // question looked up its contract under another name, the address in the tail would be missing.
  set_wallet_probes({.econ_contract = [&](std::string_view op) { return op == "vault" ? V : std::string(); }});
  const std::string tail = "\nContract: " + V + "\nNetwork: Robinhood Chain testnet";
  // Blank fields have defaults where the operation uses them: a loop with nothing filled in shows
  // 0 QUSD and 8 steps. A field the operation has no use for shows a dash, as the amount of an
  // unwind does. That is also why steps of "abc" do no harm to a deposit but leave an unwind
  // without a question. Steps of 0 and 40 are both out of range for a loop. "depositO" is compared
  // and shown in lower case, and its amount is in OMBRIX.
  struct Case { std::string command; std::optional<std::string> prompt; } cases[] = {
      {R"({"cmd":"econ-loop","op":"loop","amt":"2.5","steps":"12"})",
       "Authorize Corvex vault operation: loop\nAmount: 2.5 QUSD\nSteps: 12" + tail},
      {R"({"cmd":"econ-loop","op":"Loop","amt":"","steps":""})",
       "Authorize Corvex vault operation: loop\nAmount: 0 QUSD\nSteps: 8" + tail},
      {R"({"cmd":"econ-loop","op":"unwind","amt":"","steps":"+3"})",
       "Authorize Corvex vault operation: unwind\nAmount: \u2014\nSteps: 3" + tail},
      {R"({"cmd":"econ-loop","op":"depositO","amt":"1,000","steps":"abc"})",
       "Authorize Corvex vault operation: deposito\nAmount: 1000 OMBRIX\nSteps: \u2014" + tail},
      {R"({"cmd":"econ-loop","op":"loop","amt":"1","steps":"0"})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"loop","amt":"1","steps":"40"})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"unwind","amt":"","steps":"abc"})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"supply","amt":"1.+5","steps":""})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"supply","amt":"0","steps":""})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"borrow","amt":"0.0000000000000000001","steps":""})", std::nullopt},
      {R"({"cmd":"econ-loop","op":"swap","amt":"1","steps":""})", std::nullopt},
      {R"({"cmd":"econ-mint","amt":"1.+5"})", std::nullopt},
      {R"({"cmd":"econ-mint","amt":"1000000000000000000000000000000"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = parse_ipc_command(c.command);
    ASSERT_TRUE(e) << c.command;
    // Rows that expect nullopt go through binding as well, so a contract being set does not turn
    // unreadable input into a question.
    EXPECT_EQ(confirm_prompt(bind_reviewed_contract(*e), "Robinhood Chain testnet"), c.prompt) << c.command;
  }
  // The vault reviewed is the one the operation carries to the economy.
  auto bound = bind_reviewed_contract(*parse_ipc_command(R"({"cmd":"econ-loop","op":"loop","amt":"1","steps":"2"})"));
  EXPECT_EQ(bound.as<ev::EconLoop>()->contract, V);
  reset_wallet_probes();
}

// Names and other outside texts cannot hide, turn or push away the lines of a question: a name
// that is not a .hood name of letters, digits and "-" asks nothing, and the mail questions name
// what they do in words.
TEST(Prompts, OutsideTextCannotHideOrTurnTheQuestion) {
  // A good address is given as the resolved one, so the sends below can fail only because of the
  // name.
  const std::string A = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  // Takes JSON and not text, so the odd characters are escaped by the library and reach the parser
  // as a valid message. The refusals below therefore come from the prompt's rules, not from broken
  // JSON.
  auto p = [](const nlohmann::json& msg) {
    auto e = parse_ipc_command(msg.dump());
    return e ? confirm_prompt(bind_reviewed_contract(*e), "Robinhood Chain testnet") : std::nullopt;
  };
  // Sixty line separators, enough to push the rest of a question out of sight if they were shown
  // as they are.
  std::string seps;
  for (int i = 0; i < 60; ++i) seps += "\u2028";
  // Line separators, a right-to-left override inside and in front, a zero-width space, and a name
  // of 4000 plain letters. The last has no bad character, so its length alone must be enough to
  // refuse it.
  for (const std::string& name : {"alice" + seps + ".hood", std::string("(alice\u202E(dooh.wood"),
                                  std::string("\u202Eecila.hood"), std::string("al\u200Bice.hood"),
                                  std::string(4000, 'a') + ".hood"}) {
    // The same name is tried in all three commands that show one. Cleaning it up would not do: the
    // question would then show another name than the command carries.
    EXPECT_EQ(p({{"cmd", "wallet-send"}, {"to", name}, {"resolved", A}, {"amt", "1"}}), std::nullopt) << name;
    EXPECT_EQ(p({{"cmd", "qoxmail-hood"}, {"name", name}}), std::nullopt) << name;
    EXPECT_EQ(p({{"cmd", "qoxmail-send"}, {"to", name}, {"body", "hi"}}), std::nullopt) << name;
  }
  // The at sign is dropped, the letters are lowered and the ending is added, so the person sees
  // the full name that would be registered.
  EXPECT_EQ(p({{"cmd", "qoxmail-hood"}, {"name", "@Alice"}}), "Register alice.hood with this device wallet and pay network gas?");
  EXPECT_EQ(p({{"cmd", "qoxmail-send"}, {"to", "Bob.hood"}, {"body", "hi"}}),
            "Send encrypted mail to bob.hood and sign a postage voucher in QUSD?");
  // A board's link is shown escaped where it carries direction or invisible characters, and capped.
  auto bid = p({{"cmd", "outbid-bid"}, {"url", "https://a.test/\u202E\u200Bx" + std::string(400, 'y')}, {"amt", "12"}});
  // Unlike a name, a link with such characters is not refused. It still gets a question, with the
  // characters made visible.
  ASSERT_TRUE(bid);
  EXPECT_NE(bid->find("<U+202E><U+200B>x"), std::string::npos) << *bid;
  EXPECT_NE(bid->find("\u2026"), std::string::npos) << *bid;
  // The network has to remain the last line, so neither the 400 extra letters nor the escaped
  // characters may cut it off or move it.
  EXPECT_TRUE(bid->ends_with("\nNetwork: Robinhood Chain testnet")) << *bid;
  // The raw characters must be gone entirely; an escaped copy beside the original would still let
  // it turn or hide text.
  for (const char* hidden : {"\u202E", "\u200B", "\u2028"}) EXPECT_EQ(bid->find(hidden), std::string::npos);
}

// Every command of the page channel has its row here, drawn from the channel's own table: what it
// asks the person, from a sample message, or that it asks nothing. A new command without a row
// fails, so no signing command reaches a worker without a reviewed question of its own.
TEST(Prompts, EveryCommandOfTheChannelHasItsQuestionRow) {
  const std::string M = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  // All three probes answer the same for each command, so a row's expected text depends only on
  // the command and its arguments. The contract probe ignores the operation, since which contract
  // belongs to which write is tested above.
  set_wallet_probes({.network = [] { return uint64_t{46630}; },
                     .econ_contract = [&](std::string_view) { return M; },
                     .econ_network = [] { return std::string("Robinhood Chain testnet (46630)"); }});
  const std::string net = "\nNetwork: Robinhood Chain testnet (46630)";
  const std::string contract = "\nContract: " + M;
  // Every deploy command shares this sentence. It has no contract or network line, so their rows
  // compare equal to it as a whole.
  const std::string deploy = "Deploy a contract using this device wallet and pay network gas?";
  const std::string seed = "Authorize liquidity bootstrap using this device wallet?";
  // A row without arguments gives {} here, and the loop below builds its message from the command
  // name alone.
  struct Row {
    nlohmann::json args;  // the sample message without its "cmd"
    std::string question;  // the whole question; a trailing "…" means "starts with"
  };
  // Keyed by the command string and not by the variant, so both names of an alias need a row and
  // an alias cannot go untested. The samples are chosen to show a rule where there is one: a bid
  // of 12.7 asks about 12.
  const std::map<std::string, Row> asks = {
      {"econ-mint", {{{"amt", "1.5"}}, "Burn 1.5 OMBRIX to mint QUSD?" + contract + net}},
      {"econ-redeem", {{{"amt", "2"}}, "Burn 2 QUSD to mint OMBRIX?" + contract + net}},
      {"econ-deploy", {{}, deploy}},
      {"econ-seed", {{}, seed}},
      {"outbid-bid", {{{"url", "https://a.test/"}, {"amt", "12.7"}}, "Pay 12 QUSD to rank https://a.test/?" + contract + net}},
      {"dedevorar-bid", {{{"url", "https://a.test/"}, {"amt", "12"}}, "Pay 12 QUSD to rank https://a.test/?" + contract + net}},
      {"outbid-deploy", {{}, deploy}},
      {"dedevorar-deploy", {{}, deploy}},
      {"quzlist-pay", {{{"token", M}, {"amt", "10"}}, "Pay 10 QUSD to list " + M + "?" + contract + net}},
      {"zezivudiz-list-pay", {{{"token", M}, {"amt", "10"}}, "Pay 10 QUSD to list " + M + "?" + contract + net}},
      {"quzlist-deploy", {{}, deploy}},
      {"zezivudiz-list-deploy", {{}, deploy}},
      {"econ-loop-deploy", {{}, deploy}},
      {"econ-loop",
       {{{"op", "loop"}, {"amt", "3"}, {"steps", "4"}},
        "Authorize Corvex vault operation: loop\nAmount: 3 QUSD\nSteps: 4" + contract + net}},
      {"econ-house-deploy", {{}, deploy}},
      {"econ-house-seed", {{{"ombrix", "3"}, {"qusd", "4"}}, "Deposit 3 OMBRIX and 4 QUSD into House liquidity?" + contract + net}},
      {"econ-house-bootstrap", {{}, seed}},
      {"econ-swap",
       {{{"sell_o", true}, {"amt", "5"}, {"min", "4.5"}},
        "Swap 5 wgO for at least 4.5 QUSD through the house swap?" + contract + net}},
      {"econ-house-swap",
       {{{"sell_o", false}, {"amt", "5"}, {"min", "3"}},
        "Swap 5 QUSD for at least 3 wgO through the house swap?" + contract + net}},
      {"econ-swap-deploy", {{}, deploy}},
      {"wallet-send",
       {{{"asset", "eth"}, {"to", M}, {"amt", "0.5"}},
        "Send 0.5 ETH to " + M + "?" + net + "\nThis authorizes a transaction from your device wallet."}},
      {"wallet-import", {{}, "Replace this device wallet with the imported wallet? Save your existing recovery material first."}},
      {"login-restore", {{}, "Replace this device wallet with the imported wallet? Save your existing recovery material first."}},
      {"wallet-reveal-seed", {{}, "Reveal the wallet recovery phrase in the wallet page?…"}},
      {"wallet-export-key", {{}, "Export the wallet private key into the wallet page?…"}},
      {"login-continue", {{}, "Unlock this device wallet for this browser session?…"}},
      {"login-create", {{}, "Create a new wallet on this device?…"}},
      {"qoxmail-send", {{{"to", "bob.hood"}, {"body", "hi"}}, "Send encrypted mail to bob.hood and sign a postage voucher in QUSD?"}},
      {"qoxmail-hood", {{{"name", "bob"}}, "Register bob.hood with this device wallet and pay network gas?"}},
  };
  // Being listed here is a decision that the command may reach its worker without asking. A
  // command that signs or spends belongs in the map above instead.
  const std::set<std::string> asks_nothing = {
      "home", "back", "forward", "reload", "settings", "newtab", "nexttab", "prevtab", "cookies", "showfind",
      "focusurl", "zoomin", "zoomout", "zoomreset", "earn-toggle", "earn-submit", "desk", "blobs", "blob-snap",
      "boost", "econ", "outbid", "dedevorar", "quzlist", "zezivudiz-list", "wallet", "login-status", "logout",
      "lock-session", "passcode-lock", "touch", "activity", "patch-apply", "qoxmail-inbox", "go", "open", "pane",
      "closetab", "selecttab", "selecttabi", "star", "cookie-del", "find", "zoomset", "pref", "clear", "shield-dom",
      "econ-read", "radio-layout", "wallet-set-net", "wallet-resolve", "passcode-submit", "passcode-unlock",
      "passcode-set",
  };
  // A route's question is the one its quote registered with its review (the route tests draw it):
  // a transaction no review registered asks nothing, and the wallet refuses it.
  const std::set<std::string> asks_only_when_reviewed = {"wallet-exec"};
  const auto names = page_command_names();
  // Guards the other direction from the loop. The loop finds commands without a row; the sum finds
  // rows without a command, and also a name entered in two tables, which would be counted twice.
  // It does not stop the test, so the loop can still say which name is missing.
  EXPECT_EQ(names.size(), asks.size() + asks_nothing.size() + asks_only_when_reviewed.size())
      << "rows for commands the channel no longer has";
  for (std::string_view n : names) {
    const std::string name(n);
    if (asks_only_when_reviewed.count(name)) {
      // The message is well formed and names a route, but nothing registered that id, so it must
      // parse and still ask nothing.
      auto e = parse_ipc_command(nlohmann::json{{"cmd", name}, {"route_id", "r"}, {"chain_id", 4663}, {"to", M}}.dump());
      ASSERT_TRUE(e) << name;
      EXPECT_FALSE(confirm_prompt(bind_reviewed_contract(*e), wallet_network())) << name;
      continue;
    }
    // One message with arguments for all of these commands, so that silence cannot be put down to
    // a missing amount or recipient. Members a command does not know are passed over.
    if (asks_nothing.count(name)) {
      // Whatever it carries, it asks nothing.
      nlohmann::json msg{{"cmd", name}, {"url", "x"}, {"id", 1}, {"i", 0}, {"key", "k"}, {"what", "history"},
                         {"factor", 1.0}, {"code", "1"}, {"a", "1"}, {"b", "1"}, {"to", "bob.hood"}, {"amt", "1"}};
      // The numeric id suits selecttab and makes pane fail, so a failed parse is tried once more
      // with a text id.
      auto e = parse_ipc_command(msg.dump());
      // The comma expression changes the id first and then yields the whole message, which is what
      // gets dumped. Without the second operand only the id's text would be sent.
      if (!e) e = parse_ipc_command((msg["id"] = "history", msg).dump());  // a pane's id is a text
      ASSERT_TRUE(e) << name;
      EXPECT_FALSE(confirm_prompt(bind_reviewed_contract(*e), wallet_network())) << name;
      continue;
    }
    auto row = asks.find(name);
    if (row == asks.end()) {
      // A failure that does not end the test, followed by continue, so one run lists all the
      // commands that lack a row.
      ADD_FAILURE() << "\"" << name << "\" has no row: a command of the channel must say what it asks";
      continue;
    }
    // Braces left empty in a row need not produce a JSON object, so such a row starts from an
    // explicit empty one before its command name is added.
    nlohmann::json msg = row->second.args.is_object() ? row->second.args : nlohmann::json::object();
    msg["cmd"] = name;
    auto e = parse_ipc_command(msg.dump());
    ASSERT_TRUE(e) << name;
    // The same path as a real request: bind first, then ask. The wallet's network comes from the
    // probe set above.
    auto q = confirm_prompt(bind_reviewed_contract(*e), wallet_network());
    ASSERT_TRUE(q) << name << " asks nothing";
    const std::string& want = row->second.question;
    // The ellipsis takes three bytes in UTF-8, so cutting three from the end leaves the text the
    // question must begin with. A row without it is compared as a whole, which also catches lines
    // added at the end.
    if (want.ends_with("\u2026")) EXPECT_TRUE(q->starts_with(want.substr(0, want.size() - 3))) << name << ": " << *q;
    else EXPECT_EQ(*q, want) << name;
  }
  // The contract probe refers to the address declared in this test, so it may not stay installed
  // after the return.
  reset_wallet_probes();
}
