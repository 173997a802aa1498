// Browsing in the real browser under Xvfb, driven with X input events: an address typed into the
// toolbar loads in the page view and becomes a history entry; the tab shortcuts of the page
// script; downloads landing in the download folder under numbered names, with the toolbar's
// notice; a sign-in pop-up that answers its opener and closes itself; a failed load's error page and its Retry; an outside
// address that is not opened while the person says no, nor by a click on a question that appeared
// under a resting pointer; javascript: addresses that run nowhere; the white canvas of outside
// documents; and the browser's keys on outside pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"

using namespace ombrix::testkit;
using nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

FakeResponse html(std::string body) {
  return FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = std::move(body)};
}

// The page view's address and state; "" between documents. The address comes from the view
// itself, without a script: a script sent while the view swaps its web process may never be
// answered, so the document is asked only once the view has reached it.
std::string page_state(BrowserProcess& b, std::string_view expect_prefix = "") {
  try {
    const std::string url = b.call(json{{"op", "url"}, {"view", "page"}}).get<std::string>();
    if (!url.starts_with(expect_prefix)) return url + " (loading)";
    return b.eval("page", "return location.href + ' ' + document.readyState").get<std::string>();
  } catch (const std::exception&) {
    return "";
  }
}

// A loopback port nothing listens on: bound, read and closed again.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool page_shows(BrowserProcess& b, const std::string& url) {
  return BrowserProcess::wait_until([&] { return page_state(b, url) == url + " complete"; }, seconds(60));
}

bool log_has(BrowserProcess& b, const std::string& line) {
  return BrowserProcess::wait_until(
      [&] { return slurp(b.data_dir() / "ombrix.log").find("] " + line + "\n") != std::string::npos; }, seconds(60));
}

void xdotool(const std::string& args) {
  // Bounded: a stuck xdotool fails the step instead of hanging the test.
  const auto r = run_command("timeout 30 xdotool " + args + " 2>&1");
  ASSERT_EQ(r.status, 0) << args << "\n" << r.output;
}

// A click at a point of the window (logical pixels, the window's own coordinates).
void click_at(double x, double y) { ASSERT_TRUE(click_in_window("OMBRIX", int(x), int(y))) << x << "," << y; }

// Clicks the middle of the element `selector` of a view whose top left corner is at (ox, oy).
void click_element(BrowserProcess& b, const char* view, double ox, double oy, const std::string& selector) {
  json r = b.eval(view, "const r = document.querySelector(" + json(selector).dump() +
                            ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
  click_at(ox + r[0].get<double>(), oy + r[1].get<double>());
}

// Types `address` into the focused address field and waits until the field holds it: the view
// takes the keys one by one, slowly on a loaded machine.
// Types `address` into the focused address field with X key events. On a heavily loaded machine
// the X server can lose a key event of a fast `xdotool type`; what the field then holds is read back
// and the missing end typed again (or the whole text, if a key in the middle went missing), so the
// test checks the browser rather than the input tool.
void type_address(BrowserProcess& b, const std::string& address) {
  const auto field = [&] { return b.eval("toolbar", "return document.getElementById('url').value"); };
  std::string rest = address;
  for (int attempt = 0; attempt < 3; ++attempt) {
    xdotool("type --delay 15 '" + rest + "'");
    if (BrowserProcess::wait_until([&] { return field() == address; }, seconds(attempt == 2 ? 60 : 15))) return;
    const json now = field();
    const std::string held = now.is_string() ? now.get<std::string>() : "";
    if (address.starts_with(held)) {
      rest = address.substr(held.size());
    } else {
      xdotool("key ctrl+a");
      rest = address;
    }
  }
  ADD_FAILURE() << "the address field never held " << address << ": "
                << b.eval("toolbar", "return document.getElementById('url').value + ' ' + document.hasFocus()");
}

// The page view's rectangle starts at (64, 84); the toolbar's at (64, 0).
const std::string kHome = "ombrix://ombrix.localhost/home.html";
constexpr double kPageX = 64, kPageY = 84, kBarX = 64, kBarY = 0;

json toolbar_tabs(BrowserProcess& b) {
  return b.eval("toolbar", "const t = Array.from(document.querySelectorAll('#tabs .tab'));"
                           "return {count: t.length, active: t.findIndex(x => x.classList.contains('active'))};");
}

struct Fixture {
  TempDir dir;
  FakeHttp site;
  std::unique_ptr<BrowserProcess> browser;
  fs::path downloads = dir.path() / "Downloads";
  fs::path launched = dir.path() / "launched.txt";

  // `before_start` gets the browser's data folder before the browser starts.
  explicit Fixture(const std::function<void(const fs::path&)>& before_start = {}) {
    // Downloads go to the test's folder; the only "xdg-open" the browser can find records its
    // arguments instead of opening anything.
    ::setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    fs::create_directories(dir.path() / "bin");
    std::ofstream(dir.path() / "bin" / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << launched.string() << "'\n";
    fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((dir.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    if (before_start) {
      fs::create_directories(dir.path() / "data" / "ombrix");
      before_start(dir.path() / "data" / "ombrix");
    }
    browser = std::make_unique<BrowserProcess>(BrowserProcess::Options{.data_base = dir.path() / "data"});
    browser->wait_loaded();
  }
  BrowserProcess& b() { return *browser; }
};

}  // namespace

TEST(BrowsingE2E, AddressTypedInTheToolbarLoadsAndBackReturns) {
  Fixture f;
  auto& b = f.b();
  f.site.on("GET", "/a.html", html("<!doctype html><title>Page A</title><body>a</body>"));
  f.site.on("GET", "/b.html", html("<!doctype html><title>Page B</title><body>b</body>"));
  const std::string a = f.site.url() + "/a.html", b_url = f.site.url() + "/b.html";

  // Click into the address field, type, Enter.
  click_element(b, "toolbar", kBarX, kBarY, "#url");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("toolbar", "return document.hasFocus() && document.activeElement.id") == "url"; },
      seconds(60)));
  type_address(b, a);
  xdotool("key Return");
  ASSERT_TRUE(page_shows(b, a)) << page_state(b) << " | field: " << b.eval("toolbar", "return document.getElementById('url').value + ' ' + (document.activeElement && document.activeElement.id)");
  // The shell's pushes reach the toolbar: the address field and the tab's title.
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        return b.eval("toolbar", "return document.getElementById('url').value + '|' + "
                                 "document.querySelector('#tabs .tab.active .label').textContent") == a + "|Page A";
      },
      seconds(60)));

  // Ctrl+L in the page view brings the keyboard to the address field.
  click_at(kPageX + 300, kPageY + 300);
  xdotool("key ctrl+l");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("toolbar", "return document.hasFocus() && document.activeElement.id") == "url"; },
      seconds(60)));
  type_address(b, b_url);
  xdotool("key Return");
  ASSERT_TRUE(page_shows(b, b_url));

  // Both are entries of the tab's history: back returns to the first, then to the home page.
  b.eval("toolbar", "document.getElementById('back').click(); return true;");
  ASSERT_TRUE(page_shows(b, a));
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("toolbar", "return document.getElementById('url').value") == a; }, seconds(60)));
  b.eval("toolbar", "document.getElementById('back').click(); return true;");
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return page_state(b, kHome).starts_with(kHome); }, seconds(60)));
  EXPECT_EQ(f.site.count("GET", "/a.html"), 2u);
  EXPECT_EQ(b.close(), 0);
}

// A page's address is in the address field from the moment its navigation commits: a page whose
// one image never finishes loading shows its own address (and title) beside its own content, not
// the address of the page it was reached from.
TEST(BrowsingE2E, AnUnfinishedPageShowsItsOwnAddressWhileItLoads) {
  Fixture f;
  auto& b = f.b();
  f.site.on("GET", "/a.html", html("<!doctype html><title>Bank A</title><h1>This is bank A</h1>"));
  f.site.on("GET", "/b.html", html("<!doctype html><title>Bank B</title><h1>This is bank B</h1><img src=\"/slow.png\">"));
  // The image sends a few bytes, then nothing until the server stops.
  f.site.on("GET", "/slow.png", FakeResponse{.status = 200, .headers = {{"Content-Type", "image/png"}},
                                             .body = std::string(4096, 'x'), .stall_after = 16, .stall = seconds(600)});
  const std::string a = f.site.url() + "/a.html", b_url = f.site.url() + "/b.html";
  ASSERT_TRUE(b.load_and_wait(a));
  auto field = [&] { return b.eval("toolbar", "return document.getElementById('url').value").get<std::string>(); };
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return field() == a; }, seconds(60))) << field();
  // Site A sends the person on to site B by itself.
  b.eval("page", "location.href = " + json(b_url).dump() + "; return true;");
  std::string seen;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          if (b.call(json{{"op", "url"}, {"view", "page"}}).get<std::string>() != b_url) return false;
          seen = b.eval("page", "const h = document.querySelector('h1'); return document.readyState + '|' + (h ? h.textContent : '')")
                     .get<std::string>();
          return seen == "interactive|This is bank B";
        } catch (const std::exception&) {
          return false;
        }
      },
      seconds(60)))
      << seen;
  EXPECT_GE(f.site.count("GET", "/slow.png"), 1u);
  // B's heading is drawn and its image still loads: the field and the tab already name B.
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return field() == b_url; }, seconds(30))) << field();
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("toolbar", "return document.querySelector('#tabs .tab.active .label').textContent") == "Bank B"; },
      seconds(30)));
  EXPECT_EQ(b.eval("page", "return document.readyState"), "interactive") << "the image finished after all";
  f.site.stop();
  EXPECT_EQ(b.close(), 0);
}

TEST(BrowsingE2E, TabShortcutsOpenCycleAndClose) {
  Fixture f;
  auto& b = f.b();
  f.site.on("GET", "/one.html", html("<!doctype html><title>One</title><body>one</body>"));
  const std::string one = f.site.url() + "/one.html";
  ASSERT_TRUE(b.load_and_wait(one));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == json{{"count", 1}, {"active", 0}}; },
                                         seconds(60)));

  click_at(kPageX + 300, kPageY + 300);
  xdotool("key ctrl+t");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == json{{"count", 2}, {"active", 1}}; },
                                         seconds(60)));
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return page_state(b, kHome).starts_with(kHome) && page_state(b, kHome).ends_with(" complete"); },
      seconds(60)));

  click_at(kPageX + 300, kPageY + 300);
  xdotool("key ctrl+Tab");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == json{{"count", 2}, {"active", 0}}; },
                                         seconds(60)));
  ASSERT_TRUE(page_shows(b, one));

  click_at(kPageX + 300, kPageY + 300);
  xdotool("key ctrl+w");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == json{{"count", 1}, {"active", 0}}; },
                                         seconds(60)));
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return page_state(b, kHome).starts_with(kHome); }, seconds(60)));
  EXPECT_EQ(b.close(), 0);
}

TEST(BrowsingE2E, DownloadsLandInTheFolderUnderNumberedNames) {
  Fixture f;
  auto& b = f.b();
  const std::string links = f.site.url() + "/links.html";
  f.site.on("GET", "/links.html", html("<!doctype html><title>Links</title><body>links</body>"));
  f.site.on("GET", "/files/data.bin", FakeResponse{.status = 200,
                                                   .headers = {{"Content-Type", "application/octet-stream"}},
                                                   .body = std::string("\x01\x02payload one", 13)});
  f.site.on("GET", "/export", FakeResponse{.status = 200,
                                           .headers = {{"Content-Type", "text/plain"},
                                                       {"Content-Disposition", "attachment; filename=\"x.txt\""}},
                                           .body = "second"});
  ASSERT_TRUE(b.load_and_wait(links));

  // A link to a file the engine cannot show, followed from the page.
  b.eval("page", "location.href = '/files/data.bin'; return true;");
  ASSERT_TRUE(log_has(b, "download finished: data.bin"));
  EXPECT_EQ(slurp(f.downloads / "data.bin"), std::string("\x01\x02payload one", 13));
  // The toolbar says where it went.
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        return b.eval("toolbar", "const d = document.getElementById('download'); return [d.classList.contains('on'), "
                                 "d.textContent, d.title, d.getBoundingClientRect().width > 0]") ==
               json::array({true, "Saved data.bin", "Saved in " + f.downloads.string(), true});
      },
      seconds(60)))
      << b.eval("toolbar", "const d = document.getElementById('download'); "
                           "return [d.className, d.textContent, d.title, getComputedStyle(d).display, d.getBoundingClientRect().width]");
  // The same name again gets a number; the page stays where it was.
  b.eval("page", "location.href = '/files/data.bin?again'; return true;");
  ASSERT_TRUE(log_has(b, "download finished: data (1).bin"));
  EXPECT_EQ(slurp(f.downloads / "data (1).bin"), std::string("\x01\x02payload one", 13));
  // An attachment is saved under the address's own last segment.
  b.eval("page", "location.href = '/export'; return true;");
  ASSERT_TRUE(log_has(b, "download finished: export"));
  EXPECT_EQ(slurp(f.downloads / "export"), "second");

  EXPECT_EQ(page_state(b), links + " complete");
  EXPECT_EQ(b.call(json{{"op", "url"}, {"view", "page"}}), links);
  size_t files = 0;
  for (auto& e : fs::directory_iterator(f.downloads)) (void)e, ++files;
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(b.close(), 0);
}

TEST(BrowsingE2E, APopupAnswersItsOpenerAndMailtoWaitsForThePerson) {
  Fixture f;
  auto& b = f.b();
  const std::string opener = f.site.url() + "/opener.html";
  const std::string popup = f.site.url() + "/popup.html";
  f.site.on("GET", "/opener.html", html(R"HTML(<!doctype html><title>Opener</title><style>
    a { display: block; width: 300px; height: 80px; margin: 20px; background: #345; color: #fff; }</style>
    <a id="pop" href="/popup.html" target="_blank" rel="opener">pop</a>
    <a id="mail" href="mailto:ann@example.com?subject=Hi">mail</a>
    <a id="wallet" href="trust:pay?x=1">wallet app</a>
    <a id="js" href="javascript:void(0)" onclick="window.open('ombrix://wallet'); return false;">js</a>
    <script>addEventListener('message', e => fetch('/answer?' + encodeURIComponent(e.data)));</script>)HTML"));
  // A sign-in window: it tells its opener who signed in, once the sign-in service says so, and
  // closes itself.
  f.site.on("GET", "/popup.html", html(R"HTML(<!doctype html><title>Sign In Window</title><body>sign in<script>
    fetch('/report?' + encodeURIComponent(window.opener ? window.opener.location.pathname : 'none'));
    const ask = () => fetch('/signed-in').then(r => r.ok ? r.text() : Promise.reject())
      .then(t => { window.opener.postMessage(t, '*'); window.close(); }, () => setTimeout(ask, 100));
    ask();</script>)HTML"));
  f.site.on("GET", "/report", FakeResponse{.status = 204});
  f.site.on("GET", "/answer", FakeResponse{.status = 204});
  f.site.on("GET", "/signed-in", FakeResponse{.status = 404});
  ASSERT_TRUE(b.load_and_wait(opener));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return toolbar_tabs(b) == json{{"count", 1}, {"active", 0}}; },
                                         seconds(60)));

  const size_t windows = visible_windows();
  ASSERT_GE(windows, 1u);

  // A pop-up of a built-in page is refused; a wallet application's address goes nowhere, without
  // a question.
  click_element(b, "page", kPageX, kPageY, "#js");
  click_element(b, "page", kPageX, kPageY, "#wallet");
  // mailto: a question, no launch; saying no leaves it at that.
  click_element(b, "page", kPageX, kPageY, "#mail");
  ASSERT_TRUE(log_has(b, "outside address offered: mailto"));
  // The question's window exists a moment before it is mapped, and only a mapped one takes the focus.
  const std::string question = wait_window("Open outside OMBRIX", seconds(60));
  ASSERT_FALSE(question.empty()) << "no question about the outside address";
  xdotool("windowfocus --sync " + question + " key Escape");
  ASSERT_TRUE(log_has(b, "outside address refused: mailto"));
  EXPECT_FALSE(fs::exists(f.launched));
  EXPECT_EQ(slurp(b.data_dir() / "ombrix.log").find("outside address offered: trust"), std::string::npos);
  EXPECT_TRUE(log_has(b, "pop-up refused: ombrix"));
  EXPECT_EQ(page_state(b), opener + " complete");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return visible_windows() == windows; }, seconds(60)));
  EXPECT_EQ(toolbar_tabs(b), (json{{"count", 1}, {"active", 0}})) << "the refused pop-up opened a tab";

  // target="_blank" to an outside address: a window of its own, whose page has its opener; the
  // main window keeps its one tab and the opener's page.
  click_element(b, "page", kPageX, kPageY, "#pop");
  ASSERT_FALSE(wait_window("Sign In Window", seconds(60)).empty()) << "no pop-up window";
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return f.site.count("GET", "/report") == 1; }, seconds(60)));
  EXPECT_EQ(f.site.last("GET", "/report").value().query, "%2Fopener.html");  // it has its opener
  EXPECT_EQ(toolbar_tabs(b), (json{{"count", 1}, {"active", 0}}));
  EXPECT_EQ(page_state(b), opener + " complete");

  // The sign-in finishes: the pop-up's message reaches the opener, and the pop-up closes itself.
  f.site.on("GET", "/signed-in", FakeResponse{.status = 200, .headers = {{"Content-Type", "text/plain"}},
                                              .body = "signed-in:ann"});
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return f.site.count("GET", "/answer") == 1; }, seconds(60)));
  EXPECT_EQ(f.site.last("GET", "/answer").value().query, "signed-in%3Aann");
  EXPECT_TRUE(wait_window_gone("Sign In Window", seconds(60))) << "the pop-up did not close";
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return visible_windows() == windows; }, seconds(60)));
  EXPECT_EQ(page_state(b), opener + " complete");
  EXPECT_EQ(b.close(), 0);
}

// A load that fails shows the built-in error page with the address and the reason; the address
// field keeps the address, and Retry loads it once it answers.
TEST(BrowsingE2E, AFailedLoadShowsTheErrorPageAndRetryLoadsTheAddress) {
  Fixture f;
  auto& b = f.b();
  // A port bound but not listening: connections are refused until listen() below.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  const std::string address = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/back.html";

  b.eval("toolbar", "ombrix.go(" + json(address).dump() + "); return true;");
  const std::string error_page = "ombrix://ombrix.localhost/error.html?";
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return page_state(b, error_page).starts_with(error_page) && page_state(b, error_page).ends_with(" complete"); },
      seconds(60)))
      << page_state(b);
  const json shown = b.eval("page", "return [document.getElementById('address').textContent, "
                                    "document.getElementById('reason').textContent, document.getElementById('retry').hidden]");
  EXPECT_EQ(shown[0], address);
  EXPECT_FALSE(shown[1].get<std::string>().empty());
  EXPECT_EQ(shown[2], false);
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("toolbar", "return document.getElementById('url').value") == address; }, seconds(60)))
      << b.eval("toolbar", "return document.getElementById('url').value");

  // The address answers now; Retry, clicked, loads it in place of the error page.
  ASSERT_EQ(::listen(fd, 4), 0);
  std::thread server([fd] {
    for (int served = 0; served < 4; ++served) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      const std::string body = "<!doctype html><title>Back</title><body>back</body>";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
      if (served == 0) return;  // the one load Retry makes
    }
  });
  click_element(b, "page", kPageX, kPageY, "#retry");
  const bool back = page_shows(b, address);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  server.join();
  ASSERT_TRUE(back) << page_state(b);
  // One entry for the address: back returns to the home page, not to the error page.
  b.eval("toolbar", "document.getElementById('back').click(); return true;");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return page_state(b, kHome).starts_with(kHome); }, seconds(60)))
      << page_state(b);
  EXPECT_EQ(b.close(), 0);
}

// A javascript: address would run in the document the view shows, a built-in page with the API's
// access: neither a page's "go" nor a stored or newly set home page may load one. The script would
// leave a mark in the built-in pages' storage.
TEST(BrowsingE2E, JavascriptAddressesRunInNoView) {
  const std::string mark_home = "javascript:localStorage.setItem('ran','stored home')";
  Fixture f([&](const fs::path& data) {
    std::ofstream(data / "desk.json") << json{{"prefs", {{"homepage", mark_home}}}}.dump();
  });
  auto& b = f.b();
  ASSERT_TRUE(log_has(b, "stored home page refused: " + mark_home));
  const std::string settings = "ombrix://ombrix.localhost/settings.html";
  auto send = [&](const json& command) {
    b.eval("page", "return ombrix.send(" + command.dump() + ");");
  };

  const std::string mark_go = "javascript:localStorage.setItem('ran','go')";
  send({{"cmd", "go"}, {"url", mark_go}});
  ASSERT_TRUE(log_has(b, "load refused in the page view: " + mark_go));

  // The stored one gave way to the default home page.
  ASSERT_TRUE(b.load_and_wait(settings));
  send({{"cmd", "home"}});
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_state(b, kHome).starts_with(kHome); }, seconds(60)));

  // Setting one is refused too, and the home page stays.
  const std::string mark_pref = "javascript:localStorage.setItem('ran','set home')";
  ASSERT_TRUE(b.load_and_wait(settings));
  send({{"cmd", "pref"}, {"key", "homepage"}, {"value", mark_pref}});
  ASSERT_TRUE(log_has(b, "home page refused: " + mark_pref));
  send({{"cmd", "home"}});
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_state(b, kHome).starts_with(kHome); }, seconds(60)));

  EXPECT_TRUE(b.eval("page", "return localStorage.getItem('ran')").is_null());
  EXPECT_TRUE(b.eval("toolbar", "return localStorage.getItem('ran')").is_null());
  EXPECT_EQ(b.close(), 0);
}

// Waits until the page view's colour well away from any text is `want` (within a few levels) in the
// compositor's picture, saved under `name`.
void canvas_becomes(BrowserProcess& b, const std::array<int, 3>& want, const std::string& name) {
  const auto shots = build_dir() / "screenshots" / "e2e";
  fs::create_directories(shots);
  std::array<int, 3> seen{};
  const bool ok = BrowserProcess::wait_until(
      [&] {
        if (!b.screenshot(shots / name)) return false;
        Image img = read_png(shots / name);
        if (img.width < int(kPageX) + 900 || img.height < int(kPageY) + 500) return false;
        seen = img.at(int(kPageX) + 900, int(kPageY) + 500);
        return std::abs(seen[0] - want[0]) + std::abs(seen[1] - want[1]) + std::abs(seen[2] - want[2]) <= 9;
      },
      seconds(60));
  EXPECT_TRUE(ok) << name << ": " << json(seen).dump();
}

// Outside documents that set no background read as a browser shows them: dark text on white, not
// on the views' dark colour; built-in pages keep theirs. The engine's page for a failed load is an
// outside document too.
TEST(BrowsingE2E, OutsideDocumentsGetAWhiteCanvas) {
  Fixture f;
  auto& b = f.b();
  f.site.on("GET", "/plain.html", html("<!doctype html><title>Plain</title><p>plain text</p>"));

  ASSERT_TRUE(b.load_and_wait(f.site.url() + "/plain.html"));
  canvas_becomes(b, {255, 255, 255}, "plain-page.png");
  EXPECT_EQ(b.eval("page", "return getComputedStyle(document.body).color"), "rgb(0, 0, 0)");

  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/pane.html?id=none"));
  canvas_becomes(b, {14, 14, 14}, "built-in-page.png");

  // A load that fails (nothing listens on the port) shows the built-in error page with the
  // engine's reason, on the built-in pages' canvas, and the browser logs it.
  const std::string gone = "http://127.0.0.1:" + std::to_string(closed_port()) + "/gone.html";
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", gone}});
  std::string seen;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          seen = b.call(json{{"op", "url"}, {"view", "page"}}).get<std::string>();
          if (!seen.starts_with("ombrix://ombrix.localhost/error.html?")) return false;
          seen = b.eval("page", "return document.readyState + ' ' + document.getElementById('address').textContent + "
                                "' ' + document.getElementById('reason').textContent")
                     .get<std::string>();
          return seen == "complete " + gone + " Could not connect to 127.0.0.1: Connection refused";
        } catch (const std::exception& e) {
          seen = e.what();
          return false;
        }
      },
      seconds(60)))
      << seen;
  canvas_becomes(b, {14, 14, 14}, "failed-load.png");
  EXPECT_TRUE(log_has(b, "page load failed: Could not connect to 127.0.0.1: Connection refused"));
  EXPECT_EQ(b.close(), 0);
}

// Loads a loopback page with no script of its own, gives it the keyboard with a click (read back
// from the document) and presses `keys` there; its address.
std::string keys_on_outside_page(Fixture& f, const std::string& keys) {
  auto& b = f.b();
  f.site.on("GET", "/site.html", html("<!doctype html><title>Site</title><body>site</body>"));
  const std::string site = f.site.url() + "/site.html";
  EXPECT_TRUE(b.load_and_wait(site));
  click_at(kPageX + 300, kPageY + 300);
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return b.eval("page", "return document.hasFocus()") == true; },
                                         seconds(60)));
  xdotool("key " + keys);
  return site;
}

// The bookmarks of the stored desk.
json stored_bookmarks(BrowserProcess& b) {
  json desk = json::parse(slurp(b.data_dir() / "desk.json"), nullptr, false);
  return desk.is_object() && desk.contains("bookmarks") ? desk["bookmarks"] : json::array();
}

// Ctrl+D on an outside page: the window takes it (a site may not send the command) and stars the
// page.
TEST(BrowsingE2E, StarKeyWorksOnOutsidePages) {
  Fixture f;
  auto& b = f.b();
  ASSERT_TRUE(stored_bookmarks(b).empty());
  const std::string site = keys_on_outside_page(f, "ctrl+d");
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        for (const auto& m : stored_bookmarks(b))
          if (m.value("url", "") == site) return true;
        return false;
      },
      seconds(60)))
      << stored_bookmarks(b).dump();
  EXPECT_EQ(b.close(), 0);
}

// Ctrl+H and Ctrl+, on an outside page open the history and the settings, which show the folder
// downloads really go to.
TEST(BrowsingE2E, HistoryAndSettingsKeysWorkOnOutsidePages) {
  Fixture f;
  auto& b = f.b();
  keys_on_outside_page(f, "ctrl+h");
  const std::string history = "ombrix://ombrix.localhost/history.html";
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_state(b, history).starts_with(history); }, seconds(60)))
      << page_state(b);

  keys_on_outside_page(f, "ctrl+comma");
  const std::string settings = "ombrix://ombrix.localhost/settings.html";
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_state(b, settings).starts_with(settings); }, seconds(60)))
      << page_state(b);
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("page", "return document.getElementById('downloads').textContent") == f.downloads.string(); },
      seconds(60)))
      << b.eval("page", "return document.getElementById('downloads').textContent");
  EXPECT_EQ(b.close(), 0);
}

TEST(BrowsingE2E, TheOutsideAddressQuestionTakesNoClickUnderARestingPointerAndOneAfterAMove) {
  Fixture f;
  auto& b = f.b();
  const std::string page = f.site.url() + "/mail.html";
  f.site.on("GET", "/mail.html", html(R"HTML(<!doctype html><title>Mail</title><body style="margin:0">
    <a id="mail" href="mailto:ann@example.com" style="position:fixed;inset:0;background:#345"></a>)HTML"));
  ASSERT_TRUE(b.load_and_wait(page));
  const std::string title = "Open outside OMBRIX";
  auto count = [&](const std::string& line) {
    const std::string log = slurp(b.data_dir() / "ombrix.log");
    size_t n = 0;
    for (size_t at = log.find("] " + line + "\n"); at != std::string::npos; at = log.find("] " + line + "\n", at + 1)) ++n;
    return n;
  };
  // The person's Enter on the focused link: the question comes up wherever the pointer is.
  const std::string window = wait_window("OMBRIX", seconds(60));
  ASSERT_FALSE(window.empty());
  auto ask = [&] {
    b.eval("page", "document.getElementById('mail').focus(); return true;");
    xdotool("windowfocus --sync " + window + " key Return");
    return wait_window(title, seconds(60));
  };

  // Where the question stands and where its "Open" button is (the right one of the two at its
  // foot), learnt from a first question, refused with Escape.
  click_at(400, 400);
  std::string id = wait_window(title, seconds(60));
  ASSERT_FALSE(id.empty()) << "no question about the outside address";
  auto q = window_geometry(id);
  ASSERT_TRUE(q);
  xdotool("windowfocus --sync " + id + " key Escape");
  ASSERT_TRUE(wait_window_gone(title, seconds(60)));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return count("outside address refused: mailto") == 1; }, seconds(60)));
  const int ox = q->x + q->w * 3 / 4, oy = q->y + q->h - 20;

  // The pointer rests on that spot when the question comes up under it: a click there, once the
  // question shows its buttons, does nothing (the pointer has not moved), and Escape then refuses.
  xdotool("mousemove " + std::to_string(ox) + " " + std::to_string(oy));
  id = ask();
  ASSERT_FALSE(id.empty()) << "no second question";
  const fs::path shot = f.dir.path() / "question.png";
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (!picture_screen(shot)) return false;
        auto px = read_png(shot).at(ox - 40, oy);  // the button's face, left of its label
        return std::abs(px[0] - 57) <= 6 && std::abs(px[1] - 57) <= 6 && std::abs(px[2] - 57) <= 6;
      },
      seconds(60)));
  xdotool("click 1");
  xdotool("windowfocus --sync " + id + " key Escape");
  ASSERT_TRUE(wait_window_gone(title, seconds(60)));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return count("outside address refused: mailto") == 2; }, seconds(60)));
  EXPECT_EQ(count("outside address opened: mailto"), 0u);
  EXPECT_FALSE(fs::exists(f.launched));

  // Once the pointer has moved inside and the wait is over, a click on "Open" opens it. Until the
  // wait is over clicks do nothing, so the test clicks until the question goes.
  id = ask();
  ASSERT_FALSE(id.empty()) << "no third question";
  xdotool("mousemove_relative 3 0");
  bool gone = false;
  for (int i = 0; i < 60 && !gone; ++i) {
    xdotool("click 1");
    gone = wait_window_gone(title, std::chrono::milliseconds(1000));
  }
  ASSERT_TRUE(gone) << "the question took no click";
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return count("outside address opened: mailto") == 1; }, seconds(60)))
      << slurp(b.data_dir() / "ombrix.log");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return slurp(f.launched).find("mailto:ann@example.com") == 0; }, seconds(60)));
  EXPECT_EQ(b.close(), 0);
}
