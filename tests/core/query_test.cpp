// The local API's query reader: which piece a key reads, and what its value decodes to.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/query.h"

namespace ombrix::core {
namespace {

TEST(QueryValue, FirstNonEmptyPieceOfTheExactName) {
  const struct {
    const char* query;
    const char* key;
    std::optional<std::string_view> raw, decoded;
  } cases[] = {
      {"a=1&a=2", "a", "1", "1"},
      {"a=&a=2", "a", "2", "2"},          // an empty value is skipped
      {"a&a=3", "a", "3", "3"},           // so is a piece without '='
      {"&&b=1&a=x", "a", "x", "x"},       // empty pieces are pieces
      {"a=1=2", "a", "1=2", "1=2"},       // only the first '=' splits
      {"a=x%2Fy+z", "a", "x%2Fy+z", "x/y z"},
      {"ab=1&a=2", "a", "2", "2"},        // whole names, not prefixes
      {"A=1", "a", std::nullopt, std::nullopt},
      {"%61=1", "a", std::nullopt, std::nullopt},  // names are not decoded
      {"a=", "a", std::nullopt, std::nullopt},
      {"a", "a", std::nullopt, std::nullopt},
      {"", "a", std::nullopt, std::nullopt},
      {"=1", "", "1", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query_value(c.query, c.key), c.raw) << c.query;
    EXPECT_EQ(query_param(c.query, c.key), c.decoded) << c.query;
  }
}

TEST(PercentEncode, UnreservedBytesStayAndTheCallersExtrasToo) {
  const struct {
    std::string text, also_keep, want;
  } cases[] = {
      {"a-b.c_d~e", "", "a-b.c_d~e"},
      {"a b/c?d&e=f", "", "a%20b%2Fc%3Fd%26e%3Df"},
      {"it's (x)*!", "", "it%27s%20%28x%29%2A%21"},
      {"it's (x)*!", "!*'()", "it's%20(x)*!"},  // as encodeURIComponent writes it
      {"\xC3\xA9", "", "%C3%A9"},
      {std::string("a\0b", 3), "", "a%00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text, c.also_keep), c.want) << c.text;
    EXPECT_EQ(query_decode(percent_encode(c.text, c.also_keep)), c.text) << c.text;
  }
}

}  // namespace
}  // namespace ombrix::core
