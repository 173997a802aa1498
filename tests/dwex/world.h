// A private data folder, a fake partner with the endpoints pointed at it, the settable clock, and
// the process-wide slots emptied: the liquidity service and both pollers marked started so that no
// background thread runs unless a test starts one.
#pragma once
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/fresh_state.h"
#include "dwex/desk_feed.h"
#include "dwex/trenches.h"
#include "kit/fake_partner.h"
#include "kit/temp_dir.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::dwextest {

using core::json;

struct World {
  testkit::TempDataDir data;
  testkit::FakePartner partner;
  testkit::PartnerEndpoints endpoints{data.base(), partner.url()};

  // The pollers stay off: cases run their passes themselves.
  World() {
    for (auto name : {"liq", "trenches", "desk-feed"}) core::hold_service(name);
    core::set_test_clock_ms(1'000'000);
  }
  ~World() { core::clear_test_clock(); }
};

// A liquidity snapshot with these token rows (ok true, `pools` pools).
inline json liq_with(json tokens, size_t pools = 0) {
  json p = json::array();
  for (size_t i = 0; i < pools; ++i) p.push_back({{"address", "0xpool" + std::to_string(i)}});
  return {{"ok", true}, {"tokens", std::move(tokens)}, {"pools", std::move(p)}};
}

}  // namespace ombrix::dwextest
