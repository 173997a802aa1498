// The web platform tests' URL conformance data (kept in tests/url/wpt/): every entry of urltestdata.json
// (href, each component, the origin and the query as form pairs) and of toascii.json (the host
// of "https://<input>/x"). Each test lists every entry that departs from the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/url.h"

using namespace ombrix::core;
using nlohmann::json;

namespace {

json load(const char* name) {
  std::string path = std::string(OMBRIX_WPT_URL_DIR) + "/" + name;
  std::ifstream f(path);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return json::array();
  }
  return json::parse(f);
}

std::string describe(const json& entry) {
  std::string out = entry["input"].dump();
  if (entry.contains("base") && !entry["base"].is_null()) out += " against " + entry["base"].dump();
  return out;
}

// What departs from one urltestdata.json entry, or "" when everything agrees.
std::string check_url_entry(const json& e) {
  std::optional<Url> url;
  const std::string input = e["input"].get<std::string>();
  if (e["base"].is_null()) {
    url = parse_url(input);
  } else {
    url = parse_url(input, std::string_view(e["base"].get_ref<const std::string&>()));
  }
  if (e.value("failure", false)) return url ? "parses as " + href(*url) + ", expected failure" : "";
  if (!url) return "does not parse, expected " + e["href"].get<std::string>();
  std::ostringstream diff;
  auto field = [&](const char* name, const std::string& got) {
    if (e.contains(name) && e[name].get<std::string>() != got)
      diff << name << ": " << json(got).dump() << " != " << e[name].dump() << "; ";
  };
  field("href", href(*url));
  field("protocol", protocol(*url));
  field("username", url->username);
  field("password", url->password);
  field("host", host(*url));
  field("hostname", hostname(*url));
  field("port", port(*url));
  field("pathname", pathname(*url));
  field("search", search(*url));
  field("hash", hash(*url));
  field("origin", origin(*url));
  if (e.contains("searchParams"))
    field("searchParams", form_urlencoded_serialize(form_urlencoded_parse(url->query.value_or(""))));
  // The serialisation reads back as the same URL.
  auto again = parse_url(href(*url));
  if (!again || *again != *url) diff << "href does not read back as the same URL; ";
  return diff.str();
}

std::string check_host_entry(const json& e) {
  const std::string input = e["input"].get<std::string>();
  auto url = parse_url("https://" + input + "/x");
  if (e["output"].is_null()) return url ? "parses with host " + json(hostname(*url)).dump() + ", expected failure" : "";
  const std::string want = e["output"].get<std::string>();
  if (!url) return "does not parse, expected " + json(want).dump();
  if (hostname(*url) != want || host(*url) != want || pathname(*url) != "/x" || href(*url) != "https://" + want + "/x")
    return "gives " + json(href(*url)).dump() + ", expected host " + json(want).dump();
  return "";
}

// Runs `check` on every object entry (bare strings are comments); none may depart from the data.
// The data is kept in the tree (tests/url/wpt/); a missing or unreadable file fails the case.
template <class Check>
void run_all(const char* file, Check check) {
  json data = load(file);
  size_t total = 0;
  std::string departures;
  size_t departed = 0;
  for (const auto& e : data) {
    if (!e.is_object()) continue;
    ++total;
    std::string diff = check(e);
    if (diff.empty()) continue;
    ++departed;
    departures += "  " + describe(e) + ": " + diff + "\n";
  }
  std::cout << file << ": " << total - departed << " of " << total << " pass\n" << departures;
  EXPECT_GT(total, 0u);
  EXPECT_EQ(departed, 0u) << departures;
}

}  // namespace

TEST(UrlConformance, EveryUrlTestDataEntry) { run_all("urltestdata.json", check_url_entry); }

TEST(UrlConformance, EveryToAsciiEntry) { run_all("toascii.json", check_host_entry); }
