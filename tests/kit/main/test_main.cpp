// The test programs' entry. GoogleTest runs the cases; then the process ends the way the browser
// does (std::_Exit), without running static destructors. The services a case starts (the index
// poll, the liquidity crawler, the economy and wallet workers, the feeds) are never joined, and
// one still at work during a normal exit reads tables that the exit has already destroyed.
// After each case the process-wide state of the services goes back to that of a fresh process
// (core/fresh_state.h), so every case starts as it would alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/fresh_state.h"

namespace {

class FreshState : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { ombrix::core::return_to_fresh_state(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  const int rc = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(rc);
}
