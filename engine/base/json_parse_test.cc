#include "base/json_parse.h"

#include <optional>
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

TEST(LoneSurrogateTest, OnlyLoneHalvesInStringsBecomeTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::optional<std::string> mended;
  };
  const Case cases[] = {
      {R"(["ab\ud800cd"])", R"(["ab\ufffdcd"])"},
      {R"(["\uDC00x"])", R"(["\ufffdx"])"},
      {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {R"(["x\ud83d"])", R"(["x\ufffd"])"},
      {R"(["\ud83d\ude00", "\u00e9\n"])", std::nullopt},   // a pair and ordinary escapes stay
      {R"(["\\ud800"])", std::nullopt},                      // an escaped backslash, then plain letters
      {R"({"\ud800": 1})", R"({"\ufffd": 1})"},              // keys are strings too
      {R"(["\ud80"])", std::nullopt},                         // no escape at all: the parser says so
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithLoneSurrogatesReplaced(c.text), c.mended) << c.text;
    if (c.mended) {
      EXPECT_FALSE(ParseJson(*c.mended, /*allow_exceptions=*/false).is_discarded()) << *c.mended;
    }
  }
  EXPECT_TRUE(ParseJson(R"(["\ud800"])", /*allow_exceptions=*/false).is_discarded());
}

}  // namespace
}  // namespace borvik
