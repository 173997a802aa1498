// Host keys: the label suffixes a host is looked up by, and whether two hosts are one site, as
// the party options decide it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Every suffix that starts a label, longest first and at most kMax of the shortest, each with
// hash_bytes of its text: hosts of one to many labels (more than are kept, too), empty labels and
// a trailing dot.
TEST(HostKeys, SuffixesAndTheirHashes) {
  std::string many;
  for (int i = 0; i < HostKeys::kMax + 8; ++i) many += "l" + std::to_string(i) + ".";
  many += "com";
  for (const std::string& host : std::vector<std::string>{"localhost", "a.b", "ads.example.com", "a.b.c.d.e.f.g.example.co.uk", "a..b.com",
                                 "example.com.", "x.y.z.w", many}) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < host.size(); ++i)
      if (host[i] == '.') starts.push_back(i + 1);
    if (starts.size() > size_t(HostKeys::kMax)) starts.erase(starts.begin(), starts.end() - HostKeys::kMax);
    HostKeys k;
    k.init(host);
    ASSERT_EQ(k.n, int(starts.size())) << host;
    for (int i = 0; i < k.n; ++i) {
      EXPECT_EQ(k.pos[i], starts[size_t(i)]) << host << " #" << i;
      EXPECT_EQ(k.h[i], hash_bytes(std::string_view(host).substr(starts[size_t(i)]))) << host << " #" << i;
    }
  }
}

// The entity keys a page is looked up by: every run of whole labels that another label follows,
// from each label start in turn (so every "name.*" entry the page can fall under is among them).
TEST(HostKeys, EntityCandidatesAreTheRunsOfWholeLabels) {
  for (const std::string& host : std::vector<std::string>{"www.google.co.uk", "google.com", "localhost", "a.b.c.d.e",
                                                          "a..b.com", "example.com.", "10.0.0.1"}) {
    std::vector<uint64_t> want;
    if (host != "10.0.0.1")
      for (size_t b = 0; b < host.size(); b = host.find('.', b) + 1) {
        for (size_t d = host.find('.', b); d != std::string::npos; d = host.find('.', d + 1))
          want.push_back(entity_hash(std::string_view(host).substr(b, d - b)));
        if (host.find('.', b) == std::string::npos || host.find('.', b) + 1 >= host.size()) break;
      }
    HostKeys k;
    k.init(host);
    const uint64_t* got = nullptr;
    const int n = k.entity_candidates(&got);
    EXPECT_EQ(std::vector<uint64_t>(got, got + n), want) << host;
    if (host == "www.google.co.uk") {
      const uint64_t* e = nullptr;
      const int ne = k.entities(&e);
      ASSERT_GT(ne, 0);
      for (int i = 0; i < ne; ++i) EXPECT_NE(std::find(want.begin(), want.end(), e[i]), want.end()) << i;
    }
  }
}

}  // namespace
