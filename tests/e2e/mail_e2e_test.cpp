// The mail and name pages in the real browser under Xvfb, against a fake mail relay on loopback.
// While the relay holds an inbox poll open for 8 s, a toolbar command is answered at once: the
// relay is waited on by the mail job thread and the API workers, never by the UI thread. On a
// local chain node (anvil), a letter goes to a second device (ombrix-dev sealing and opening as
// that device, in processes of its own) through the page's composer and the Authorize window, a
// name is claimed from the name bar, the name page shows the registry and the primary name and
// registers a second one; each name's transaction on the node is the one its sheet showed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "chain_steps.h"
#include "kit/browser_driver.h"
#include "kit/dev_tool.h"
#include "kit/fake_http.h"
#include "kit/fake_relay.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "lock_steps.h"
#include "sign_steps.h"

using namespace ombrix::testkit;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* kLocal = "ombrix://ombrix.localhost";

int toolbar_tabs(BrowserProcess& b) {
  return b.eval("toolbar", "return document.querySelectorAll('button.tab').length;").get<int>();
}

// The second device's mail identity: its X25519 secret and its handle.
const char* kBeeSecret = "5b1e6c9d0a7f3e2c4d8b9a0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445";
const char* kBee = "bee";

// Every text the page's toast shows from now on, kept in window.__toasts (it hides after 1.6 s).
void watch_toasts(BrowserProcess& b) {
  b.eval("page", "window.__toasts = []; const t = document.getElementById('toast');"
                 "new MutationObserver(() => { if (!t.hidden) window.__toasts.push(t.textContent); })"
                 ".observe(t, {attributes: true, childList: true, characterData: true, subtree: true});"
                 "return true;");
}

json mail_view(BrowserProcess& b) {
  try {
    return b.eval("page", "const $ = (id) => document.getElementById(id);"
                          "return {toasts: window.__toasts || [], me: $('me-line').textContent,"
                          " hoodBar: !$('hood-bar').hidden, composer: !$('composer').hidden,"
                          " threads: Array.from(document.querySelectorAll('#threads .row')).map((r) => r.dataset.key),"
                          " messages: Array.from(document.querySelectorAll('#messages .msg')).map("
                          "   (m) => [m.classList.contains('me') ? 'me' : 'them', m.firstChild ? m.firstChild.textContent : '']),"
                          " stamps: Array.from(document.querySelectorAll('#messages .stamp')).map((m) => m.textContent)};");
  } catch (const std::exception&) {
    return nullptr;  // between documents
  }
}

json qns_view(BrowserProcess& b) {
  try {
    return b.eval("page", "const $ = (id) => document.getElementById(id);"
                          "return {heading: $('heading').textContent, badge: $('badge').textContent,"
                          " lede: $('lede').textContent, deploy: !$('deploy-box').hidden,"
                          " rows: Array.from(document.querySelectorAll('#rows > *')).map((r) => r.textContent)};");
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Opens the signing sheet with `start` (page script) and gives it as reviewed, after sliding it
// with the real pointer and clicking Authorize in the shell's window.
json review_and_sign(BrowserProcess& b, const std::string& win, const std::string& start, const std::filesystem::path& shot) {
  b.eval("page", start + " return true;");
  json review;
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return (review = sign_sheet(b))["visible"] == true; }, std::chrono::seconds(60)))
      << review.dump();
  slide_and_authorize(b, win, shot);
  return review;
}

std::string row_of(const json& sheet, const std::string& key) {
  for (const auto& r : sheet.value("rows", json::array()))
    if (r.is_array() && r.size() == 2 && r[0] == key) return r[1].get<std::string>();
  return "";
}

// The string argument at `index` of ABI call data ("0x", the selector, head words, tail).
std::string abi_string_arg(const std::string& input, size_t index) {
  auto word = [&](size_t at) { return input.substr(10 + at * 64, 64); };
  size_t off = std::stoul(word(index).substr(48), nullptr, 16) / 32;
  size_t len = std::stoul(word(off).substr(48), nullptr, 16);
  std::string hex = input.substr(10 + (off + 1) * 64, len * 2), out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The transaction the node received for the hash the finished sheet shows is the one the review
// showed: sent to `registry` by the From row's address on chain 46630, calling register with the
// Name row's label.
void expect_signed_as_reviewed(Node& node, const json& review, const json& done, const std::string& registry) {
  const std::string hash = row_of(done, "Tx");
  ASSERT_FALSE(hash.empty()) << done.dump();
  const json tx = node.call("eth_getTransactionByHash", json::array({hash}));
  ASSERT_TRUE(tx.is_object()) << hash;
  auto lower = [](std::string v) { return ombrix::core::ascii_lower(v); };
  EXPECT_EQ(lower(tx.value("to", "")), lower(registry)) << tx.dump();
  EXPECT_EQ(lower(tx.value("from", "")), lower(row_of(review, "From"))) << review.dump();
  EXPECT_EQ(tx.value("chainId", ""), "0xb626");
  EXPECT_NE(row_of(review, "Network").find("46630"), std::string::npos) << review.dump();
  const std::string input = tx.value("input", "");
  ASSERT_GT(input.size(), 10u + 3 * 64);
  EXPECT_EQ(input.substr(0, 10), "0x656afdee") << "register(string,bytes32)";
  std::string name = row_of(review, "Name");
  ASSERT_TRUE(name.ends_with(".hood")) << review.dump();
  EXPECT_EQ(abi_string_arg(input, 0), name.substr(0, name.size() - 5));
}

long long ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace

TEST(MailE2E, WhileTheRelayHoldsAPollForEightSecondsAToolbarCommandAnswersAtOnce) {
  TempDir dir;
  private_keyring(dir.path());

  // The relay: every inbox listing is held 8 s before its answer; the first one's arrival is kept.
  constexpr auto kHold = std::chrono::milliseconds(8000);
  std::atomic<int64_t> held_at{0};  // steady-clock ticks of the first held listing, 0 before it
  FakeHttp relay;
  relay.fallback([&](const FakeRequest& r) {
    if (r.method == "GET" && r.path.starts_with("/inbox/")) {
      int64_t none = 0;
      held_at.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
      return FakeResponse{.body = "[]", .head_delay = kHold};
    }
    return FakeResponse{.status = 404, .body = R"({"error":"not found"})"};
  });
  // Every outside service the page may touch is the same loopback fake.
  std::ofstream(dir.path() / "endpoints.json")
      << json{{"ombrixdb", relay.url()}, {"rpc.46630", relay.url()}, {"explorer.46630", relay.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path(),
                    .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()},
                            {"OMBRIX_MAIL_RELAY", relay.url()}}}};
  b.wait_loaded();
  // The toolbar lists the start tab once the shell's first chrome state has reached it; on a
  // loaded machine that comes after the views have loaded.
  const int tabs = 1;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == tabs; }, std::chrono::seconds(60)))
      << toolbar_tabs(b);

  ASSERT_TRUE(b.load_and_wait(std::string(kLocal) + "/qoxmail.html", "typeof window.__setMail === 'function'"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return held_at.load() != 0; }, std::chrono::seconds(30)))
      << "the page's poll never reached the relay";
  const Clock::time_point hold_start{Clock::duration(held_at.load())};

  // The toolbar's new-tab button, pressed while the poll is held: the new tab shows in the toolbar.
  const auto pressed = Clock::now();
  b.eval("toolbar", "document.getElementById('newtab').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == tabs + 1; }, std::chrono::seconds(30)))
      << toolbar_tabs(b);
  const auto answered = Clock::now();

  std::cout << "toolbar answered " << ms_between(pressed, answered) << " ms after the press, "
            << ms_between(hold_start, answered) << " ms into the relay's 8000 ms hold\n";
  EXPECT_LT(ms_between(pressed, answered), 2000) << "the toolbar waited";
  // Well inside the hold: the held poll had not been answered yet.
  EXPECT_LT(ms_between(hold_start, answered), 4000) << "answered only near the end of the relay's hold";
  EXPECT_EQ(b.close(), 0);
}

TEST(MailE2E, ALetterToASecondDeviceANameClaimedFromTheNameBarAndTheRegistryOnTheNamePage) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kChainPhrase, "2468");
  if (HasFatalFailure()) return;
  Node node;
  ASSERT_TRUE(node.fund());

  FakeRelay relay;
  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  std::ofstream(dir.path() / "endpoints.json")
      << json{{"rpc.46630", node.anvil.url()}, {"explorer.46630", explorer.url()}, {"ombrixdb", explorer.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path(),
                    .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()},
                            {"OMBRIX_MAIL_RELAY", relay.url()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;
  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());

  ASSERT_TRUE(b.load_and_wait(std::string(kLocal) + "/qoxmail.html", "typeof window.__setMail === 'function'"));
  const json me = b.eval("page", "return (await (await fetch('/qoxmail/api/me')).json()).me;");
  const std::string handle = me.value("handle", "");
  ASSERT_FALSE(handle.empty()) << me.dump();

  // The second device writes first, sealed to this device's card, and its letter goes through the
  // relay: the page learns its card from the letter.
  const json first = run_dev_tool({"letter-seal", json{{"secret", kBeeSecret}, {"handle", kBee}, {"to", "@" + handle},
                                                      {"key", me["x25519"]}, {"body", "hello from bee"}}.dump()});
  ASSERT_TRUE(first.contains("packed")) << first.dump();
  relay.keep(first["cid"], first["packed"]);
  relay.deliver(handle, first["cid"]);
  json view;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        view = mail_view(b);
        return view.is_object() && view["threads"] == json::array({kBee});
      },
      std::chrono::seconds(60)))
      << view.dump();

  // This device answers from the composer of that thread; the shell asks in the Authorize window.
  b.eval("page", "location.hash = '#/bee'; return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return mail_view(b).value("composer", false); }, std::chrono::seconds(30)));
  watch_toasts(b);
  const std::string reply = "hello bee, this is the browser";
  b.eval("page", "const t = document.getElementById('body'); t.value = " + json(reply).dump() + ";"
                 "t.dispatchEvent(new Event('input', {bubbles: true}));"
                 "document.getElementById('send').click(); return true;");
  click_authorize(b, shots / "mail-authorize.png", [&] { EXPECT_EQ(relay.pins().size(), 1u) << "sent before the click"; });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        view = mail_view(b);
        return view.is_object() && !view["toasts"].empty();
      },
      std::chrono::seconds(60)))
      << view.dump();
  EXPECT_EQ(view["toasts"][0], "0.25\u00a2 $QUSD \u00b7 0 ETH \u00b7 relay");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        view = mail_view(b);
        return view.is_object() && view["messages"].size() == 2;
      },
      std::chrono::seconds(30)))
      << view.dump();
  EXPECT_EQ(view["messages"], json::array({json::array({"them", "hello from bee"}), json::array({"me", reply})}));
  painted_shot(b, shots / "mail-thread.png");

  // The second device finds the letter on the relay and opens it with its own secret.
  auto pins = relay.pins();
  pins.erase(first["cid"].get<std::string>());
  ASSERT_EQ(pins.size(), 1u);
  const json opened = run_dev_tool({"letter-open", json{{"secret", kBeeSecret}, {"packed", pins.begin()->second}}.dump()});
  EXPECT_EQ(opened.value("body", ""), reply) << opened.dump();
  EXPECT_EQ(opened.value("from", ""), "@" + handle);
  EXPECT_EQ(opened.value("to", ""), std::string("@") + kBee);

  // The registry deployed once from the name page, then a name claimed from the mail page's bar.
  ASSERT_TRUE(b.load_and_wait(std::string(kLocal) + "/qns.html", "typeof window.__setQns === 'function'"));
  json names;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (names = qns_view(b)).value("deploy", false); }, std::chrono::seconds(30)))
      << names.dump();
  review_and_sign(b, win, "document.getElementById('deploy-go').click();", shots / "qns-deploy-authorize.png");
  if (HasFatalFailure()) return;
  // Deployed by this device, the registry holds the TLD itself: "locked".
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (names = qns_view(b)).value("badge", "") == "locked"; },
                                         std::chrono::seconds(60)))
      << names.dump() << " " << sign_sheet(b).dump();
  EXPECT_EQ(names["deploy"], false);

  ASSERT_TRUE(b.load_and_wait(std::string(kLocal) + "/qoxmail.html", "typeof window.__setMail === 'function'"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return mail_view(b).value("hoodBar", false); }, std::chrono::seconds(30)));
  const std::string registry =
      b.eval("page", "return (await (await fetch('/qoxmail/api/qns', {cache: 'no-store'})).json()).registry || '';");
  ASSERT_EQ(registry.size(), 42u);
  json claim = review_and_sign(b, win,
                               "document.getElementById('hood-name').value = 'Ada7';"
                               "document.getElementById('hood-claim').click();",
                               shots / "mail-claim-authorize.png");
  if (HasFatalFailure()) return;
  EXPECT_EQ(claim["title"], "Claim ada7.hood");
  EXPECT_EQ(claim["label"], "Sign and claim");
  EXPECT_EQ(row_of(claim, "Name"), "ada7.hood");
  json done;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !row_of(done = sign_sheet(b), "Tx").empty(); }, std::chrono::seconds(60)))
      << done.dump();
  expect_signed_as_reviewed(node, claim, done, registry);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        view = mail_view(b);
        return view.is_object() && view.value("me", "").ends_with("@ada7.hood");
      },
      std::chrono::seconds(60)))
      << view.dump() << " " << sign_sheet(b).dump();
  EXPECT_FALSE(view["hoodBar"]);

  // The name page: the registry is live and the device answers as its claimed name.
  ASSERT_TRUE(b.load_and_wait(std::string(kLocal) + "/qns.html", "typeof window.__setQns === 'function'"));
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        names = qns_view(b);
        return names.value("heading", "") == "ada7.hood" && names.value("badge", "") == "locked";
      },
      std::chrono::seconds(60)))
      << names.dump();
  EXPECT_EQ(names["deploy"], false);
  EXPECT_EQ(names["rows"][3], "Reverseada7.hood");
  EXPECT_EQ(names["lede"], "This device\u2019s reverse name.");
  EXPECT_TRUE(names["rows"].is_array() && names["rows"].size() > 1 && names["rows"][1].get<std::string>().starts_with("Registry0x"))
      << names.dump();
  painted_shot(b, shots / "qns-live.png");

  // A second name registered from the name page: the sheet shows the registry and the device, and
  // the node holds that transaction.
  b.eval("page", "const r = document.getElementById('reg'); r.value = 'ada8';"
                 "r.dispatchEvent(new Event('input', {bubbles: true})); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("page", "return document.getElementById('reg-hint').textContent;") == "ada8.hood is available."; },
      std::chrono::seconds(30)));
  json reg = review_and_sign(b, win, "document.getElementById('reg-go').click();", shots / "qns-register-authorize.png");
  if (HasFatalFailure()) return;
  EXPECT_EQ(reg["title"], "Register ada8.hood");
  EXPECT_EQ(reg["label"], "Sign and register");
  EXPECT_EQ(ombrix::core::ascii_lower(row_of(reg, "Registry")), ombrix::core::ascii_lower(registry)) << reg.dump();
  EXPECT_EQ(row_of(reg, "From"), row_of(claim, "From"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !row_of(done = sign_sheet(b), "Tx").empty(); }, std::chrono::seconds(60)))
      << done.dump();
  expect_signed_as_reviewed(node, reg, done, registry);
  EXPECT_EQ(b.close(), 0);
}
