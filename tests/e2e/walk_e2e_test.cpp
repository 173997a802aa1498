// A walk through every built-in page as a new user meets them, in one real browser under Xvfb:
// each row of the page table loaded by its address, each tile of the home page and button of the
// rail as it sends its pane command, and each "ombrix://" name typed into the address field. A
// stop fails on a 404, a blank page, a page whose only text is an internal code, or an error any
// view's document reported meanwhile (an uncaught exception, an unhandled rejection, a
// console.error call, an engine error such as a policy error), as the test build's control
// collects them from the web processes; each distinct page is photographed in the dark and the
// light theme under <build>/screenshots/walk/ for review.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "kit/browser_driver.h"
#include "core/endpoints.h"
#include "kit/temp_dir.h"
#include "shell/pages.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost/";

// Names and the page that open the partner's web site rather than a built-in page: not walked, so
// that the test stays off the internet.
const std::set<std::string> kOutside = {"dwex", "family", "dwex.html"};

// The closed loopback port every outside address of the walk goes to: a port held bound but never
// listening, so each connection is refused at once (the engine refuses to fetch from the low
// well-known ports). The walk starts no fake of any outside service, so each of them is out, and
// the pages meet them as an outage.
struct ClosedPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string url;
  ClosedPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no closed port");
    url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  }
  ~ClosedPort() { ::close(fd); }
};
const ClosedPort& closed() {
  static const ClosedPort* port = new ClosedPort();
  return *port;
}

// Errors that are known and not the page's own: WebKit does not know the policy keyword that lets
// Boost's speculation rules stand as the one inline script, and says so for every frame (the
// book's pane frames its pages); the installer's page, walked outside the installer, meets the
// installer's API refusing it; and the engine reports each request to an outside service that is
// out (the closed port above), a resource load or a fetch it refused for it — whether the fetch's
// notice comes before the walk leaves the page is a matter of timing; the page's own outage state
// for it is what the hostile suite checks.
const char* const kKnownErrors[] = {"contains an invalid source: ''inline-speculation-rules''",
                                    "(ombrix://ombrix.localhost/setup/api/"};
bool known_error(const std::string& text) {
  if (text.starts_with("Failed to load resource") && text.find("(" + closed().url) != std::string::npos) return true;
  if (text.starts_with("Fetch API cannot load " + closed().url)) return true;
  return std::any_of(std::begin(kKnownErrors), std::end(kKnownErrors),
                     [&](const char* known) { return text.find(known) != std::string::npos; });
}

// An endpoints file that sends every outside address of the settings table to the closed port.
std::filesystem::path closed_endpoints(const std::filesystem::path& dir) {
  json o = json::object();
  for (const auto& [name, value] : ombrix::core::all_endpoints())
    for (const char* scheme : {"http://", "https://", "ws://", "wss://"})
      if (value.starts_with(scheme)) o[name] = closed().url + name;
  const auto file = dir / "endpoints.json";
  std::ofstream(file) << o.dump();
  return file;
}

// The errors the views' documents reported since the last call, as "view at address: text".
struct Errors {
  BrowserProcess& b;
  size_t read = 0;
  std::vector<std::string> since_last() {
    json all = b.call(json{{"op", "errors"}, {"from", read}});
    read += all.size();
    std::vector<std::string> out;
    for (const json& e : all) {
      const std::string text = e.value("text", "");
      if (!known_error(text))
        out.push_back(e.value("view", "") + " at " + e.value("url", "") + ": " + text);
    }
    return out;
  }
};

// What a stop shows once its document and fonts are done: its address, its visible text, and
// whether anything else is drawn (a frame, a canvas, an image, a video, an inline drawing).
const char* kFacts = R"JS(
  await document.fonts.ready;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const drawn = Array.from(document.querySelectorAll('iframe, canvas, img, video, svg')).some(e => {
    const r = e.getBoundingClientRect();
    return r.width > 8 && r.height > 8 && getComputedStyle(e).visibility !== 'hidden';
  });
  return { url: location.href, ready: document.readyState, theme: document.documentElement.getAttribute('data-theme'),
           text: (document.body ? document.body.innerText : '').trim().slice(0, 400), drawn };
)JS";

struct Walk {
  BrowserProcess& b;
  Errors errors;
  std::filesystem::path shots;
  std::set<std::string> photographed;
  std::map<std::string, std::string> reached;  // stop -> the address it ended on, and its times
  int shot = 0;

  // A script in a view, answered within 2 s: one sent while a document goes away is never
  // answered, and the poll asks the next document instead of waiting out the default 15 s.
  json eval(const char* view, const std::string& body) {
    return b.call(json{{"op", "eval"}, {"view", view}, {"body", body}, {"timeout_ms", 2000}});
  }

  // Marks the page view's document, so that the next document (even at the same address) is told
  // apart from it.
  void mark() {
    try {
      eval("page", "window.__walkOld = true; return true;");
    } catch (const std::exception&) {
    }
  }

  // Waits for a fresh, complete document with something on it; its facts, or null after 30 s.
  json settle() {
    json facts;
    bool ok = BrowserProcess::wait_until(
        [&] {
          try {
            json s = eval("page", "return [Boolean(window.__walkOld), document.readyState];");
            if (s[0] == true || s[1] != "complete") return false;
            facts = eval("page", kFacts);
            return facts.is_object() && (!facts["text"].get<std::string>().empty() || facts["drawn"] == true);
          } catch (const std::exception&) {
            return false;  // the document went away under the script
          }
        },
        std::chrono::seconds(30));
    return ok ? facts : json();
  }

  void check(const std::string& stop, const json& facts, std::chrono::steady_clock::time_point began) {
    const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    const auto loaded = std::chrono::steady_clock::now();
    for (const std::string& line : errors.since_last()) ADD_FAILURE() << stop << ": script error: " << line;
    if (facts.is_null()) {
      ADD_FAILURE() << stop << ": no document with anything on it within 30 s";
      return;
    }
    const std::string url = facts["url"], text = facts["text"];
    reached[stop] = url + "  (" + ms(loaded - began) + " ms";
    EXPECT_TRUE(url.starts_with(kLocal)) << stop << " left the built-in pages for " << url;
    EXPECT_NE(text, "not found") << stop << ": 404 at " << url;
    // A single word without blanks, as an error code or a key is written ("wallet_locked", "E42").
    static const std::regex code(R"re([A-Za-z0-9]+([_.:-][A-Za-z0-9]+)*)re");
    EXPECT_FALSE(std::regex_match(text, code) && (text.find('_') != std::string::npos || text == "undefined" ||
                                                  text == "null" || text == "NaN"))
        << stop << " shows only \"" << text << "\" at " << url;
    if (photographed.insert(url.substr(0, url.find('#'))).second) {
      photograph(stop);
      reached[stop] += ", photographed in " + ms(std::chrono::steady_clock::now() - loaded) + " ms";
    }
    reached[stop] += ")";
  }

  // Both themes, switched from the toolbar as the rail's theme button does; a page with the page
  // library follows at once (a page without it, such as the installer's, keeps its own colours).
  void photograph(const std::string& stop) {
    std::string name = std::to_string(++shot) + "-" + std::regex_replace(stop, std::regex("[^A-Za-z0-9.-]+"), "_");
    for (const std::string theme : {"dark", "light"}) {
      b.eval("toolbar", "ombrix.setTheme('" + theme + "'); return true;");
      bool set = BrowserProcess::wait_until(
          [&] {
            try {
              json t = eval("page", "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                      "return !window.ombrix || document.documentElement.getAttribute('data-theme') === '" +
                                          theme + "';");
              return t == true;
            } catch (const std::exception&) {
              return false;
            }
          },
          std::chrono::seconds(10));
      EXPECT_TRUE(set) << stop << " does not take the " << theme << " theme";
      // The window may have nothing to render for a moment after a theme change.
      const auto png = shots / (name + "-" + theme + ".png");
      EXPECT_TRUE(BrowserProcess::wait_until([&] { return b.screenshot(png); }, std::chrono::seconds(10))) << stop;
    }
    b.eval("toolbar", "ombrix.setTheme('dark'); return true;");
    for (const std::string& line : errors.since_last()) ADD_FAILURE() << stop << " (theme): script error: " << line;
  }

  void load(const std::string& file) {
    const auto began = std::chrono::steady_clock::now();
    mark();
    b.call(json{{"op", "load"}, {"view", "page"}, {"url", kLocal + file}});
    check(file, settle(), began);
  }

  // `command` sent from `view` (the toolbar for typed addresses, the page view for tiles).
  void send(const std::string& stop, const std::string& view, const json& command) {
    const auto began = std::chrono::steady_clock::now();
    mark();
    b.eval(view, "return ombrix.send(" + command.dump() + ");");
    check(stop, settle(), began);
  }
};

std::vector<std::string> attribute_values(BrowserProcess& b, const char* view, const char* attribute) {
  json v = b.eval(view, std::string("return Array.from(document.querySelectorAll('[") + attribute + "]'), e => e.getAttribute('" +
                            attribute + "'));");
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.get<std::string>());
  return out;
}

}  // namespace

TEST(WalkE2E, EveryPageTileRailButtonAndNameOpensARealPage) {
  TempDir dir;
  const auto shots = build_dir() / "screenshots" / "walk";
  std::filesystem::remove_all(shots);
  std::filesystem::create_directories(shots);
  BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", closed_endpoints(dir.path()).string()}}});
  b.wait_loaded();
  Walk walk{b, Errors{b}, shots};
  for (const std::string& line : walk.errors.since_last()) ADD_FAILURE() << "start-up: script error: " << line;

  // Every row of the page table by its address (the chrome views are not pages of the page view).
  for (const auto& page : ombrix::shell::pages())
    if (!page.chrome && !kOutside.contains(std::string(page.file))) walk.load(std::string(page.file));

  // The home page's tiles and the rail's buttons, as a click sends them.
  walk.load("home.html?v=wordmark");
  std::vector<std::string> tiles = attribute_values(b, "page", "data-pane");
  std::vector<std::string> rail = attribute_values(b, "sidebar", "data-pane");
  for (const std::string& t : attribute_values(b, "sidebar", "data-toggle")) rail.push_back(t);
  EXPECT_GE(tiles.size(), 8u);
  EXPECT_GE(rail.size(), 6u);
  for (const std::string& id : tiles) walk.send("home tile " + id, "page", json{{"cmd", "pane"}, {"id", id}});
  for (const std::string& id : rail) {
    if (kOutside.contains(id)) continue;
    walk.send("rail " + id, "sidebar", id == "settings" ? json{{"cmd", "settings"}} : json{{"cmd", "pane"}, {"id", id}});
  }

  // Every name of the page table, typed into the address field.
  std::set<std::string> names = {"home", "gas", "gwei"};
  for (const auto& page : ombrix::shell::pages())
    for (const auto& n : page.names) names.insert(std::string(n.name));
  for (const std::string& name : names) {
    if (kOutside.contains(name)) continue;
    walk.send("ombrix://" + name, "toolbar", json{{"cmd", "go"}, {"url", "ombrix://" + name}});
  }

  for (const std::string& line : walk.errors.since_last()) ADD_FAILURE() << "at the end: script error: " << line;
  std::ofstream index(shots / "walk.txt");
  for (const auto& [stop, url] : walk.reached) index << stop << " -> " << url << "\n";
  EXPECT_EQ(b.close(), 0);
}

// The channel the walk relies on: each kind of error a page can make reaches the test with the
// page's address, from the main frame and from a frame inside it, and a page without errors
// reports none.
TEST(WalkE2E, ThePagesOwnScriptErrorsReachTheTest) {
  TempDir dir;
  BrowserProcess b({.data_base = dir.path() / "base"});
  b.wait_loaded();
  const size_t before = b.call(json{{"op", "errors"}}).size();
  b.call(json{{"op", "serve"}, {"path", "/walk-quiet.html"}, {"body", "<!doctype html><p>quiet</p><script>console.log('fine')</script>"}});
  b.call(json{{"op", "serve"},
              {"path", "/walk-inner.html"},
              {"body", "<!doctype html><script>throw new RangeError('inner-thrown')</script>"}});
  b.call(json{{"op", "serve"},
              {"path", "/walk-errors.html"},
              {"body", "<!doctype html><p>errors</p><iframe src=\"/walk-inner.html\"></iframe><script>"
                       "console.error('said-error', 42);"
                       "Promise.reject(new Error('never-caught'));"
                       "setTimeout(() => { null.x; }, 0);"
                       "throw new TypeError('top-thrown');</script>"}});
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", kLocal + "walk-quiet.html"}});
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", kLocal + "walk-errors.html"}});
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {{"console.error", "said-error"},
                        {"an unhandled rejection", "never-caught"},
                        {"an exception in a timer", "null"},
                        {"an uncaught exception", "top-thrown"},
                        {"an exception in a frame", "inner-thrown"}};
  json errors;
  auto has = [&](const Case& c) {
    return std::any_of(errors.begin(), errors.end(), [&](const json& e) {
      return e.value("text", "").find(c.text) != std::string::npos;
    });
  };
  BrowserProcess::wait_until(
      [&] {
        errors = json(b.call(json{{"op", "errors"}, {"from", before}}));
        return std::all_of(std::begin(cases), std::end(cases), has);
      },
      std::chrono::seconds(20));
  for (const Case& c : cases) EXPECT_TRUE(has(c)) << c.what << " was not reported: " << errors.dump();
  for (const json& e : errors) {
    EXPECT_EQ(e.value("view", ""), "page") << e.dump();
    EXPECT_EQ(e.value("url", ""), kLocal + "walk-errors.html") << "reported for another address: " << e.dump();
  }
  EXPECT_EQ(b.close(), 0);
}

// The book's icon font as the engine reads it: each form it takes loads and holds the icons, and
// the book's own controls draw with it.
TEST(WalkE2E, TheBooksIconFontLoadsInEachFormTheEngineReads) {
  TempDir dir;
  BrowserProcess b({.data_base = dir.path() / "base"});
  b.wait_loaded();
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", kLocal + "didavod/index.html"}});
  json forms;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          forms = b.call(json{{"op", "eval"},
                              {"view", "page"},
                              {"timeout_ms", 5000},
                              {"body", R"JS(
                                if (!document.querySelector('.dv-search')) return null;
                                // Each icon is one em wide: two of them at 100 px measure 200 px
                                // in the icon font, and something else in any fallback.
                                const out = {}, ctx = document.createElement('canvas').getContext('2d');
                                for (const ext of ['woff2', 'woff', 'ttf', 'otf']) {
                                  const face = new FontFace('form-' + ext, 'url(/didavod/dv-icons.' + ext + ')');
                                  try { await face.load(); document.fonts.add(face);
                                        ctx.font = '100px "form-' + ext + '", monospace';
                                        out[ext] = Math.round(ctx.measureText('\ue001\ue008').width); }
                                  catch (e) { out[ext] = String(e); }
                                }
                                await document.fonts.ready;
                                out.page = document.fonts.check('16px "Didavod Icons"', '\ue001');
                                out.search = getComputedStyle(document.querySelector('.dv-search'), '::before').fontFamily;
                                return out;)JS"}});
          return forms.is_object();
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(30)));
  for (const char* ext : {"woff2", "woff", "ttf", "otf"}) EXPECT_EQ(forms[ext], 200) << ext << ": " << forms.dump();
  EXPECT_EQ(forms["page"], true) << forms.dump();
  EXPECT_NE(forms["search"].get<std::string>().find("Didavod Icons"), std::string::npos) << forms.dump();
  EXPECT_EQ(b.close(), 0);
}
