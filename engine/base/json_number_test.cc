/*
 * Parses JSON text and checks what the converters make of it, so the cases also depend on the type
 * the parser picks: whole numbers are stored signed or unsigned, those with a fraction or exponent
 * as floating point. Several texts lie just past the ends of the 32-bit ranges, where a wrap would
 * show.
 */
#include "base/json_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace borvik {
namespace {

using nlohmann::json;

TEST(JsonToInt32Test, CutsFractionsAndSaturatesOutOfRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* text;
    int32_t expected;
  };
  // 2147483648 and -2147483649 lie one past either end; 4294967296.5 would come out as 0 if only
  // its low 32 bits were kept.
  const Case cases[] = {
      {"30", 30},          {"7.9", 7},        {"-5.9", -5},  {"true", 1},
      {"false", 0},        {"1e300", kMax},   {"-1e300", kMin}, {"2147483648", kMax},
      {"-2147483649", kMin}, {"18446744073709551615", kMax}, {"4294967296.5", kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonToInt32(json::parse(c.text)), c.expected) << c.text;
}

TEST(JsonToInt32Test, AnythingButANumberOrBooleanIsATypeError) {
  for (const char* text : {R"("30")", "null", "[1]", R"({"a":1})"}) {
    try {
      (void)JsonToInt32(json::parse(text));
      ADD_FAILURE() << "no error for " << text;
    } catch (const json::type_error& e) {
      // 302 is the library's id for a value of the wrong type.
      EXPECT_EQ(e.id, 302) << text;
    }
  }
}

TEST(JsonToUint32Test, CountsNeverGoBelowZeroNorWrap) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"12", 12},     {"12.7", 12},      {"-3", 0},          {"-1e300", 0},
      {"1e300", kMax}, {"4294967296", kMax}, {"18446744073709551615", kMax}, {"true", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonToUint32(json::parse(c.text)), c.expected) << c.text;
}

TEST(JsonToUint32Test, MemberIsZeroWhenAbsent) {
  // The exponent makes total_tokens a floating-point value, so it is limited as a double.
  const json usage = json::parse(R"({"total_tokens":1e300,"prompt_tokens":7})");
  EXPECT_EQ(JsonUint32Member(usage, "total_tokens"), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(JsonUint32Member(usage, "prompt_tokens"), 7u);
  EXPECT_EQ(JsonUint32Member(usage, "completion_tokens"), 0u);
}

}  // namespace
}  // namespace borvik
