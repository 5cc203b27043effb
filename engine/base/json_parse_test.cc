#include "base/json_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace borvik {
namespace {

std::string Nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonNestingTest, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool within;
  };
  const Case cases[] = {
      {"{}", 1, true},
      {"[[1]]", 1, false},
      {"[[1]]", 2, true},
      {R"({"a":{"b":[]}})", 3, true},
      {R"({"a":{"b":[]}})", 2, false},
      {R"(["[[[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[[", 1])", 1, true},
      {R"(["\\", [[1]]])", 2, false},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonNestingWithin(c.text, c.max_depth), c.within) << c.text;
  }
}

TEST(JsonParseTest, ParsesOrdinaryDocuments) {
  EXPECT_EQ(ParseJson(R"({"a":[1,{"b":2}]})")["a"][1]["b"], 2);
  EXPECT_EQ(ParseJson(Nested(kMaxJsonDepth, '[', ']')).dump().size(), 2 * kMaxJsonDepth);
}

TEST(JsonParseTest, RefusesDeepDocumentsTheWayInvalidJsonFails) {
  const std::string deep = Nested(200000, '[', ']');
  EXPECT_THROW(ParseJson(deep), nlohmann::json::parse_error);
  EXPECT_TRUE(ParseJson(deep, /*allow_exceptions=*/false).is_discarded());
  EXPECT_THROW(ParseJson(Nested(kMaxJsonDepth + 1, '[', ']')), nlohmann::json::parse_error);
  EXPECT_THROW(ParseJson("{"), nlohmann::json::parse_error);
  EXPECT_TRUE(ParseJson("{", false).is_discarded());
}

}  // namespace
}  // namespace borvik
