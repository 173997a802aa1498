// Small text helpers that read outside text.
#include <gtest/gtest.h>

#include <optional>

#include "core/text.h"

namespace ombrix::core {
namespace {

TEST(DecimalNumber, PlainDecimalNotationOnly) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},        {"-0.5", -0.5},    {"+3", 3},         {".25", 0.25},     {"2.", 2},
      {"1e-3", 0.001},   {"1E+2", 100},     {"0", 0},          {"", std::nullopt}, {"-", std::nullopt},
      {".", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
      {"nan", std::nullopt}, {"infinity", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"1,5", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt}, {"--1", std::nullopt},
      {"1e400", std::nullopt}, {"12abc", std::nullopt},
  };
  for (auto [text, want] : cases) EXPECT_EQ(decimal_number(text), want) << '"' << text << '"';
}

}  // namespace
}  // namespace ombrix::core
