// The event loop on the headless backend: page commands through the gate and the command gate
// (lock refusal, the Authorize dialog), the auto-lock on the settable clock, replies pinned to the
// document that asked, the cached wallet state, the chrome push, and the workers' queues.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/clock.h"
#include "deskstore/browse.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/confirm.h"
#include "shell/loop.h"
#include "shell/security.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/throttle.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "rhc/poller.h"

using namespace ombrix;
using namespace ombrix::shell;
using platform::ViewId;
using nlohmann::json;
namespace hl = ombrix::platform::headless;

namespace {

const std::string kL = "ombrix://ombrix.localhost";
const std::string kTokA = "0123abcd-0000-4000-8000-00000000aaaa";
const std::string kTokB = "0123abcd-0000-4000-8000-00000000bbbb";

std::string with_doc(std::string msg, const std::string& tok = kTokA) {
  msg.pop_back();
  return msg + ",\"document\":\"" + tok + "\"}";
}

template <class T>
std::vector<T> drain(core::Channel<T>& c) {
  std::vector<T> out;
  while (auto j = c.try_recv()) out.push_back(std::move(*j));
  return out;
}

// The loop with its views on the headless backend, fake wallet probes, a scripted Authorize
// dialog, and job queues the test reads itself (no worker threads unless a test starts them).
struct LoopFixture : testing::Test {
  testkit::TempDataDir data;
  std::shared_ptr<core::Channel<EconJob>> econ = std::make_shared<core::Channel<EconJob>>();
  std::shared_ptr<core::Channel<WalletJob>> wallet = std::make_shared<core::Channel<WalletJob>>();
  bool has_wallet = true, has_passcode = true;
  std::atomic<bool> unlocked{false};
  std::atomic<uint64_t> chain{46630};  // the wallet's network as market.json names it
  std::vector<std::string> prompts;
  bool authorize = true;

  void SetUp() override {
    hl::reset();
    core::set_test_clock_ms(10'000'000);
    for (int i = 0; i < platform::kViewCount; ++i) {
      platform::ViewSpec spec;
      spec.id = ViewId(i);
      spec.start_url = start_url(ViewId(i));
      ASSERT_TRUE(platform::create_view(spec));
    }
    browser().zoom = 1.0;
    browser().radio = {};
    loop_state() = LoopState{};
    init_loop(make_loop_proxy(), start_url(ViewId::Page), WorkerSenders{econ, wallet});
    platform::set_callbacks(loop_callbacks());
    set_wallet_probes(WalletProbes{[this] { return has_wallet; }, [this] { return has_passcode; },
                                   [this] { return unlocked.load(); }, [this] { unlocked = false; },
                                   [this] { return chain.load(); }});
    set_authorize_window([this](const std::string& p) {
      prompts.push_back(p);
      return authorize;
    });
    hl::finish_load(ViewId::Page, start_url(ViewId::Page));
    hl::pump();
    clear_scripts();
  }
  void TearDown() override {
    set_authorize_window(nullptr);
    reset_wallet_probes();
    loop_state() = LoopState{};
    core::clear_test_clock();
  }

  // The page view shows `url` (as after a load the page made itself); what the load itself ran
  // and queued is cleared.
  void show(const std::string& url) {
    hl::finish_load(ViewId::Page, url);
    hl::pump();
    clear_scripts();
    drain(*wallet);
    drain(*econ);
  }
  void send(const std::string& sender, const std::string& msg, ViewId view = ViewId::Page) {
    hl::post_message(view, sender, msg);
    hl::pump();
  }
  void post(UserEvent e) {
    ASSERT_FALSE(post_event(loop_state().proxy, std::move(e)));
    hl::pump();
  }
  void clear_scripts() {
    for (auto& v : hl::record().views) v.scripts.clear();
  }
  std::vector<std::string>& scripts(ViewId v) { return hl::record().views[int(v)].scripts; }
  // The page scripts that contain `needle`.
  int page_runs(const std::string& needle) {
    int n = 0;
    for (auto& s : scripts(ViewId::Page))
      if (s.find(needle) != std::string::npos) ++n;
    return n;
  }
  std::string pin(const std::string& url, const std::string& tok) {
    return " && location.href === " + json(url).dump() + " && window.__ombrixDocument === " + json(tok).dump() + ")";
  }
};

UserEvent reply_to(std::optional<PageRef> page, UserEvent inner) {
  return make_event(ev::PageReply{std::move(page), std::make_shared<UserEvent>(std::move(inner))});
}

}  // namespace

TEST_F(LoopFixture, PromptedCommandWhileLockedIsRefusedWithoutDialogOrJob) {
  const std::string page = kL + "/wallet.html";
  show(page);
  send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
  EXPECT_TRUE(prompts.empty());
  EXPECT_TRUE(drain(*wallet).empty());
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  const std::string& s = scripts(ViewId::Page)[0];
  EXPECT_NE(s.find(wallet_error_script("Unlock the wallet first.")), std::string::npos);
  EXPECT_NE(s.find(pin(page, kTokA)), std::string::npos) << s;

  // The commands that unlock or replace the wallet still reach the dialog.
  send(page, with_doc(R"({"cmd":"wallet-import","secret":"words"})"));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0],
            "Replace this device wallet with the imported wallet? Save your existing recovery material first.");
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<wallet_req::Import>(jobs[0].request).secret, "words");
  EXPECT_EQ(jobs[0].page, (PageRef{page, kTokA}));
}

TEST_F(LoopFixture, ThePasscodeOfANewOrImportedWalletReachesTheWalletWithIt) {
  // Locked: each passes the dialog and its job carries the passcode the page sent ("" for none).
  struct Case {
    const char* page;
    const char* command;
    std::string secret, code;
  } cases[] = {
      {"/wallet.html", R"({"cmd":"wallet-import","secret":"words","code":"2468"})", "words", "2468"},
      {"/login.html", R"({"cmd":"login-restore","secret":"key","code":"1357"})", "key", "1357"},
      {"/login.html", R"({"cmd":"login-restore","secret":"key"})", "key", ""},
      {"/login.html", R"({"cmd":"login-create","code":"0420"})", "", "0420"},
      {"/login.html", R"({"cmd":"login-create"})", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string page = kL + c.page;
    show(page);
    send(page, with_doc(c.command));
    auto jobs = drain(*wallet);
    ASSERT_EQ(jobs.size(), 1u);
    if (auto* i = std::get_if<wallet_req::Import>(&jobs[0].request)) {
      EXPECT_EQ(i->secret, c.secret);
      EXPECT_EQ(i->code, c.code);
    } else if (auto* r = std::get_if<wallet_req::LoginRestore>(&jobs[0].request)) {
      EXPECT_EQ(r->secret, c.secret);
      EXPECT_EQ(r->code, c.code);
    } else {
      ASSERT_TRUE(std::holds_alternative<wallet_req::LoginCreate>(jobs[0].request));
      EXPECT_EQ(std::get<wallet_req::LoginCreate>(jobs[0].request).code, c.code);
    }
  }
  EXPECT_EQ(prompts.size(), std::size(cases));
}

TEST_F(LoopFixture, AuthorizeRejectAndCommandsWithoutPrompt) {
  unlocked = true;
  const std::string page = kL + "/pay.html?to=x";
  show(page);
  authorize = false;
  send(page, with_doc(R"({"cmd":"wallet-send","asset":"usdg","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"2"})"));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0],
            "Send 2 USDG to 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed?\nNetwork: Robinhood Chain testnet (46630)\n"
            "This authorizes a transaction from your device wallet.");
  EXPECT_TRUE(drain(*wallet).empty());
  EXPECT_EQ(page_runs(wallet_error_script("Authorization cancelled.")), 1);

  authorize = true;
  send(page, with_doc(R"({"cmd":"wallet-send","asset":"usdg","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"2"})", kTokB));
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  auto& sendreq = std::get<wallet_req::Send>(jobs[0].request);
  EXPECT_EQ(sendreq.to, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  EXPECT_EQ(sendreq.amt, "2");
  EXPECT_EQ(jobs[0].page, (PageRef{page, kTokB}));

  // Status requests and the lock need no dialog and go straight to the workers.
  send(page, with_doc(R"({"cmd":"wallet"})"));
  send(page, with_doc(R"({"cmd":"econ"})"));
  EXPECT_EQ(prompts.size(), 2u);
  ASSERT_EQ(drain(*wallet).size(), 1u);
  auto ej = drain(*econ);
  ASSERT_EQ(ej.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<econ_req::Snap>(ej[0].request));
}

// The send carries the network its question named: a switch that lands while the person reads the
// question (queued behind it for the wallet worker) does not move the send to the other chain.
TEST_F(LoopFixture, ASendCarriesTheNetworkItsQuestionNamed) {
  unlocked = true;
  const std::string page = kL + "/wallet.html";
  show(page);
  set_authorize_window([&](const std::string& p) {
    prompts.push_back(p);
    chain = 4663;  // the switch is written while the window is open
    return true;
  });
  send(page, with_doc(R"({"cmd":"wallet-send","asset":"eth","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("\nNetwork: Robinhood Chain testnet (46630)\n"), std::string::npos) << prompts[0];
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<wallet_req::Send>(jobs[0].request).chain_id, 46630u);
  // The next send is asked about, and bound to, the network named now.
  send(page, with_doc(R"({"cmd":"wallet-send","asset":"eth","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})", kTokB));
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[1].find("\nNetwork: Robinhood Chain mainnet (4663)\n"), std::string::npos) << prompts[1];
  jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<wallet_req::Send>(jobs[0].request).chain_id, 4663u);
  // A page cannot name the chain itself.
  auto forged = parse_ipc_command(R"({"cmd":"wallet-send","to":"x","amt":"1","chain_id":4663})");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->as<ev::WalletSend>()->chain_id, 0u);
}

TEST_F(LoopFixture, OnlyOneDialogAtATimeInTheProcess) {
  unlocked = true;
  const std::string page = kL + "/pay.html";
  show(page);
  // A dialog held open on another thread (a local API request's, say).
  std::mutex m;
  std::condition_variable cv;
  bool open = false, release = false;
  set_authorize_window([&](const std::string& p) {
    std::unique_lock lk(m);
    prompts.push_back(p);
    open = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    return true;
  });
  std::thread other([] { EXPECT_TRUE(authorize_dialog("Register x.hood?")); });
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return open; });
  }
  send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
  EXPECT_EQ(page_runs(wallet_error_script("Authorization cancelled.")), 1);
  EXPECT_TRUE(drain(*wallet).empty());
  {
    std::lock_guard lk(m);
    EXPECT_EQ(prompts.size(), 1u);  // the second request showed nothing
    release = true;
  }
  cv.notify_all();
  other.join();
  // Once it is closed the next request gets its own dialog.
  send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_EQ(drain(*wallet).size(), 1u);
}

// The dialog opened by a page command runs the event loop inside it (the platform's own dialog,
// answered by the headless backend). What arrives meanwhile (another page command, a window event)
// waits in the queue: the handler is not entered again until the open command is done, and the
// waiting command then gets a dialog of its own.
TEST_F(LoopFixture, EventsArrivingWhileTheDialogIsOpenWaitForTheCommandThatOpenedIt) {
  unlocked = true;
  const std::string page = kL + "/pay.html";
  show(page);
  set_authorize_window(platform_authorize);
  int turns = 0;
  std::vector<size_t> jobs_seen_inside;
  hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
    jobs_seen_inside.push_back(wallet->size());
    if (hl::record().authorize_prompts.size() == 1 && ++turns == 1) {
      // The person has not decided yet; the page sends a second send and the window is resized.
      hl::post_message(ViewId::Page, page, with_doc(R"({"cmd":"wallet-send","to":"0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359","amt":"2"})"));
      hl::resize(1000, 700);
      return std::nullopt;
    }
    return true;
  });
  const auto bounds_before = hl::record().views[int(ViewId::Page)].bounds;
  send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));

  const auto& shown = hl::record().authorize_prompts;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].starts_with("Send 1 USDG to 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed?")) << shown[0];
  EXPECT_TRUE(shown[1].starts_with("Send 2 USDG to 0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359?")) << shown[1];
  // Inside the first dialog nothing had reached the worker; inside the second, the first had.
  ASSERT_GE(jobs_seen_inside.size(), 3u);
  EXPECT_EQ(jobs_seen_inside[0], 0u);
  EXPECT_EQ(jobs_seen_inside[1], 0u);
  EXPECT_EQ(jobs_seen_inside.back(), 1u);
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(std::get<wallet_req::Send>(jobs[0].request).to, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  EXPECT_EQ(std::get<wallet_req::Send>(jobs[1].request).to, "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359");
  // The resize was handled once the handler had returned.
  EXPECT_NE(hl::record().views[int(ViewId::Page)].bounds, bounds_before);
  EXPECT_FALSE(hl::record().authorize_open);
}

// A prompted command belongs to the document that sent it. While its dialog is open, another
// document committing in that view or the view's web process ending closes the dialog as a
// refusal, and the command goes nowhere even though the person then says yes; what happens in
// another view leaves the dialog alone.
TEST_F(LoopFixture, TheDialogOfAPromptedCommandClosesWhenItsDocumentGoes) {
  unlocked = true;
  const std::string page = kL + "/pay.html";
  set_authorize_window(platform_authorize);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool sent;
  } cases[] = {
      {"an outside page commits", [] { hl::commit_load(ViewId::Page, "http://127.0.0.1:8000/"); }, false},
      {"the page reloads", [&] { hl::commit_load(ViewId::Page, page); }, false},
      {"the page's web process ends", [] { hl::end_web_process(ViewId::Page, "crashed"); }, false},
      {"the sidebar loads a document", [] { hl::finish_load(ViewId::Sidebar, start_url(ViewId::Sidebar)); }, true},
      {"nothing", [] {}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(page);
    hl::record().authorize_prompts.clear();
    int turns = 0;
    hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
      if (++turns > 1) return true;  // the person authorizes
      c.meanwhile();
      platform::post_to_ui([] {});  // the dialog's loop turns again
      return std::nullopt;
    });
    send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
    hl::pump();
    EXPECT_EQ(hl::record().authorize_prompts.size(), 1u);
    EXPECT_EQ(hl::record().authorize_closed, !c.sent);
    EXPECT_EQ(drain(*wallet).size(), c.sent ? 1u : 0u);
  }
}

// Two sends queued by a page, then the view goes to an outside page while the first one's dialog
// is open: that dialog closes, the second command gets none, nothing reaches the wallet and the
// outside page is sent nothing. A command whose document went before the loop took it up is
// dropped the same way.
TEST_F(LoopFixture, QueuedPromptsOfADocumentThatWentAreDroppedWithoutADialog) {
  unlocked = true;
  const std::string page = kL + "/pay.html", outside = "http://127.0.0.1:8000/";
  const std::string send_cmd = with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})");
  show(page);
  set_authorize_window(platform_authorize);
  bool navigated = false;
  hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
    if (navigated) return true;
    navigated = true;
    hl::post_message(ViewId::Page, page, send_cmd);
    hl::commit_load(ViewId::Page, outside);
    return std::nullopt;
  });
  send(page, send_cmd);
  hl::finish_load(ViewId::Page, outside);
  hl::pump();
  EXPECT_EQ(hl::record().authorize_prompts.size(), 1u);
  EXPECT_TRUE(drain(*wallet).empty());
  EXPECT_EQ(page_runs("Authorization cancelled."), 0);
  const std::string log = testkit::slurp(data.data() / "ombrix.log");
  EXPECT_NE(log.find("authorize: the dialog closed, the document that asked is gone"), std::string::npos) << log;
  EXPECT_NE(log.find("authorize: WalletSend from the page view dropped, its document is no longer shown"),
            std::string::npos)
      << log;

  // Sent by a built-in page whose place another document took before the loop ran.
  show(page);
  hl::record().authorize_prompts.clear();
  hl::post_message(ViewId::Page, page, send_cmd);
  hl::commit_load(ViewId::Page, page);
  hl::pump();
  EXPECT_TRUE(hl::record().authorize_prompts.empty());
  EXPECT_TRUE(drain(*wallet).empty());
}

// A view whose web process ended is loaded again and the end is logged with its reason: a chrome
// view loads its start page and gets the chrome state once that has loaded; the page view loads
// the address it showed, its start page when it ends again before that has loaded, and nothing
// at a third end in a row; a finished load starts the count again.
// The page view's first load brings the chrome state to every view, but a chrome view whose own
// start page finishes later would miss it: its first load gets the state itself, once.
TEST_F(LoopFixture, EachChromeViewGetsTheChromeStateWhenItsStartPageFirstLoads) {
  for (ViewId v : {ViewId::Sidebar, ViewId::Toolbar, ViewId::Radio}) {
    SCOPED_TRACE(platform::view_name(v));
    clear_scripts();
    hl::finish_load(v, start_url(v));
    hl::pump();  // the tab list goes with the next frame
    const auto& got = scripts(v);
    EXPECT_NE(std::find(got.begin(), got.end(), theme_push("dark")), got.end());
    if (v == ViewId::Toolbar) {
      EXPECT_NE(std::find(got.begin(), got.end(), tabs_push(loop_state().tabs.list_json())), got.end());
      EXPECT_NE(std::find(got.begin(), got.end(), set_url_script(start_url(ViewId::Page))), got.end());
    }
    clear_scripts();
    hl::finish_load(v, start_url(v));  // loaded again: no push of its own
    hl::pump();
    EXPECT_TRUE(scripts(v).empty());
  }
}

TEST_F(LoopFixture, AViewWhoseWebProcessEndedIsLoadedAgainAndTheEndIsLogged) {
  auto loads = [](ViewId v) { return hl::record().views[int(v)].loads; };
  for (ViewId v : {ViewId::Sidebar, ViewId::Toolbar, ViewId::Radio}) {
    SCOPED_TRACE(platform::view_name(v));
    const size_t before = loads(v).size();
    hl::end_web_process(v, "crashed");
    ASSERT_EQ(loads(v).size(), before + 1);
    EXPECT_EQ(loads(v).back(), start_url(v));
    clear_scripts();
    hl::finish_load(v, start_url(v));
    EXPECT_FALSE(scripts(v).empty()) << "no chrome state after the reload";
    clear_scripts();
    hl::finish_load(v, start_url(v));  // an ordinary load later: no push of its own
    EXPECT_TRUE(scripts(v).empty());
  }
  hl::end_web_process(ViewId::Toolbar, "exceeded its memory limit");
  clear_scripts();
  hl::finish_load(ViewId::Toolbar, start_url(ViewId::Toolbar));
  hl::pump();  // the tab list goes with the next frame
  EXPECT_EQ(std::count(scripts(ViewId::Toolbar).begin(), scripts(ViewId::Toolbar).end(),
                       tabs_push(loop_state().tabs.list_json())),
            1);

  const std::string wallet_page = kL + "/wallet.html";
  loop_state().tabs.navigate(wallet_page);
  show(wallet_page);
  struct Step {
    const char* what;
    std::optional<std::string> load;  // what the page view loads then
  } steps[] = {{"the first end", wallet_page}, {"an end before that loaded", start_url(ViewId::Page)},
               {"a third end in a row", std::nullopt}};
  for (auto& st : steps) {
    SCOPED_TRACE(st.what);
    const auto before = loads(ViewId::Page);
    hl::end_web_process(ViewId::Page, "crashed");
    if (st.load) {
      ASSERT_EQ(loads(ViewId::Page).size(), before.size() + 1);
      EXPECT_EQ(loads(ViewId::Page).back(), *st.load);
    } else {
      EXPECT_EQ(loads(ViewId::Page), before);
    }
  }
  show(start_url(ViewId::Page));
  hl::end_web_process(ViewId::Page, "crashed");
  EXPECT_EQ(loads(ViewId::Page).back(), start_url(ViewId::Page)) << "a finished load starts the count again";

  const std::string log = testkit::slurp(data.data() / "ombrix.log");
  for (const char* line : {"web process of the sidebar view ended: crashed", "web process of the radio view ended: crashed",
                           "web process of the toolbar view ended: exceeded its memory limit",
                           "web process of the page view ended: crashed"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A page command while a local API request's dialog is open on a worker thread: the worker's
// dialog is shown by the UI thread, the page command is refused at once without a window, and the
// worker gets the person's answer.
TEST_F(LoopFixture, PageCommandDuringAWorkersDialogIsRefusedAndTheWorkerGetsItsAnswer) {
  unlocked = true;
  const std::string page = kL + "/pay.html";
  show(page);
  set_authorize_window(platform_authorize);
  bool page_answered_inside = false;
  hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
    if (!page_answered_inside) {
      send(page, with_doc(R"({"cmd":"wallet-send","to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amt":"1"})"));
      page_answered_inside = page_runs(wallet_error_script("Authorization cancelled.")) == 1;
    }
    return true;
  });
  std::atomic<int> result{-1};
  std::thread api([&] { result = authorize_dialog("Register x.hood?") ? 1 : 0; });
  // The worker's request arrives as a UI task; the UI thread runs it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hl::pump() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  api.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(page_answered_inside);
  EXPECT_EQ(hl::record().authorize_prompts, std::vector<std::string>{"Register x.hood?"});
  EXPECT_TRUE(drain(*wallet).empty());
}

TEST_F(LoopFixture, AutoLockAtTheTimeoutAndNotBefore) {
  unlocked = true;
  const std::string home = start_url(ViewId::Page);
  send(home, with_doc(R"({"cmd":"pref","key":"lock_timeout_secs","value":120})"));
  EXPECT_EQ(loop_state().desk.prefs.lock_timeout_secs, 120u);
  send(home, with_doc(R"({"cmd":"touch"})"));  // activity at t0
  const auto loads_before = hl::record().views[2].loads.size();

  core::advance_test_clock_ms(119'999);
  hl::pump();
  post(make_event(ev::ChainStatus{"{}"}));  // not activity; the check runs and finds 119 s
  EXPECT_TRUE(unlocked);
  EXPECT_TRUE(drain(*wallet).empty());
  EXPECT_EQ(hl::record().views[2].loads.size(), loads_before);

  core::advance_test_clock_ms(1);  // 120 s: the loop wakes by itself
  EXPECT_GE(hl::pump(), 1u);
  EXPECT_FALSE(unlocked);
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<wallet_req::Lock>(jobs[0].request));
  EXPECT_FALSE(jobs[0].page);
  const std::string lock = kL + "/lock.html?next=home";
  ASSERT_GT(hl::record().views[2].loads.size(), loads_before);
  EXPECT_EQ(hl::record().views[2].loads.back(), lock);
  EXPECT_EQ(loop_state().tabs.active_tab().history.back(), lock);
  EXPECT_TRUE(loop_state().tabs.navigating);
  EXPECT_EQ(shield_page(), lock);

  // Locked: nothing more happens, however long it stays idle.
  core::advance_test_clock_ms(10'000'000);
  post(make_event(ev::ChainStatus{"{}"}));
  EXPECT_TRUE(drain(*wallet).empty());
}

TEST_F(LoopFixture, NoAutoLockWithTimeoutZeroOrWithoutPasscode) {
  const std::string home = start_url(ViewId::Page);
  struct Case { const char* timeout; bool passcode; } cases[] = {{"0", true}, {"60", false}};
  for (auto& c : cases) {
    unlocked = true;
    has_passcode = c.passcode;
    send(home, with_doc(std::string(R"({"cmd":"pref","key":"lock_timeout_secs","value":)") + c.timeout + "}"));
    core::advance_test_clock_ms(100'000'000);
    hl::pump();
    post(make_event(ev::ChainStatus{"{}"}));
    EXPECT_TRUE(unlocked) << c.timeout;
    EXPECT_TRUE(drain(*wallet).empty()) << c.timeout;
  }
}

TEST_F(LoopFixture, ActivityMovesTheDeadlineAndOutsidePagesDoNot) {
  unlocked = true;
  const std::string home = start_url(ViewId::Page);
  send(home, with_doc(R"({"cmd":"pref","key":"lock_timeout_secs","value":60})"));
  core::advance_test_clock_ms(50'000);
  hl::focus(true);  // window activity
  core::advance_test_clock_ms(50'000);
  hl::pump();
  EXPECT_TRUE(unlocked);
  hl::post_message(ViewId::Page, "https://example.com/", R"({"cmd":"zoomin"})");  // not activity
  hl::pump();
  core::advance_test_clock_ms(10'000);
  hl::pump();
  EXPECT_FALSE(unlocked);
}

TEST_F(LoopFixture, SettingsRules) {
  const std::string home = start_url(ViewId::Page);
  struct Case { const char* value; uint64_t want; } timeouts[] = {
      {"30", 60}, {"100000", 86400}, {"0", 0}, {"-5", 0}, {"\"15\"", 900}, {"120.9", 120}, {"-0.5", 0},
      {"1e30", 86400}, {"null", 900}, {"600", 600},
  };
  for (auto& c : timeouts) {
    send(home, with_doc(std::string(R"({"cmd":"pref","key":"lock_timeout","value":)") + c.value + "}"));
    EXPECT_EQ(loop_state().desk.prefs.lock_timeout_secs, c.want) << c.value;
  }
  send(home, with_doc(R"({"cmd":"pref","key":"restore_last","value":"yes"})"));
  EXPECT_FALSE(loop_state().desk.prefs.restore_last);
  send(home, with_doc(R"({"cmd":"pref","key":"boost","value":"yes"})"));
  EXPECT_TRUE(loop_state().desk.prefs.boost);
  send(home, with_doc(R"({"cmd":"pref","key":"theme","value":"LIGHT"})"));
  EXPECT_EQ(loop_state().desk.prefs.theme, "light");
  EXPECT_FALSE(hl::record().dark_theme_calls.back());
  send(home, with_doc(R"({"cmd":"pref","key":"theme","value":false})"));
  EXPECT_EQ(loop_state().desk.prefs.theme, "dark");
  EXPECT_TRUE(hl::record().dark_theme_calls.back());
  send(home, with_doc(R"({"cmd":"pref","key":"homepage","value":7})"));
  EXPECT_EQ(loop_state().desk.prefs.homepage, "ombrix://home");
  send(home, with_doc(R"J({"cmd":"pref","key":"homepage","value":"javascript:alert(1)"})J"));
  EXPECT_EQ(loop_state().desk.prefs.homepage, "ombrix://home");

  struct Z { const char* factor; double want; } zooms[] = {{"1.234", 1.23}, {"0.1", 0.25}, {"7", 5.0}, {"1.25", 1.25}};
  for (auto& z : zooms) {
    send(home, with_doc(std::string(R"({"cmd":"zoomset","factor":)") + z.factor + "}"));
    EXPECT_DOUBLE_EQ(hl::record().views[2].zoom, z.want) << z.factor;
    EXPECT_DOUBLE_EQ(loop_state().desk.prefs.zoom, z.want);
  }
  // The zoom push carries the percent: 1.25 is 125.
  EXPECT_NE(scripts(ViewId::Toolbar).back().find("window.__setZoom(125,true)"), std::string::npos);
}

TEST_F(LoopFixture, RepliesRunOnlyInTheDocumentThatAsked) {
  const std::string page = kL + "/wallet.html";
  show(page);
  const PageRef asker{page, kTokA};
  post(reply_to(asker, make_event(ev::WalletError{"no session"})));
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  EXPECT_NE(scripts(ViewId::Page)[0].find(pin(page, kTokA) + " { " + wallet_err_push("no session")),
            std::string::npos)
      << scripts(ViewId::Page)[0];

  // After a reload the same address has a new document: the reply still names the old token, so
  // the page-side guard refuses it (the guard text carries the old token, not the new one).
  clear_scripts();
  post(reply_to(asker, make_event(ev::EconErr{"mint", kEconMissing})));
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  EXPECT_NE(scripts(ViewId::Page)[0].find(kTokA), std::string::npos);
  EXPECT_EQ(scripts(ViewId::Page)[0].find(kTokB), std::string::npos);

  // A page that went to an outside site gets nothing at all.
  show("https://example.com/");
  post(reply_to(asker, make_event(ev::WalletError{"no session"})));
  EXPECT_TRUE(scripts(ViewId::Page).empty());
  // A reply without a page reaches whatever built-in page shows, without a pin.
  show(kL + "/pay.html");
  post(reply_to(std::nullopt, make_event(ev::WalletError{"rpc"})));
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  EXPECT_EQ(scripts(ViewId::Page)[0].find("__ombrixDocument"), std::string::npos);
}

TEST_F(LoopFixture, CachedWalletStateNeverHoldsSeedOrKey) {
  const std::string page = kL + "/wallet.html";
  show(page);
  json full = {{"assets", json::array({{{"symbol", "ETH"}, {"seed", "nested words"}}})},
               {"address", "0xabc"},
               {"seed", "abandon abandon about"},
               {"hex_key", "0x1111"},
               {"mnemonic", "m"},
               {"nested", {{"private_key", "0x22"}}}};
  post(reply_to(PageRef{page, kTokA}, make_event(ev::WalletState{full})));
  // The requesting document gets the whole answer...
  EXPECT_EQ(page_runs("abandon abandon about"), 1);
  // ...the cell keeps none of it.
  std::string cell = loop_state().wallet_state_cell.dump();
  for (const char* secret : {"abandon", "0x1111", "nested words", "\"m\"", "0x22", "seed", "hex_key"})
    EXPECT_EQ(cell.find(secret), std::string::npos) << secret << " in " << cell;
  EXPECT_EQ(loop_state().wallet_state_cell["address"], "0xabc");

  // A partial answer (a login status) is pushed but does not replace the cell.
  post(reply_to(std::nullopt, make_event(ev::WalletState{json{{"logged_in", false}}})));
  EXPECT_EQ(loop_state().wallet_state_cell["address"], "0xabc");

  // Loading the wallet page later pushes the stripped copy and asks for a fresh view.
  clear_scripts();
  drain(*wallet);
  show(kL + "/pay.html");
  post(make_event(ev::PageLoadStarted{kL + "/pay.html"}));
  EXPECT_GE(page_runs(wallet_push(loop_state().wallet_state_cell)), 1);
  EXPECT_EQ(page_runs("abandon"), 0);
  auto jobs = drain(*wallet);
  ASSERT_FALSE(jobs.empty());
  EXPECT_TRUE(std::holds_alternative<wallet_req::Refresh>(jobs.back().request));
  EXPECT_FALSE(jobs.back().page);
}

TEST_F(LoopFixture, LockPageRoundTrip) {
  struct Case { std::string query; std::string want; } cases[] = {
      {"next=pay", alias_url("pay")}, {"", alias_url("home")}, {"next=&next=wallet", alias_url("wallet")},
      {"mode=set&next=settings", alias_url("settings")},
  };
  for (auto& c : cases) {
    const std::string lock = kL + "/lock.html" + (c.query.empty() ? "" : "?" + c.query);
    loop_state().tabs.navigate(lock);
    show(lock);
    post(reply_to(std::nullopt, make_event(ev::WalletState{json{{"logged_in", true}, {"needs_pin", false}}})));
    EXPECT_EQ(page_runs(passcode_ok_script()), 1) << c.query;
    EXPECT_EQ(hl::record().views[2].loads.back(), c.want) << c.query;
    EXPECT_EQ(loop_state().tabs.current_url(), c.want);
  }
  const std::string lock = kL + "/lock.html?next=home";
  show(lock);
  post(reply_to(std::nullopt, make_event(ev::WalletState{json{{"logged_in", true}, {"needs_pin", true}}})));
  EXPECT_EQ(page_runs(passcode_paint_set_script()), 1);
  post(reply_to(std::nullopt, make_event(ev::WalletError{"wrong \"code\""})));
  EXPECT_EQ(page_runs(passcode_fail_script("wrong \"code\"")), 1);
  // The lock page gets its keypad wired when it loads, in set mode when the address asks for it.
  clear_scripts();
  drain(*wallet);
  post(make_event(ev::PageLoadStarted{kL + "/lock.html?mode=set&next=home"}));
  EXPECT_EQ(page_runs(lock_wiring_script("set")), 1);
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<wallet_req::LoginStatus>(jobs[0].request));
}

TEST_F(LoopFixture, LockSessionAndPaneCommands) {
  unlocked = true;
  const std::string home = start_url(ViewId::Page);
  has_passcode = false;
  send(home, with_doc(R"({"cmd":"lock-session"})"));
  EXPECT_FALSE(unlocked);
  auto jobs = drain(*wallet);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<wallet_req::Lock>(jobs[0].request));
  EXPECT_EQ(hl::record().views[2].loads.back(), kL + "/lock.html?mode=set&next=home");

  has_wallet = false;
  show(kL + "/history.html");
  loop_state().tabs.commit(kL + "/history.html");
  send(kL + "/history.html", with_doc(R"({"cmd":"pane","id":"history"})"));
  EXPECT_EQ(hl::record().views[2].loads.back(), kL + "/home.html?v=wordmark");
  send(kL + "/home.html", with_doc(R"({"cmd":"pane","id":"history"})"));
  EXPECT_EQ(hl::record().views[2].loads.back(), kL + "/history.html");
  send(kL + "/home.html", with_doc(R"({"cmd":"pane","id":"adblock"})"));
  EXPECT_EQ(hl::record().views[2].loads.back(), kL + "/shield.html");
}

TEST_F(LoopFixture, NavigationTabsAndTheChromePush) {
  const std::string home = start_url(ViewId::Page);
  const auto loads = [] { return hl::record().views[2].loads; };
  // "back" at the start of the history does nothing at all, not even a push.
  send(home, with_doc(R"({"cmd":"back"})"));
  EXPECT_TRUE(loads().empty());
  EXPECT_TRUE(scripts(ViewId::Toolbar).empty());

  send(home, with_doc(R"({"cmd":"go","url":"https://a.test/"})"));
  EXPECT_EQ(loads().back(), "https://a.test/");
  show("https://a.test/");
  // An outside page may navigate back; the loop loads the previous entry.
  send("https://a.test/", R"({"cmd":"back"})");
  EXPECT_EQ(loads().back(), home);
  // Tab commands from an outside page arrive without a page and still work.
  send("https://a.test/", R"({"cmd":"newtab"})");
  EXPECT_EQ(loop_state().tabs.tabs.size(), 2u);
  EXPECT_EQ(loads().back(), kL + "/home.html?v=wordmark");

  // The chrome push: tabs and address in the toolbar, the theme in the chrome views.
  const auto& tb = scripts(ViewId::Toolbar);
  bool tabs_pushed = false;
  for (auto& s : tb) tabs_pushed |= s.starts_with("window.__setTabs && window.__setTabs({\"active\":2,");
  EXPECT_TRUE(tabs_pushed);
  EXPECT_NE(scripts(ViewId::Sidebar).back().find("__setZoom(100,true)"), std::string::npos);
  bool themed = false;
  for (auto& s : scripts(ViewId::Radio)) themed |= s == theme_push("dark");
  EXPECT_TRUE(themed);
  EXPECT_TRUE(rhc::active_tab_internal());

  // The new tab's start page has not finished when an outside page takes the view (a link the
  // person followed, a page's own navigation): the tab and the address field hold the outside
  // page, not the start page that never showed.
  clear_scripts();
  hl::finish_load(ViewId::Page, "https://b.test/");
  hl::pump();
  EXPECT_EQ(loop_state().tabs.current_url(), "https://b.test/");
  EXPECT_EQ(loop_state().tabs.active_tab().history, std::vector<std::string>{"https://b.test/"});
  std::string last_url;
  for (auto& s : scripts(ViewId::Toolbar))
    if (s.starts_with("window.__setUrl")) last_url = s;
  EXPECT_EQ(last_url, set_url_script("https://b.test/"));
  EXPECT_FALSE(rhc::active_tab_internal());
  // The window's focus goes to the flag the chain status poller reads.
  hl::focus(false);
  EXPECT_FALSE(rhc::window_focused());
  hl::focus(true);
  EXPECT_TRUE(rhc::window_focused());

  // "find" writes the text as a JSON literal; an empty one runs nothing.
  clear_scripts();
  send(home, with_doc(R"({"cmd":"find","q":"a\"b"})"));
  send(home, with_doc(R"({"cmd":"find","q":""})"));
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  EXPECT_EQ(scripts(ViewId::Page)[0], R"(window.find("a\"b", false, false, true, false, false, false))");
}

// The address field, the tab and its title move to a page's address when its navigation commits,
// while its load is still running (an image that never finishes must not leave the address of the
// page before it beside this page's content).
TEST_F(LoopFixture, TheAddressFieldShowsTheCommittedPageWhileItStillLoads) {
  auto last_url = [&] {
    std::string out;
    for (auto& sc : scripts(ViewId::Toolbar))
      if (sc.starts_with("window.__setUrl")) out = sc;
    return out;
  };
  show("https://a.test/");
  hl::change_title(ViewId::Page, "Bank A");
  hl::pump();
  ASSERT_EQ(loop_state().tabs.active_tab().title, "Bank A");
  clear_scripts();
  // The page follows a link of its own: committed, not finished.
  hl::commit_load(ViewId::Page, "https://b.test/");
  hl::pump();
  EXPECT_EQ(last_url(), set_url_script("https://b.test/"));
  EXPECT_EQ(loop_state().tabs.current_url(), "https://b.test/");
  EXPECT_EQ(loop_state().tabs.active_tab().title, "");
  EXPECT_FALSE(rhc::active_tab_internal());
  // Its finish changes nothing of that and adds no second entry.
  hl::finish_load(ViewId::Page, "https://b.test/");
  hl::pump();
  EXPECT_EQ(loop_state().tabs.active_tab().history.back(), "https://b.test/");
  EXPECT_EQ(loop_state().tabs.active_tab().history.size(), loop_state().tabs.active_tab().pos + 1);
  EXPECT_EQ(std::count(loop_state().tabs.active_tab().history.begin(), loop_state().tabs.active_tab().history.end(),
                       std::string("https://b.test/")),
            1);
  // A built-in page committing is internal at once.
  hl::commit_load(ViewId::Page, kL + "/wallet.html");
  hl::pump();
  EXPECT_EQ(last_url(), set_url_script(kL + "/wallet.html"));
  EXPECT_TRUE(rhc::active_tab_internal());
}

// The lines of the log that contain `needle`.
int log_lines_with(const testkit::TempDataDir& data, const std::string& needle) {
  const std::string log = testkit::slurp(data.data() / "ombrix.log");
  int n = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(LoopFixture, TheTabListGoesToTheToolbarOncePerFrame) {
  const std::string home = start_url(ViewId::Page);
  // Thirty new tabs from a built-in page (not held back) before the next frame: one list, the last.
  for (int i = 0; i < 30; ++i) hl::post_message(ViewId::Page, home, with_doc(R"({"cmd":"newtab"})"));
  const size_t frames = hl::record().frames;
  hl::pump();
  EXPECT_EQ(loop_state().tabs.tabs.size(), 31u);
  std::vector<std::string> lists;
  for (auto& s : scripts(ViewId::Toolbar))
    if (s.starts_with("window.__setTabs")) lists.push_back(s);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_NE(lists[0].find("\"active\":31,"), std::string::npos);
  EXPECT_EQ(hl::record().frames, frames + 1);
  // A frame with nothing new pushes nothing.
  clear_scripts();
  hl::pump();
  EXPECT_TRUE(scripts(ViewId::Toolbar).empty());
}

TEST_F(LoopFixture, AnOutsidePageFloodingNewTabsIsHeldBackAndTheCapHolds) {
  show("https://flood.test/");
  // 3,000 posts a millisecond apart: a few tabs, never thousands, and one log line for it all.
  for (int i = 0; i < 3000; ++i) {
    hl::post_message(ViewId::Page, "https://flood.test/", R"({"cmd":"newtab"})");
    if (i % 10 == 0) hl::pump();
    core::advance_test_clock_ms(1);
  }
  hl::pump();
  const size_t tabs = loop_state().tabs.tabs.size();
  EXPECT_GT(tabs, 1u);
  EXPECT_LE(tabs, 1 + kOutsideCommandBurst + kOutsideCommandsPerSecond * 3 + 1);
  EXPECT_EQ(log_lines_with(data, "outside page commands held back: NewTab"), 1);

  // A flood that goes on and on reaches the cap and stays there; the refusal is logged once.
  for (int i = 0; i < 2000; ++i) {  // 40 s: room for twice the cap at the rate let through
    hl::post_message(ViewId::Page, "https://flood.test/", R"({"cmd":"newtab"})");
    hl::pump();
    core::advance_test_clock_ms(20);
  }
  EXPECT_EQ(loop_state().tabs.tabs.size(), 100u);
  EXPECT_EQ(log_lines_with(data, "new tab refused: 100 tabs are open"), 1);
  // The commands a person gives in the toolbar still work at the cap.
  send(start_url(ViewId::Toolbar), with_doc(R"({"cmd":"closetab"})"));
  EXPECT_EQ(loop_state().tabs.tabs.size(), 99u);
}

TEST_F(LoopFixture, AnOutsidePageFloodingJunkLosesItsOwnCommandsOnly) {
  show("https://flood.test/");
  // Messages that are not commands at all still count against the page before they are read.
  for (uint32_t i = 0; i < kOutsideMessageBurst; ++i) hl::post_message(ViewId::Page, "https://flood.test/", "not json");
  send("https://flood.test/", R"({"cmd":"zoomin"})");
  EXPECT_EQ(browser().zoom, 1.0);
  // The built-in pages are not held back by it.
  send(start_url(ViewId::Toolbar), with_doc(R"({"cmd":"zoomin"})"));
  EXPECT_EQ(browser().zoom, 1.1);
  // A second later the page may send again.
  core::advance_test_clock_ms(1000);
  send("https://flood.test/", R"({"cmd":"zoomin"})");
  EXPECT_DOUBLE_EQ(browser().zoom, 1.25);
}

TEST(LoadCheck, ViewsLoadOnlyWebInternalAndBlankAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://a.test/x?y#z", true},
      {"http://127.0.0.1:8000/", true},
      {"HTTP://A.TEST", true},
      {"ombrix://ombrix.localhost/home.html", true},
      {"ombrix://wallet", true},
      {"about:blank", true},
      {"about:blank#top", true},
      {"javascript:alert(1)", false},
      {" JavaScript:alert(1)", false},
      {"java\tscript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"blob:https://a.test/1", false},
      {"about:srcdoc", false},
      {"view-source:https://a.test/", false},
      {"a.test", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(platform::loadable_url(url), ok) << url;
}

TEST_F(LoopFixture, AJavascriptAddressNeverLoadsNorEntersTheTabsHistory) {
  const std::string home = start_url(ViewId::Page);
  const auto loads = [] { return hl::record().views[2].loads; };
  for (const char* go : {R"J({"cmd":"go","url":"javascript:alert(1)"})J", R"({"cmd":"go","url":" data:text/html,x"})"}) {
    send(home, with_doc(go));
    EXPECT_TRUE(loads().empty()) << go;
  }
  EXPECT_EQ(loop_state().tabs.current_url(), home);
  EXPECT_TRUE(scripts(ViewId::Toolbar).empty());  // nothing changed, nothing pushed
  EXPECT_NE(testkit::slurp(data.data() / "ombrix.log").find("load refused in the page view: javascript:alert(1)"),
            std::string::npos);
  // A home page that got past the desk's check still loads nowhere.
  loop_state().desk.prefs.homepage = "javascript:alert(2)";
  send(home, with_doc(R"({"cmd":"home"})"));
  send(home, with_doc(R"({"cmd":"newtab"})"));
  EXPECT_TRUE(loads().empty());
}

// Ctrl+D, Ctrl+H and Ctrl+, are the window's own while the page view shows an outside page and has
// the keyboard (or no view has it); every other key and case is left to the views.
TEST(WindowKeys, TheWindowTakesTheBrowserKeysOnlyOverOutsidePages) {
  using platform::KeyPress;
  const std::string site = "https://a.test/", built_in = kL + "/history.html";
  struct Case {
    const char* name;
    KeyPress key;
    std::string page;
    std::optional<UserEvent> want;
  } cases[] = {
      {"ctrl+d", {ViewId::Page, U'd', true}, site, make_event(ev::Star{})},
      {"ctrl+shift+d", {ViewId::Page, U'd', true, true}, site, make_event(ev::Star{})},
      {"ctrl+h", {ViewId::Page, U'h', true}, site, make_event(ev::Pane{"history"})},
      {"ctrl+comma", {ViewId::Page, U',', true}, site, make_event(ev::Pane{"settings"})},
      {"no view focused", {std::nullopt, U'h', true}, site, make_event(ev::Pane{"history"})},
      {"blank page", {ViewId::Page, U'd', true}, "about:blank", make_event(ev::Star{})},
      {"built-in page", {ViewId::Page, U'd', true}, built_in, std::nullopt},
      {"toolbar focused", {ViewId::Toolbar, U'd', true}, site, std::nullopt},
      {"without ctrl", {ViewId::Page, U'd'}, site, std::nullopt},
      {"ctrl+alt+d", {ViewId::Page, U'd', true, false, true}, site, std::nullopt},
      {"ctrl+t (the page script's)", {ViewId::Page, U't', true}, site, std::nullopt},
  };
  auto described = [](const std::optional<UserEvent>& e) {
    return e ? std::string(event_name(*e)) + " " + event_args(*e).dump() : std::string("nothing");
  };
  for (const auto& c : cases) EXPECT_EQ(described(window_shortcut(c.key, c.page)), described(c.want)) << c.name;
}

TEST_F(LoopFixture, BrowserKeysOnAnOutsidePageStarOpenHistoryAndSettings) {
  const std::string site = "https://a.test/";
  const auto loads = [] { return hl::record().views[2].loads; };
  loop_state().tabs.navigate(site);
  show(site);
  EXPECT_TRUE(hl::press_key({ViewId::Page, U'd', true}));
  ASSERT_EQ(loop_state().desk.bookmarks.size(), 1u);
  EXPECT_TRUE(desk::is_starred(loop_state().desk.bookmarks, site));
  EXPECT_TRUE(hl::press_key({ViewId::Page, U'h', true}));
  EXPECT_EQ(loads().back(), kL + "/history.html");
  show(site);
  EXPECT_TRUE(hl::press_key({ViewId::Page, U',', true}));
  EXPECT_EQ(loads().back(), alias_url("settings"));  // the lock page first while the wallet is locked
  // Over the built-in page the key is the page's own.
  show(kL + "/settings.html");
  EXPECT_FALSE(hl::press_key({ViewId::Page, U'd', true}));
  EXPECT_EQ(loop_state().desk.bookmarks.size(), 1u);
}

TEST_F(LoopFixture, ChainStatusWhileAnOutsideSiteShowsReachesOnlyTheToolbar) {
  loop_state().tabs.navigate("https://a.test/");
  show("https://a.test/");
  post(make_event(ev::ChainStatus{R"({"block":7,"ok":true})"}));
  EXPECT_TRUE(scripts(ViewId::Page).empty());
  EXPECT_EQ(scripts(ViewId::Toolbar).back(), R"(window.__setChain && window.__setChain({"block":7,"ok":true});)");
  // The next built-in page that loads gets the stored text.
  clear_scripts();
  hl::finish_load(ViewId::Page, kL + "/explorer.html");
  hl::pump();
  EXPECT_EQ(page_runs(R"(window.__setChain({"block":7,"ok":true}))"), 1);
}

TEST_F(LoopFixture, MissingSubsystemsAndAFailedUpdateAnswerThroughTheirOwnErrorReplies) {
  const std::string mail = kL + "/qoxmail.html";
  show(mail);
  unlocked = true;
  send(mail, with_doc(R"({"cmd":"qoxmail-inbox"})"));
  EXPECT_EQ(page_runs(R"(window.__setMail({"error":"The mail service is not running.","ok":false}))"), 1);
  const std::string settings = kL + "/settings.html";
  show(settings);
  // No signed update exists for the test program: the page hears why and the loop goes on.
  send(settings, with_doc(R"({"cmd":"patch-apply"})"));
  EXPECT_EQ(page_runs(R"(window.__onPatch({"error":"already current","ok":false}))"), 1);
  EXPECT_NE(testkit::slurp(data.data() / "ombrix.log").find("patch apply: already current"), std::string::npos);
}

TEST_F(LoopFixture, CookieCommandsOnThePageViewsProfile) {
  const std::string page = kL + "/cookies.html";
  show(page);
  auto& jar = hl::record().cookies;
  jar = {{"a", "1", "a.test", "/"}, {"b", "2", "b.test", "/"}, {"c", "3", "sub.b.test", "/x"}};
  send(page, with_doc(R"({"cmd":"cookie-del","name":"a","domain":"a.test"})"));
  EXPECT_EQ(jar.size(), 2u);
  send(page, with_doc(R"({"cmd":"cookie-del","host":"b.test"})"));
  EXPECT_TRUE(jar.empty());
  // No arguments: every cookie goes, then the first-party cookie comes back.
  jar = {{"a", "1", "a.test", "/"}};
  send(page, with_doc(R"({"cmd":"cookie-del"})"));
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].name, "ombrix");
  EXPECT_EQ(jar[0].value, "1p");
  // Each one answered the cookie page with the new list, pinned to it.
  EXPECT_EQ(page_runs("window.__setCookies && window.__setCookies("), 3);
  EXPECT_EQ(page_runs(pin(page, kTokA)), 3);

  // "clear" with an unknown target changes nothing but still pushes the chrome state.
  jar = {{"a", "1", "a.test", "/"}};
  clear_scripts();
  send(page, with_doc(R"({"cmd":"clear","what":"everything"})"));
  EXPECT_EQ(jar.size(), 1u);
  EXPECT_FALSE(scripts(ViewId::Toolbar).empty());
  send(page, with_doc(R"({"cmd":"clear","what":"cookies"})"));
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].name, "ombrix");
}

TEST_F(LoopFixture, CloseRequestEndsTheLoopWithZero) {
  hl::request_close();
  EXPECT_EQ(hl::record().quit_code, 0);
  EXPECT_NE(testkit::slurp(data.data() / "ombrix.log").find("CloseRequested"), std::string::npos);
}

// ---- workers

namespace {

struct Collected {
  std::mutex m;
  std::condition_variable cv;
  std::vector<UserEvent> events;
};

// A proxy whose wake-up records into `c` (the loop itself is not involved).
EventProxy collecting_proxy(const std::shared_ptr<Collected>& c, std::shared_ptr<EventQueue>* out) {
  auto q = std::make_shared<EventQueue>([c] {
    c->cv.notify_all();
    return true;
  });
  *out = q;
  return EventProxy{q};
}

std::vector<UserEvent> wait_events(const std::shared_ptr<Collected>&, EventQueue& q, size_t n) {
  std::vector<UserEvent> out;
  for (int i = 0; i < 2000 && out.size() < n; ++i) {
    while (auto e = q.pop()) out.push_back(std::move(*e));
    if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return out;
}

}  // namespace

TEST(Workers, AnswerQueuedJobsInOrderEachToItsOwnPage) {
  auto c = std::make_shared<Collected>();
  std::shared_ptr<EventQueue> q;
  EventProxy proxy = collecting_proxy(c, &q);
  std::atomic<bool> gate{false};
  WalletBackend wb{
      [] { return std::optional<json>(json{{"assets", json::array()}, {"first", true}}); },
      [&](const WalletRequest& r) -> std::expected<json, std::string> {
        while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a long send
        if (auto* s = std::get_if<wallet_req::Send>(&r)) {
          if (s->amt == "bad") return std::unexpected(std::string("spend cap"));
          return json{{"sent", s->amt}};
        }
        return json{{"other", true}};
      }};
  EconBackend eb{[] { return std::optional<json>(json{{"treasury", 1}}); },
                 [](const EconRequest& r) -> std::expected<json, std::string> {
                   if (std::holds_alternative<econ_req::QuzListDeploy>(r)) return std::unexpected(std::string("gas"));
                   return json{{"op", econ::econ_op_name(r)}};
                 }};
  WorkerSenders s = start_workers(proxy, eb, wb);
  auto first = wait_events(c, *q, 2);
  ASSERT_EQ(first.size(), 2u);
  for (auto& e : first) EXPECT_TRUE(e.is<ev::WalletState>() || e.is<ev::EconState>()) << event_name(e);

  // Jobs queued while the first runs are answered afterwards, in order, each to its own page.
  std::vector<PageRef> pages;
  for (int i = 0; i < 5; ++i) {
    pages.push_back(PageRef{kL + "/pay.html", std::string(35, '0') + char('a' + i)});
    set_current_page(pages.back());
    ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::Send{"usdg", "0x1", i == 2 ? "bad" : std::to_string(i)}));
  }
  set_current_page(std::nullopt);
  ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::Refresh{}));  // a job of the shell's own: no page
  gate = true;
  auto answers = wait_events(c, *q, 6);
  ASSERT_EQ(answers.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    auto* r = answers[i].as<ev::PageReply>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->page, pages[i]);
    if (i == 2) {
      ASSERT_TRUE(r->event->is<ev::WalletError>());
      EXPECT_EQ(r->event->as<ev::WalletError>()->message, "spend cap");
    } else {
      ASSERT_TRUE(r->event->is<ev::WalletState>());
      EXPECT_EQ(r->event->as<ev::WalletState>()->state["sent"], std::to_string(i));
    }
  }
  EXPECT_FALSE(answers[5].as<ev::PageReply>()->page);

  // The economy's answers by kind: board results, listing results, others, and errors by name.
  set_current_page(PageRef{kL + "/qusd.html", std::string(36, '1')});
  for (EconRequest r : {EconRequest(econ_req::OutbidBid{"u", "t", "1"}), EconRequest(econ_req::QuzListPay{}),
                        EconRequest(econ_req::Mint{"1"}), EconRequest(econ_req::QuzListDeploy{})})
    ASSERT_FALSE(send_econ_job(s.econ, r));
  set_current_page(std::nullopt);
  auto econ = wait_events(c, *q, 4);
  ASSERT_EQ(econ.size(), 4u);
  EXPECT_TRUE(econ[0].as<ev::PageReply>()->event->is<ev::OutbidState>());
  EXPECT_TRUE(econ[1].as<ev::PageReply>()->event->is<ev::QuzListState>());
  EXPECT_TRUE(econ[2].as<ev::PageReply>()->event->is<ev::EconState>());
  auto* err = econ[3].as<ev::PageReply>()->event->as<ev::EconErr>();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->which, "deploy");
  EXPECT_EQ(err->message, "gas");
  EXPECT_EQ(econ[3].as<ev::PageReply>()->page->document, std::string(36, '1'));
}

TEST(Workers, MissingServicesAnswerEveryJobAndAnEndedLoopDropsAnswers) {
  std::atomic<bool> loop_alive{false};
  auto q = std::make_shared<EventQueue>([&] { return loop_alive.load(); });
  EventProxy proxy{q};
  // The loop has ended: answers are handed back and dropped, and the worker waits for more.
  WorkerSenders s = start_workers(proxy, econ_missing_backend(), wallet_missing_backend());
  ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::Refresh{}));
  for (int i = 0; i < 200 && s.wallet->size() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(q->size(), 0u);
  loop_alive = true;
  ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::Send{}));
  ASSERT_FALSE(send_econ_job(s.econ, econ_req::HouseSwap{}));
  std::vector<UserEvent> got;
  for (int i = 0; i < 1000 && got.size() < 2; ++i) {
    while (auto e = q->pop()) got.push_back(std::move(*e));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(got.size(), 2u);
  for (auto& e : got) {
    auto* inner = e.as<ev::PageReply>()->event.get();
    if (auto* w = inner->as<ev::WalletError>()) EXPECT_EQ(w->message, kWalletMissing);
    else if (auto* x = inner->as<ev::EconErr>()) {
      EXPECT_EQ(x->which, "house");
      EXPECT_EQ(x->message, kEconMissing);
    } else {
      ADD_FAILURE() << event_name(*inner);
    }
  }
  // A worker that is gone hands jobs back.
  s.econ->close();
  EXPECT_TRUE(send_econ_job(s.econ, econ_req::Snap{}));
}

TEST(Workers, EconomyOperationNames) {
  using namespace econ_req;
  struct Case { EconRequest r; const char* name; } cases[] = {
      {Snap{}, "snap"}, {Mint{}, "mint"}, {Redeem{}, "redeem"}, {Deploy{}, "deploy"}, {Seed{}, "seed"},
      {OutbidStatus{}, "outbid"}, {OutbidBid{}, "outbid"}, {OutbidDeploy{}, "deploy"}, {QuzListStatus{}, "quzlist"},
      {QuzListPay{}, "quzlist"}, {QuzListDeploy{}, "deploy"}, {LoopDeploy{}, "loop"}, {LoopOp{}, "loop"},
      {HouseDeploy{}, "house"}, {HouseSeed{}, "house"}, {HouseBootstrap{}, "house"}, {HouseSwap{}, "house"},
  };
  for (auto& c : cases) EXPECT_STREQ(econ::econ_op_name(c.r), c.name);
}

TEST(PostEvent, QueuedInOrderOrHandedBackWhenTheLoopHasEnded) {
  bool alive = true;
  EventQueue q([&] { return alive; });
  EventProxy p{std::shared_ptr<EventQueue>(&q, [](EventQueue*) {})};
  EXPECT_FALSE(post_event(p, make_event(ev::Navigate{"a"})));
  EXPECT_FALSE(post_event(p, make_event(ev::Navigate{"b"})));
  alive = false;
  auto back = post_event(p, make_event(ev::Navigate{"c"}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as<ev::Navigate>()->url, "c");
  EXPECT_EQ(q.pop()->as<ev::Navigate>()->url, "a");
  EXPECT_EQ(q.pop()->as<ev::Navigate>()->url, "b");
  EXPECT_FALSE(q.pop());
  EXPECT_TRUE(post_event(EventProxy{}, make_event(ev::Home{})));
}

TEST(PageIpcHandler, SendersOfTheLocalOriginWithAPortOrUserAreOrdinaryPages) {
  const std::string doc = R"(,"document":"0123abcd-0000-4000-8000-00000000beef"})";
  struct Case { const char* sender; std::string msg; const char* want; } cases[] = {
      {"ombrix://ombrix.localhost/wallet.html?a#b", std::string(R"({"cmd":"wallet-send")") + doc, "page"},
      // The scheme is not a special one: its host keeps its case, so this is not the local origin.
      {"OMBRIX://OMBRIX.LOCALHOST/wallet.html", std::string(R"({"cmd":"wallet-send")") + doc, "none"},
      {"ombrix://ombrix.localhost:8080/wallet.html", std::string(R"({"cmd":"wallet-send")") + doc, "none"},
      {"ombrix://ombrix.localhost:8080/wallet.html", std::string(R"({"cmd":"zoomin")") + doc, "bare"},
      {"ombrix://u@ombrix.localhost/wallet.html", std::string(R"({"cmd":"wallet-send")") + doc, "none"},
      {"ombrix://ombrix.localhost.evil/wallet.html", std::string(R"({"cmd":"reload")") + doc, "bare"},
      {"https://ombrix.localhost/wallet.html", std::string(R"({"cmd":"wallet-send")") + doc, "none"},
      {"ombrix://ombrix.localhost/wallet.html", R"({"cmd":"reload"})", "none"},
      {"", R"({"cmd":"back"})", "bare"},  // another command: a second "reload" this soon would be the same request
  };
  for (auto& c : cases) {
    auto q = std::make_shared<EventQueue>([] { return true; });
    page_ipc_handler(EventProxy{q}, ViewId::Page, c.sender, c.msg);
    auto e = q->pop();
    std::string got = !e ? "none" : e->is<ev::PageCommand>() ? "page" : "bare";
    EXPECT_EQ(got, c.want) << c.sender << " " << c.msg;
    if (e && e->is<ev::PageCommand>()) {
      EXPECT_EQ(e->as<ev::PageCommand>()->page.url, c.sender);
    }
  }
}

TEST(Workers, TheDeviceWalletAnswersThroughTheWorker) {
  testkit::TempDataDir data;  // no wallet here: nothing reaches a chain
  auto q = std::make_shared<EventQueue>([] { return true; });
  WorkerSenders s = start_workers(EventProxy{q}, econ_missing_backend(), wallet_device_backend());
  const PageRef page{kL + "/wallet.html", std::string(36, 'a')};
  set_current_page(page);
  ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::LoginStatus{}));
  ASSERT_FALSE(send_wallet_job(s.wallet, wallet_req::RevealSeed{}));
  set_current_page(std::nullopt);
  std::vector<UserEvent> got;
  for (int i = 0; i < 2500 && got.size() < 3; ++i) {
    while (auto e = q->pop()) got.push_back(std::move(*e));
    if (got.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(got.size(), 3u);
  auto* first = got[0].as<ev::WalletState>();  // the bare first view
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state["has_key"], false);
  auto* status = got[1].as<ev::PageReply>();
  ASSERT_TRUE(status && status->event->is<ev::WalletState>());
  EXPECT_EQ(status->page, page);
  EXPECT_EQ(status->event->as<ev::WalletState>()->state["logged_in"], false);
  auto* reveal = got[2].as<ev::PageReply>();
  ASSERT_TRUE(reveal && reveal->event->is<ev::WalletError>()) << event_name(*got[2].as<ev::PageReply>()->event);
  EXPECT_FALSE(reveal->event->as<ev::WalletError>()->message.empty());
  set_wallet_probes(device_wallet_probes());
  EXPECT_FALSE(wallet_exists());
  EXPECT_FALSE(wallet_unlocked());
  EXPECT_EQ(wallet_network(), "Robinhood Chain testnet (46630)");
  reset_wallet_probes();
}

// ---- the mail job thread

TEST_F(LoopFixture, MailCommandsPromptOnTheUiThreadThenQueueForTheAskingPage) {
  auto mail = std::make_shared<core::Channel<MailJob>>();
  loop_state().workers.mail = mail;
  const std::string page = kL + "/qoxmail.html";
  show(page);
  drain(*mail);
  unlocked = true;

  send(page, with_doc(R"({"cmd":"qoxmail-send","to":"@bob","body":"hi","asset":"QUSD"})"));
  send(page, with_doc(R"({"cmd":"qoxmail-inbox"})", kTokB));
  send(page, with_doc(R"({"cmd":"qoxmail-hood","name":"alice"})"));
  EXPECT_EQ(prompts.size(), 2u);  // send and claim ask; the inbox does not
  // Nothing answered on the UI thread: the page hears from the mail thread only.
  EXPECT_EQ(page_runs("__setMail"), 0);
  auto jobs = drain(*mail);
  ASSERT_EQ(jobs.size(), 3u);
  auto* s = std::get_if<mail_req::Send>(&jobs[0].request);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->to, "@bob");
  EXPECT_EQ(s->body, "hi");
  EXPECT_EQ(jobs[0].page, (PageRef{page, kTokA}));
  EXPECT_TRUE(std::holds_alternative<mail_req::Inbox>(jobs[1].request));
  EXPECT_EQ(jobs[1].page, (PageRef{page, kTokB}));
  EXPECT_EQ(std::get<mail_req::Hood>(jobs[2].request).name, "alice");

  // Refused at the dialog: no job.
  authorize = false;
  send(page, with_doc(R"({"cmd":"qoxmail-send","to":"@bob","body":"x"})"));
  EXPECT_TRUE(drain(*mail).empty());

  // The answer runs pinned to the document that asked.
  clear_scripts();
  post(reply_to(PageRef{page, kTokA}, make_event(ev::MailState{json{{"ok", true}, {"cid", "c1"}}})));
  ASSERT_EQ(scripts(ViewId::Page).size(), 1u);
  EXPECT_NE(scripts(ViewId::Page)[0].find(pin(page, kTokA) + " { " + mail_push(json{{"ok", true}, {"cid", "c1"}})),
            std::string::npos)
      << scripts(ViewId::Page)[0];
  show("https://example.com/");
  post(reply_to(PageRef{page, kTokA}, make_event(ev::MailState{json{{"ok", true}}})));
  EXPECT_TRUE(scripts(ViewId::Page).empty());
}

TEST_F(LoopFixture, AMailPageLoadAndTheWalletAddressGoToTheMailThread) {
  auto mail = std::make_shared<core::Channel<MailJob>>();
  loop_state().workers.mail = mail;
  for (const char* file : {"/qoxmail.html", "/qxmail.html"}) {
    hl::finish_load(ViewId::Page, kL + file);
    hl::pump();
    auto jobs = drain(*mail);
    ASSERT_EQ(jobs.size(), 1u) << file;
    EXPECT_TRUE(std::holds_alternative<mail_req::Inbox>(jobs[0].request));
    EXPECT_EQ(page_runs("__setMail"), 0);
  }
  show(kL + "/wallet.html");
  drain(*mail);
  post(reply_to(std::nullopt, make_event(ev::WalletState{json{{"assets", json::array()}, {"address", "0xAbC"}}})));
  // A partial view (no assets) hands nothing over.
  post(reply_to(std::nullopt, make_event(ev::WalletState{json{{"address", "0xdef"}}})));
  auto jobs = drain(*mail);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<mail_req::SetAddress>(jobs[0].request).address, "0xAbC");
}

TEST(MailWorker, AnswersInArrivalOrderWhileTheUiThreadStaysFree) {
  auto c = std::make_shared<Collected>();
  std::shared_ptr<EventQueue> q;
  EventProxy proxy = collecting_proxy(c, &q);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> ran;
  MailBackend backend{[&](const MailRequest& r) -> std::optional<json> {
    std::unique_lock l(m);
    if (auto* s = std::get_if<mail_req::Send>(&r)) {
      cv.wait(l, [&] { return release; });  // a relay that hangs until released
      ran.push_back("send " + s->to);
      return json{{"sent", s->to}};
    }
    if (auto* a = std::get_if<mail_req::SetAddress>(&r)) {
      ran.push_back("address " + a->address);
      return std::nullopt;
    }
    ran.push_back("inbox");
    return json{{"inbox", true}};
  }};
  MailSender s = start_mail_worker(proxy, backend);
  const PageRef p1{kL + "/qoxmail.html", std::string(36, 'a')}, p2{kL + "/qoxmail.html", std::string(36, 'b')};
  set_current_page(p1);
  ASSERT_FALSE(send_mail_job(s, mail_req::Send{"@bob", "hi", "QUSD"}));
  set_current_page(std::nullopt);
  ASSERT_FALSE(send_mail_job(s, mail_req::SetAddress{"0xabc"}));
  set_current_page(p2);
  ASSERT_FALSE(send_mail_job(s, mail_req::Inbox{}));
  set_current_page(std::nullopt);
  // Queuing returned at once although the first job is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(q->size(), 0u);
  {
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  auto got = wait_events(c, *q, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].as<ev::PageReply>()->page, p1);
  EXPECT_EQ(got[0].as<ev::PageReply>()->event->as<ev::MailState>()->state, (json{{"sent", "@bob"}}));
  EXPECT_EQ(got[1].as<ev::PageReply>()->page, p2);
  EXPECT_EQ(got[1].as<ev::PageReply>()->event->as<ev::MailState>()->state, (json{{"inbox", true}}));
  s->close();
  std::lock_guard l(m);
  EXPECT_EQ(ran, (std::vector<std::string>{"send @bob", "address 0xabc", "inbox"}));
}
