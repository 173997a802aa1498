// Host keys: whether two hosts are one site, as the party options decide it.
#include <gtest/gtest.h>

#include "shield/host.h"

using namespace ombrix::shield::detail;

namespace {

// same_site answers without the suffix list for most pairs: it must still agree with the
// registrable domains wherever they are compared, in both orders.
TEST(HostKeys, SameSiteAgreesWithTheRegistrableDomains) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"www.example.com", "cdn.example.com", true},
      {"example.com", "a.b.example.com", true},
      {"example.com", "example.org", false},
      {"ads.net", "site.org", false},
      {"com", "example.com", false},
      {"a.co.uk", "b.co.uk", false},  // the same last two labels, told apart by the suffix list
      {"www.example.co.uk", "example.co.uk", true},
      {"a.github.io", "b.github.io", false},
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "10.0.1.5", false},
      {"10.0.0.5", "11.0.0.5", false},
      {"::1", "::1", true},
      {"::1", "::2", false},
      {"localhost", "localhost", true},
      {"intranet", "printer", false},
      {"example.com.", "www.example.com.", true},
      {"example.com.", "example.com", false},  // as the registrable domains have it
  };
  for (const Case& c : cases) {
    HostKeys a, b;
    a.init(c.a);
    b.init(c.b);
    const bool reference = registrable_domain(c.a) == registrable_domain(c.b);
    EXPECT_EQ(reference, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(a.same_site(b), reference) << c.a << " / " << c.b;
    EXPECT_EQ(b.same_site(a), reference) << c.b << " / " << c.a;
  }
}

}  // namespace
