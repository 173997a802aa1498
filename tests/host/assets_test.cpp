// The embedded files: the table's order, lookups, content types, caching and page headers, and the
// router's file paths around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/assets.h"
#include "host/routes.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "test_links.h"

using namespace ombrix;
using namespace ombrix::host;

// Comparing as string_view orders the paths by their bytes. Strict less-than between neighbours is
// enough for the whole table: it proves the order, and it also fails on two equal paths, since
// duplicates in a sorted table would stand side by side.
TEST(AssetTable, SortedByBytesWithoutDuplicatesAndHoldingTheStartPages) {
  auto t = assets();
  ASSERT_FALSE(t.empty());
  for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(std::string_view(t[i - 1].path), std::string_view(t[i].path));
  for (const auto& e : t) {
    // Each row must be reachable as a file through the router, which answers a path holding ".."
    // with 400 and puts a path such as "/liq/api/x" through the API checks. A leading slash or a
    // backslash would also break the one spelling that lookups rely on.
    std::string_view p = e.path;
    EXPECT_FALSE(p.starts_with('/')) << p;
    EXPECT_EQ(p.find('\\'), std::string_view::npos) << p;
    EXPECT_EQ(p.find(".."), std::string_view::npos) << p;
    EXPECT_EQ(p.find("/api"), std::string_view::npos) << p;
    EXPECT_EQ(p.find("CMakeLists"), std::string_view::npos) << p;
  }
  for (auto page : {"sidebar.html", "toolbar.html", "home.html", "radio.html", "ipc.js"})
    EXPECT_TRUE(asset_lookup(page)) << page;
}

// The table and web/ hold the same files with the same bytes (ipc.js as the build writes it): a
// file added or removed since the table was built, or a row without its file, shows here.
TEST(AssetTable, OneRowPerFileUnderWebWithItsBytes) {
  namespace fs = std::filesystem;
  const fs::path web = testkit::source_dir() / "web";
  const fs::path generated = testkit::build_dir() / "web" / "generated";
  // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte on
  // every platform. A file that cannot be opened reads as an empty string and so differs from any
  // row with content.
  auto bytes_of = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Collected during the walk for the opposite check after it: the walk finds files without a row,
  // the set finds rows without a file.
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(web)) {
    if (!e.is_regular_file() || e.path().filename() == "CMakeLists.txt") continue;
    // generic_string gives forward slashes on Windows too, which is the separator the table uses.
    const std::string rel = fs::relative(e.path(), web).generic_string();
    files.insert(rel);
    auto served = asset_lookup(rel);
    ASSERT_TRUE(served) << "web/" << rel << " has no row in the asset table";
    // A generated file with the same relative path takes the place of the source, so ipc.js is
    // compared with the build's output. Only names found under web/ are walked, so a file that
    // exists in the generated folder alone fails the check for rows without a file.
    const fs::path source = fs::exists(generated / rel) ? generated / rel : e.path();
    EXPECT_EQ(*served, bytes_of(source)) << rel << " is served with other bytes than its file";
  }
  for (const auto& entry : assets()) EXPECT_TRUE(files.contains(entry.path)) << entry.path << " has a row but no file under web/";
  // The two checks above would still agree if a file vanished from both sides, so these names are
  // pinned separately.
  for (auto page : {"cookies.html", "didavod.html", "didavod/index.html", "quzflix.html", "quzflix/catalog.json", "404.png",
                    "quzflix.png", "quzflix-logo.svg"})
    EXPECT_TRUE(files.contains(page)) << page;
}

TEST(AssetLookup, LeadingSlashesAndBackslashesButNothingElse) {
  auto home = asset_lookup("home.html");
  ASSERT_TRUE(home);
  EXPECT_NE(home->find("<html"), std::string_view::npos);
  EXPECT_EQ(asset_lookup("///home.html"), home);
  EXPECT_EQ(asset_lookup("/home.html"), home);
  // Near misses stay misses: case counts, a trailing slash or space is not trimmed, and dot
  // segments are not resolved. "/" is reduced to the empty path, which has no row.
  for (auto miss : {"", "/", "HOME.HTML", "Home.html", "home.html/", "home.htm", "home.html ", "./home.html",
                    "x/../home.html", "..", "nothere.png"})
    EXPECT_FALSE(asset_lookup(miss)) << miss;
}

TEST(AssetLookup, BackslashSeparatorsFindTheSameEntry) {
  // Every entry inside a folder (the fonts, the vendor scripts, the token icons, ...).
  size_t inside = 0;
  for (const auto& e : assets()) {
    std::string p = e.path;
    if (p.find('/') == std::string::npos) continue;
    ++inside;
    std::string back = p;
    std::replace(back.begin(), back.end(), '/', '\\');
    auto found = asset_lookup(back);
    ASSERT_TRUE(found) << back;
    // Equal data pointers show that both spellings reach the same row, not merely two rows with
    // equal bytes. For example, "fonts\Sora-Regular.ttf" must land on "fonts/Sora-Regular.ttf".
    EXPECT_EQ(found->data(), asset_lookup(p)->data()) << back;
    EXPECT_EQ(content_type_for(back), content_type_for(p));
  }
  // Without an entry in a folder the loop would check nothing and still pass.
  EXPECT_GT(inside, 0u) << "the table has files in folders";
}

// Suffixes are matched with their case, so "a.PNG" is not taken as an image. A name with an
// unlisted suffix, or with none, falls back to HTML.
TEST(AssetTypes, BySuffixFirstMatchWins) {
  struct Case { const char* path; const char* type; } cases[] = {
      {"a.css", "text/css; charset=utf-8"},          {"a.js", "application/javascript; charset=utf-8"},
      {"a.min.js", "application/javascript; charset=utf-8"}, {"zezivudiz/main.mjs", "application/javascript; charset=utf-8"},
      {"a.svg", "image/svg+xml"},                    {"a.ttf", "font/ttf"},
      {"a.woff2", "font/woff2"},                     {"a.woff", "font/woff"},
      {"a.eot", "application/vnd.ms-fontobject"},    {"a.otf", "font/otf"},
      {"a.ico", "image/x-icon"},                     {"a.json", "application/json; charset=utf-8"},
      {"a.png", "image/png"},                        {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},                      {"a.webp", "image/webp"},
      {"a.wasm", "application/wasm"},                {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"},                      {"a.html", "text/html; charset=utf-8"},
      {"README.md", "text/html; charset=utf-8"},     {"LICENSE.txt", "text/html; charset=utf-8"},
      {"a.PNG", "text/html; charset=utf-8"},         {"noext", "text/html; charset=utf-8"},
  };
  for (auto c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The folder decides before the suffix: "quzflix/posters/x.png" is not stored although .png files
// last, and "fonts/x.html" lasts although pages do not. "quzflix.png" lies outside that folder, so
// its suffix counts. A plain .js file is not stored, while .min.js is.
TEST(AssetCaching, FoldersThenSuffixes) {
  // 31536000 seconds is 365 days.
  const std::string year = "public, max-age=31536000, immutable";
  struct Case { const char* path; bool lasting; } cases[] = {
      {"quzflix/catalog.json", false}, {"quzflix/posters/x.png", false}, {"quzflix.png", true},
      {"vendor/three.module.js", true}, {"fonts/Sora-Regular.ttf", true}, {"fonts/x.html", true},
      {"home.html", false}, {"ipc.js", false}, {"tokens.css", false}, {"a.json", false},
      {"lib.min.js", true}, {"a.svg", true}, {"a.woff2", true}, {"a.ico", true}, {"a.jpeg", true},
  };
  for (auto c : cases) EXPECT_EQ(cache_control_for(c.path), c.lasting ? year : "no-store") << c.path;
}

TEST(AssetReply, PagesGetTheFourPageHeadersInOrderOthersOnlyTheThree) {
  ApiResponse page = asset_reply("home.html");
  EXPECT_EQ(page.status, 200);
  std::vector<std::string> names;
  for (auto& [n, v] : page.headers) names.push_back(n);
  // Vector equality checks the order as well as the names. The first three headers go with any
  // file found; the last four are added for pages.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin", "Cache-Control", "Link",
                                             "Content-Security-Policy", "X-Frame-Options", "X-Content-Type-Options"}));
  EXPECT_EQ(page.header("Access-Control-Allow-Origin").value_or(""), "ombrix://ombrix.localhost");
  EXPECT_EQ(page.header("Cache-Control").value_or(""), "no-store");
  EXPECT_EQ(page.header("Content-Security-Policy").value_or(""),
            "frame-ancestors 'self'; object-src 'none'; base-uri 'self'; script-src 'self' 'inline-speculation-rules'; "
            "connect-src 'self'");
  EXPECT_EQ(page.header("X-Frame-Options").value_or(""), "SAMEORIGIN");
  EXPECT_EQ(page.header("X-Content-Type-Options").value_or(""), "nosniff");
  // The font entry needs crossorigin because browsers fetch fonts in anonymous CORS mode; a
  // preload without it would not be reused and the font would load twice.
  EXPECT_EQ(page.header("Link").value_or(""),
            "</tokens.css>; rel=preload; as=style, </chrome.css>; rel=preload; as=style, </ipc.js>; rel=preload; "
            "as=script, </fonts/Sora-Regular.ttf>; rel=preload; as=font; type=font/ttf; crossorigin");
  // The body is the table's own bytes, not a copy.
  ASSERT_TRUE(page.body_is_static);
  EXPECT_EQ(page.bytes().data(), asset_lookup("home.html")->data());

  ApiResponse script = asset_reply("ipc.js");
  EXPECT_EQ(script.headers.size(), 3u);
  EXPECT_EQ(script.header("Content-Type").value_or(""), "application/javascript; charset=utf-8");

  // A miss carries the content type alone, without the origin and cache headers of a found file.
  ApiResponse miss = asset_reply("nothere.html");
  EXPECT_EQ(miss.status, 404);
  EXPECT_EQ(miss.bytes(), "not found");
  ASSERT_EQ(miss.headers.size(), 1u);
  EXPECT_EQ(miss.headers[0], (platform::Header{"Content-Type", "text/plain"}));
}

// The partner redirect page goes to the partner family site of the settings, written into the page
// as an attribute; an address that is not http(s) gives a page that refreshes nowhere.
TEST(AssetReply, ThePartnerPageNamesThePartnerSiteOfTheSettings) {
  struct Case {
    const char* setting;
    const char* refresh;  // the refresh element's content, "" for none
  } cases[] = {
      {"https://partner.test/family?a=1&b=\"2\"", "0; url=https://partner.test/family?a=1&amp;b=%222%22"},
      {"http://127.0.0.1:9/x", "0; url=http://127.0.0.1:9/x"},
      {"javascript:alert(1)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    testkit::TempDir dir;
    // The override lasts for one round of the loop. It is declared after the directory, so it is
    // destroyed first, while the directory still exists.
    testkit::EndpointOverrides over(dir.path(), {{"dwex.family", c.setting}});
    ApiResponse page = asset_reply("dwex.html");
    ASSERT_EQ(page.status, 200);
    std::string body(page.bytes());
    // The marker must be gone even when the setting is refused and no refresh element is written.
    EXPECT_EQ(body.find("ombrix-partner-site"), std::string::npos);
    EXPECT_NE(body.find("<script src=\"/dwex.js\"></script>"), std::string::npos);
    std::smatch m;
    // The capture ends at the first double quote, so an unescaped quote in the address would cut
    // it short and fail the comparison. The captured text is still in its escaped form, which is
    // why the first case expects &amp; and %22.
    bool has = std::regex_search(body, m, std::regex(R"re(<meta http-equiv="refresh" content="([^"]*)">)re"));
    if (!*c.refresh) {
      EXPECT_FALSE(has) << body;
      continue;
    }
    ASSERT_TRUE(has) << body;
    EXPECT_EQ(m[1].str(), c.refresh);
  }
}

TEST(Router, FilePathsAroundTheTable) {
  auto get = [](std::string uri, std::string method = "GET") {
    ApiRequest r;
    r.method = method;
    r.uri = std::move(uri);
    return route_request(r);
  };
  // The query is dropped before the path is read, and a path of slashes alone counts as empty;
  // both lead to the home page.
  for (auto uri : {"", "/", "///", "/?v=wordmark"}) {
    ApiResponse r = get(uri);
    EXPECT_EQ(r.status, 200) << uri;
    EXPECT_EQ(r.bytes(), *asset_lookup("home.html")) << uri;
  }
  // Files are served whatever these two methods are; the 405 for POST belongs to API paths.
  EXPECT_EQ(get("/home.html", "POST").status, 200);
  EXPECT_EQ(get("/api/x").status, 404);  // the route path "api/x" holds no "/api"
  EXPECT_EQ(get("/a/../home.html").status, 400);
  EXPECT_EQ(get("/a/../home.html").bytes(), "bad path");
  // "..." names no parent folder, but it contains ".." and is refused all the same.
  EXPECT_EQ(get("/...").status, 400);
  EXPECT_EQ(get("/nothere.html").bytes(), "not found");
}

TEST(Router, ApiChecksComeBeforeTheRoutes) {
  ApiRequest r;
  r.method = "GET";
  r.uri = "/liq/api/x";
  // The links decide which requests count as trusted. With them installed and no header sent, the
  // request stops at 403 before its method or route is looked at.
  test::install_links();
  EXPECT_EQ(route_request(r).status, 403);
  r.headers = test::trusted_headers();
  ApiResponse ok = route_request(r);
  EXPECT_EQ(ok.status, 200);
  // An unknown API route answers 200, and the failure is told in the body by "ok":false.
  EXPECT_EQ(ok.bytes(), R"({"error":"unknown","ok":false})");
  EXPECT_EQ(ok.header("Content-Type").value_or(""), "application/json; charset=utf-8");
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin").value_or(""), "ombrix://ombrix.localhost");
  EXPECT_EQ(ok.header("Cache-Control").value_or(""), "no-store");
  // 262144 bytes (256 * 1024) is the largest body accepted; the single byte added next tips it
  // over.
  r.body.assign(262144, 'x');
  EXPECT_EQ(route_request(r).status, 200);
  r.body.push_back('x');
  // The request now breaks two rules at once, so the status shows which check runs first. Clearing
  // the body leaves only the method wrong, which gives 405.
  r.method = "POST";
  EXPECT_EQ(route_request(r).status, 413);  // the size check comes before the method check
  r.body.clear();
  EXPECT_EQ(route_request(r).status, 405);
  // The links are global state and would otherwise carry over into later tests.
  set_shell_links({});
}

// The page policy allows scripts from the local origin only: a page with inline script, an inline
// event handler or a "javascript:" link would stop working under it.
TEST(AssetPages, HoldNoScriptTheirPolicyRefuses) {
  // The whitespace before "on" keeps attributes such as content= from matching, and [^>]* keeps
  // the match inside one tag, so page text is not mistaken for a handler.
  const std::regex handler(R"(<[^>]*\son[a-z]+\s*=)", std::regex::icase);
  int pages = 0;
  for (const auto& e : assets()) {
    std::string_view path = e.path;
    if (!path.ends_with(".html")) continue;
    ++pages;
    const std::string text(asset_lookup(path).value());
    for (size_t at = text.find("<script"); at != std::string::npos; at = text.find("<script", at + 1)) {
      // Only the opening tag is cut out, so a " src=" inside a script's body cannot satisfy the
      // check. The leading space also keeps data-src= from counting.
      std::string tag = text.substr(at, text.find('>', at) - at);
      EXPECT_NE(tag.find(" src="), std::string::npos) << path << ": inline script " << tag;
    }
    EXPECT_FALSE(std::regex_search(text, handler)) << path << ": inline event handler";
    EXPECT_EQ(text.find("javascript:"), std::string::npos) << path;
  }
  // Guards against an empty pass, should the table lose its pages or the suffix test stop
  // matching.
  EXPECT_GT(pages, 10);
}
