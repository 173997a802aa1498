// The test programs' entry. GoogleTest runs the cases; then the process ends the way the browser
// does (std::_Exit), without running static destructors. The services a case starts (the index
// poll, the liquidity crawler, the economy and wallet workers, the feeds) are never joined, and
// one still at work during a normal exit reads tables that the exit has already destroyed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(rc);
}
