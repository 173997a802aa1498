// The charts page's service bases: the route hands the page the endpoints table's entries, and the
// page's connect-src allows exactly those origins, both following OMBRIX_ENDPOINTS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/endpoints.h"
#include "core/json.h"
#include "host/assets.h"
#include "host/routes.h"
#include "kit/fake_rpc.h"
#include "test_links.h"

using namespace ombrix;
using namespace ombrix::host;

// Writes a temporary endpoints table, points the environment variable at it and, after a reload,
// checks both consumers: the JSON answer of the bases route and the connect-src list of the page
// policy. Entries absent from the table keep their defaults, so geckoterminal and x still get
// their public addresses.
TEST(ChartsBases, FollowTheEndpointsTable) {
  test::install_links({});
  auto dir = std::filesystem::temp_directory_path() / ("charts-bases-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "endpoints.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(file) << R"({"market.dexscreener": "http://127.0.0.1:4101/dex", "market.binance": "http://127.0.0.1:4102",
                            "telegram.profile": "https://t.example"})";
  ::setenv("OMBRIX_ENDPOINTS", file.c_str(), 1);
  testkit::reload_endpoints();

  ApiRequest req;
  req.method = "GET";
  req.uri = "/charts/api/bases";
  req.headers = test::trusted_headers();
  ApiResponse r = route_request(req);
  EXPECT_EQ(r.status, 200);
  auto parsed = core::parse_strict(r.bytes());
  ASSERT_TRUE(parsed.has_value()) << r.bytes();
  core::json v = *parsed;
  EXPECT_EQ(v["dexscreener"], "http://127.0.0.1:4101/dex");
  EXPECT_EQ(v["binance"], "http://127.0.0.1:4102");
  EXPECT_EQ(v["geckoterminal"], "https://api.geckoterminal.com");
  EXPECT_EQ(v["telegram"], "https://t.example");
  EXPECT_EQ(v["x"], "https://x.com");

  std::string csp = page_security_policy("zezivudiz.html");
  // The dexscreener base keeps its /dex path in the route's answer but appears here without it,
  // since the policy lists origins.
  EXPECT_NE(csp.find("connect-src 'self' http://127.0.0.1:4101 https://api.geckoterminal.com https://api.dexpaprika.com "
                     "http://127.0.0.1:4102"),
            std::string::npos)
      << csp;
  EXPECT_EQ(page_security_policy("home.html").find("127.0.0.1"), std::string::npos);

  ::unsetenv("OMBRIX_ENDPOINTS");
  // Reloading once the variable is gone puts later tests in this process back on the default
  // table.
  testkit::reload_endpoints();
  std::filesystem::remove_all(dir);
}
