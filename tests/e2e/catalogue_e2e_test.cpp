// The video catalogue's trailers in the real browser: a clip made by scripts/draw-trailers.mjs,
// served by a fake catalogue site on loopback, plays in the catalogue page's player when Play is
// pressed; a title whose trailer the site does not have hides the player and says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kPage = "ombrix://ombrix.localhost/quzflix.html";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The player's state, once the page has drawn its hero and its lanes.
const char* kPlayer = R"JS(
  const v = document.getElementById('video');
  if (!document.querySelector('[data-slug]') || !document.getElementById('title').textContent) return null;
  return { hidden: document.getElementById('player').hidden, src: v.getAttribute('src') || '',
           ready: v.readyState, time: v.currentTime, width: v.videoWidth, height: v.videoHeight,
           error: v.error ? v.error.code : 0, note: document.getElementById('note').textContent };
)JS";

}  // namespace

TEST(CatalogueE2E, PlayShowsTheTrailerAndAMissingOneHidesThePlayer) {
  TempDir dir;
  const std::string hero = json::parse(read_file(source_dir() / "web" / "quzflix" / "catalog.json"))["hero"];
  const auto clips = dir.path() / "trailers";
  const std::string make = "node '" + (source_dir() / "scripts" / "draw-trailers.mjs").string() + "' '" + clips.string() + "' " + hero;
  ASSERT_EQ(std::system(make.c_str()), 0) << make;

  FakeHttp site;
  site.on("GET", "/trailers/" + hero + ".mp4",
          FakeResponse{.status = 200, .headers = {{"Content-Type", "video/mp4"}}, .body = read_file(clips / (hero + ".mp4"))});
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"radio.catalogue", site.url()}}.dump();
  BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}});
  b.wait_loaded();
  b.call(json{{"op", "load"}, {"view", "page"}, {"url", kPage}});
  ASSERT_TRUE(BrowserProcess::wait_until([&] {
    try {
      return b.eval("page", kPlayer).is_object();
    } catch (const std::exception&) {
      return false;
    }
  }, std::chrono::seconds(30)));

  b.eval("page", "document.getElementById('play').click(); return true;");
  json p;
  const bool playing = BrowserProcess::wait_until([&] {
    p = b.eval("page", kPlayer);
    return p["ready"].get<int>() >= 2 && p["time"].get<double>() > 0.5;
  }, std::chrono::seconds(60));  // a machine whose cores are all busy decodes the clip slowly
  EXPECT_TRUE(playing) << p.dump();
  EXPECT_EQ(p["hidden"], false) << p.dump();
  EXPECT_EQ(p["src"], site.url() + "/trailers/" + hero + ".mp4");
  EXPECT_EQ(p["width"], 320);
  EXPECT_EQ(p["height"], 180);

  // Another title, whose trailer the site answers with 404.
  b.eval("page", "const c = Array.from(document.querySelectorAll('[data-slug]')).find(e => e.getAttribute('data-slug') !== '" +
                     hero + "'); c.click(); document.getElementById('play').click(); return true;");
  const bool hidden = BrowserProcess::wait_until([&] {
    p = b.eval("page", kPlayer);
    return p["hidden"] == true && p["note"] == "The trailer could not be loaded.";
  }, std::chrono::seconds(20));
  EXPECT_TRUE(hidden) << p.dump();
  EXPECT_EQ(p["src"], "") << "the failed stream is let go";
  EXPECT_EQ(b.close(), 0);
}
