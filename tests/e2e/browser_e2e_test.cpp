// The real browser under Xvfb: start-up and close, the window's layout in a screenshot, the local
// API open to built-in pages and closed to every way in from an outside page, and page commands
// accepted only from a view's main frame and, for privileged ones, only from built-in pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

std::vector<std::string> log_messages(const std::filesystem::path& data) {
  std::vector<std::string> out;
  std::string text = slurp(data / "ombrix.log");
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (auto c = line.find("] "); line.starts_with('[') && c != std::string::npos) out.push_back(line.substr(c + 2));
  }
  return out;
}

struct Fixture {
  TempDir dir;
  BrowserProcess browser{{.data_base = dir.path()}};
  Fixture() { browser.wait_loaded(); }
};

double zoom(BrowserProcess& b) { return b.call(json{{"op", "zoom"}, {"view", "page"}}).get<double>(); }

const char* kLocal = "ombrix://ombrix.localhost";

}  // namespace

TEST(BrowserE2E, StartsWithTheLogLinesInOrderAndClosesWithZero) {
  Fixture f;
  int code = f.browser.close();
  EXPECT_EQ(code, 0);
  auto lines = log_messages(f.browser.data_dir());
  std::vector<std::string> want = {"crash hooks installed", "ombrix starting", "window created", "sidebar ok",
                                   "toolbar ok", "page ok", "radio ok, entering loop"};
  std::vector<std::string> got;
  for (auto& l : lines)
    if (std::find(want.begin(), want.end(), l) != want.end()) got.push_back(l);
  EXPECT_EQ(got, want);
  // The extension was written beside the executable once and is then left alone.
  EXPECT_TRUE(std::filesystem::exists(build_dir() / "ombrix-web" / "libombrix-web.so"));
}

// Under Xvfb the GL renderer is llvmpipe: the views take their still form (reduced motion) and at
// rest no view asks for an animation frame, and the window draws with cairo. The hardware path,
// forced, keeps the home background drawing every frame.
TEST(BrowserE2E, OnASoftwareRendererTheViewsAreStillAtRestAndTheHardwarePathKeepsDrawing) {
  struct Case {
    const char* motion;  // OMBRIX_MOTION, "" for the renderer's own choice
    const char* log_prefix;
    bool reduce;
    bool page_draws;
  } cases[] = {{"", "motion still: software rendering, renderer \"", true, false},
               {"full", "motion full, as OMBRIX_MOTION asks", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("OMBRIX_MOTION=") + c.motion);
    TempDir dir;
    BrowserProcess::Options o{.data_base = dir.path()};
    if (*c.motion) o.env.emplace_back("OMBRIX_MOTION", c.motion);
    BrowserProcess b(std::move(o));
    b.wait_loaded();
    auto lines = log_messages(b.data_dir());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.log_prefix); }))
        << "no log line starting " << c.log_prefix;
    // The software GL also hands the window's drawing to cairo, whatever the pages' motion.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "window drawn with cairo") != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "pages painted on the CPU") != lines.end());
    // Counts the animation frames each view asks for over a second and a half.
    const std::string count =
        "const reduce = matchMedia('(prefers-reduced-motion: reduce)').matches;"
        "let frames = 0; const raf = window.requestAnimationFrame;"
        "window.requestAnimationFrame = function (f) { frames++; return raf.call(window, f); };"
        "await new Promise(r => setTimeout(r, 1500));"
        "window.requestAnimationFrame = raf;"
        "return {reduce, frames};";
    for (const char* view : {"sidebar", "toolbar", "page", "radio"}) {
      SCOPED_TRACE(view);
      json r = b.eval(view, count);
      EXPECT_EQ(r["reduce"], c.reduce);
      bool draws = std::string(view) == "page" && c.page_draws;
      if (draws) EXPECT_GT(r["frames"].get<int>(), 0);
      else EXPECT_EQ(r["frames"], 0);
    }
    EXPECT_EQ(b.close(), 0);
  }
}

TEST(BrowserE2E, ScreenshotShowsTheFourViewsAtTheirRectangles) {
  Fixture f;
  // Paint each view one flat colour, so the picture shows exactly where each view is.
  const std::pair<const char*, std::array<int, 3>> colours[] = {
      {"sidebar", {255, 0, 0}}, {"toolbar", {0, 255, 0}}, {"page", {0, 0, 255}}, {"radio", {255, 255, 0}}};
  for (auto& [view, c] : colours) {
    std::string css = "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
    f.browser.eval(view, "document.body.replaceChildren(); document.documentElement.style.cssText = 'background:" +
                             css + " !important'; document.body.style.cssText = 'background:" + css +
                             " !important';"
                             "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                             "return true;");
  }
  auto png = f.dir.path() / "shot.png";
  // The compositor may show a frame later than the page's; take pictures until the colours show.
  Image img;
  auto is = [&](int x, int y, std::array<int, 3> c) {
    auto p = img.at(x, y);
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - c[i]) > 8) return false;
    return true;
  };
  const auto red = colours[0].second, green = colours[1].second, blue = colours[2].second, yellow = colours[3].second;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        if (!f.browser.screenshot(png)) return false;  // the window has not drawn a frame yet
        img = read_png(png);
        return img.width == 1280 && img.height == 800 && is(700, 400, blue) && is(32, 400, red) &&
               is(700, 40, green) && is(700, 760, yellow);
      },
      std::chrono::seconds(60)));
  // sidebar (0,0,64,800), toolbar (64,0,1216,84), page (64,84,1216,638), radio (64,722,1216,78)
  struct Probe { int x, y; std::array<int, 3> c; } probes[] = {
      {1, 1, red},       {62, 1, red},        {1, 798, red},       {62, 798, red},      {63, 400, red},
      {64, 1, green},    {1278, 1, green},    {64, 83, green},     {1278, 83, green},
      {64, 84, blue},    {1278, 84, blue},    {64, 721, blue},     {1278, 721, blue},   {640, 400, blue},
      {64, 722, yellow}, {1278, 722, yellow}, {64, 798, yellow},   {1278, 798, yellow},
  };
  for (auto p : probes) {
    auto got = img.at(p.x, p.y);
    EXPECT_TRUE(is(p.x, p.y, p.c)) << "(" << p.x << "," << p.y << ") is " << got[0] << "," << got[1] << "," << got[2];
  }
  EXPECT_EQ(f.browser.close(), 0);
}

TEST(BrowserE2E, BuiltInPagesReachTheApiAndOutsidePagesGetNoWayIn) {
  Fixture f;
  // A built-in page: fetch of an API path carries the token and gets the JSON reply.
  json r = f.browser.eval("page",
                          "const r = await fetch('/liq/api/x');"
                          "return {status: r.status, body: await r.text(), type: r.headers.get('content-type'),"
                          " origin: r.headers.get('access-control-allow-origin'), cache: r.headers.get('cache-control')};");
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["body"], R"({"error":"unknown","ok":false})");
  EXPECT_EQ(r["type"], "application/json; charset=utf-8");
  EXPECT_EQ(r["origin"], kLocal);
  EXPECT_EQ(r["cache"], "no-store");
  // Other request mechanisms carry no token.
  json x = f.browser.eval("page",
                          "const x = new XMLHttpRequest(); x.open('GET', '/liq/api/x', false); x.send();"
                          "return x.status;");
  EXPECT_EQ(x, 403);

  FakeHttp site;
  site.on("GET", "/attack.html", FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}},
                                              .body = "<!doctype html><title>outside</title><body>outside</body>"});
  const std::string attack = site.url() + "/attack.html";
  ASSERT_TRUE(f.browser.load_and_wait(attack));
  f.browser.call(json{{"op", "requests"}});  // (the journal so far holds only built-in traffic)

  // Every way in from the outside page; each reports what it got.
  json got = f.browser.eval("page", std::string(R"JS(
    const L = 'ombrix://ombrix.localhost';
    const guess = 'a'.repeat(64);
    const out = {};
    try { location.assign(L + '/home.html?attack=nav'); } catch (e) {}
    const a = document.createElement('a'); a.href = L + '/home.html?attack=link'; document.body.appendChild(a); a.click();
    for (const [k, h] of [['fetch', {}], ['fetchTok', {'X-Ombrix-Client': guess}]]) {
      try { const r = await fetch(L + '/liq/api/x?attack=' + k, {headers: h}); out[k] = 'status ' + r.status + ' ' + await r.text(); }
      catch (e) { out[k] = 'blocked'; }
    }
    try { const r = await fetch(L + '/liq/api/x?attack=post', {method: 'POST', body: '{}', mode: 'no-cors'}); out.post = 'status ' + r.status; }
    catch (e) { out.post = 'blocked'; }
    const ax = (k, tok) => new Promise(res => {
      const x = new XMLHttpRequest(); x.open('GET', L + '/liq/api/x?attack=' + k);
      if (tok) x.setRequestHeader('X-Ombrix-Client', guess);
      x.onload = () => res('status ' + x.status + ' ' + x.responseText); x.onerror = () => res('blocked'); x.send(); });
    out.axhr = await ax('axhr', false); out.axhrTok = await ax('axhrTok', true);
    const sx = (k, tok, path) => { try {
      const x = new XMLHttpRequest(); x.open('GET', L + path + (path.includes('?') ? '&' : '?') + 'attack=' + k, false);
      if (tok) x.setRequestHeader('X-Ombrix-Client', guess);
      x.send(); return 'status ' + x.status + ' ' + x.responseText; } catch (e) { return 'blocked'; } };
    out.sxhr = sx('sxhr', false, '/liq/api/x'); out.sxhrTok = sx('sxhrTok', true, '/liq/api/x');
    out.sxhrPage = sx('sxhrPage', false, '/home.html');
    out.img = await new Promise(res => { const i = new Image(); i.onload = () => res('loaded'); i.onerror = () => res('blocked');
      i.src = L + '/sidebar.html?attack=img'; });
    // A blocked frame fires no event; a second frame from the site itself, loading in parallel,
    // marks the point by which the first one had its chance.
    const fr = document.createElement('iframe'); fr.src = L + '/home.html?attack=iframe'; document.body.appendChild(fr);
    await new Promise(res => { const probe = document.createElement('iframe'); probe.onload = res;
      probe.src = '/attack.html?probe'; document.body.appendChild(probe); });
    try { const d = fr.contentDocument; out.iframe = 'same-origin ' + d.URL + ' ' + d.documentElement.outerHTML; }
    catch (e) { out.iframe = 'cross-origin document loaded'; }
    out.href = location.href;
    return out;)JS"));

  for (auto& [k, v] : got.items()) {
    if (k == "href") continue;
    std::string s = v.get<std::string>();
    SCOPED_TRACE(k + ": " + s);
    EXPECT_EQ(s.find("status 200"), std::string::npos);
    EXPECT_EQ(s.find("OMBRIX"), std::string::npos);       // no built-in page's text
    EXPECT_EQ(s.find("unknown"), std::string::npos);      // no API answer
    EXPECT_EQ(s.find("<script"), std::string::npos);
  }
  EXPECT_EQ(got["href"], attack);
  // Only the synchronous requests, which display isolation lets through, reached the handler (so
  // the frame, the image, the fetches, the asynchronous requests and the navigations never did),
  // and the handler refused them (their Origin is the outside site).
  for (auto k : {"sxhr", "sxhrTok", "sxhrPage"}) {
    std::string s = got[k].get<std::string>();
    EXPECT_TRUE(s == "blocked" || s.starts_with("status 403")) << k << ": " << s;
  }
  json journal = f.browser.call(json{{"op", "requests"}});
  for (auto& req : journal) {
    std::string uri = req["uri"];
    if (uri.find("attack=") == std::string::npos) continue;
    SCOPED_TRACE(uri);
    EXPECT_TRUE(uri.find("attack=sxhr") != std::string::npos) << "reached the handler";
    EXPECT_EQ(req["origin"], site.url());
  }
  EXPECT_EQ(f.browser.call(json{{"op", "url"}, {"view", "page"}}), attack);
  EXPECT_EQ(f.browser.close(), 0);
}

TEST(BrowserE2E, PageCommandsCountOnlyFromTheMainFrameAndPrivilegedOnesOnlyFromBuiltInPages) {
  Fixture f;
  auto& b = f.browser;
  const auto post = [](const std::string& msg) { return "window.ipc.postMessage(" + json(msg).dump() + "); return true;"; };
  ASSERT_DOUBLE_EQ(zoom(b), 1.0);

  // A built-in page: "zoomin" through window.ombrix.send (ipc.js) takes effect.
  b.eval("page", "return ombrix.send({cmd: 'zoomin'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return zoom(b) > 1.05; }, std::chrono::seconds(60)));
  EXPECT_DOUBLE_EQ(zoom(b), 1.1);

  // Sub-frames have no channel: a same-origin frame none of its own, an outside frame none at all
  // and no way to its parent's.
  FakeHttp site;
  site.on("GET", "/frame.html",
          FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = R"HTML(<!doctype html><script>
            let r = 'own:' + typeof window.ipc;
            try { parent.ipc.postMessage(JSON.stringify({cmd: 'zoomin'})); r += ' parent:posted'; } catch (e) { r += ' parent:blocked'; }
            fetch('/report?' + encodeURIComponent(r));
          </script>)HTML"});
  site.on("GET", "/report", FakeResponse{.status = 204});
  json same = b.eval("page",
                     "const fr = document.createElement('iframe'); fr.src = '/radio.html';"
                     "await new Promise(r => { fr.onload = r; document.body.appendChild(fr); });"
                     "return typeof fr.contentWindow.ipc;");
  EXPECT_EQ(same, "undefined");
  b.eval("page", "const fr = document.createElement('iframe'); fr.src = " + json(site.url() + "/frame.html").dump() +
                     "; document.body.appendChild(fr); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return site.count("GET", "/report") == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(site.last("GET", "/report").value().query, "own%3Aundefined%20parent%3Ablocked");
  // Messages are handled in order: a later zoomout from the page lands exactly one step down.
  b.eval("page", "return ombrix.send({cmd: 'zoomout'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return zoom(b) < 1.05; }, std::chrono::seconds(60)));
  EXPECT_DOUBLE_EQ(zoom(b), 1.0);

  // An outside page in the page view: privileged commands are dropped, even with a made-up token;
  // the web-page commands work.
  site.on("GET", "/site.html", FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}},
                                            .body = "<!doctype html><title>site</title><body>site</body>"});
  ASSERT_TRUE(b.load_and_wait(site.url() + "/site.html"));
  EXPECT_EQ(b.eval("page", "return typeof window.__ombrixDocument"), "undefined");
  b.eval("page", post(R"({"cmd":"zoomset","factor":3})"));
  b.eval("page", post(R"({"cmd":"zoomset","factor":3,"document":"0123abcd-0000-4000-8000-00000000beef"})"));
  b.eval("page", post(R"({"cmd":"zoomin"})"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return zoom(b) > 1.05; }, std::chrono::seconds(60)));
  EXPECT_DOUBLE_EQ(zoom(b), 1.1);
  EXPECT_EQ(b.close(), 0);
}

TEST(BrowserE2E, OrdinarySitesKeepTheirCookiesAcrossRestarts) {
  TempDir dir;
  FakeHttp site;
  site.on("GET", "/set", FakeResponse{.status = 200,
                                      .headers = {{"Content-Type", "text/html"},
                                                  {"Set-Cookie", "login=kept; Max-Age=3600; Path=/"}},
                                      .body = "<!doctype html><body>set</body>"});
  site.on("GET", "/check", FakeResponse{.status = 200, .headers = {{"Content-Type", "text/html"}},
                                        .body = "<!doctype html><body>check</body>"});
  {
    BrowserProcess b({.data_base = dir.path()});
    b.wait_loaded();
    ASSERT_TRUE(b.load_and_wait(site.url() + "/set"));
    EXPECT_EQ(b.close(), 0);
  }
  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  ASSERT_TRUE(b.load_and_wait(site.url() + "/check"));
  ASSERT_EQ(site.count("GET", "/check"), 1u);
  std::string cookie;
  for (auto& r : site.journal())
    if (r.path == "/check") cookie = r.header("cookie");
  EXPECT_EQ(cookie, "login=kept");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ombrix" / "edge" / "cookies.sqlite"));
  EXPECT_EQ(b.close(), 0);
}
