// Reading the backend's expert records: the id decides whether there is an expert at all; every other field is
// read leniently, whatever JSON type the backend sends.
#include "account/experts/expert.h"

#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

Json parsed(const char* text) { return Json::parse(text); }

// An id that is blank, missing or null yields nullopt even when a name or role file is present.
// The last three inputs have no object at the root, and they give nullopt too instead of throwing.
TEST(ExpertTest, ARecordWithoutAnIdIsNoExpert) {
  for (const char* text : {R"({"expertId": "  ", "expertName": "王律师", "roleFileUrl": "roles/a.md"})",
                           R"({"expertName": "王律师"})", R"({"expertId": null})", R"("e1")", R"(["e1"])",
                           R"(null)"}) {
    EXPECT_EQ(Expert::tryParse(parsed(text)), std::nullopt) << text;
  }
}

// The number 42 becomes the text "42", which also fills the missing name. The title stays empty,
// so displayTitle() falls through to the name.
TEST(ExpertTest, ANumericIdAloneGivesAnExpertNamedByIt) {
  const std::optional<Expert> expert = Expert::tryParse(parsed(R"({"expertId": 42})"));
  ASSERT_TRUE(expert);
  // Comparing the whole record also pins every field not listed here to its default.
  EXPECT_EQ(*expert, (Expert{.id = "42", .name = "42"}));
  EXPECT_FALSE(expert->hasTitle());
  EXPECT_FALSE(expert->hasRoleFile());
  EXPECT_EQ(expert->displayTitle(), "42");
}

// The wire types are mixed on purpose: expertise is a JSON array inside a string, the questions
// are one text split at a full-width comma, version is a number kept as text, and usedCount is
// text read as a number. The unknown key must not disturb the rest.
TEST(ExpertTest, EveryFieldIsReadAndTrimmed) {
  const std::optional<Expert> expert = Expert::tryParse(parsed(R"({
    "expertId": " e1 ", "expertTitle": " 劳动争议专家 ", "expertName": " 王律师 ", "avatarUrl": " https://h/a.png ",
    "expertDesc": " 描述 ", "tags": ["劳动", " 仲裁 "], "expertise": "[\"加班费\"]",
    "recommendQuestions": "问题一，问题二", "roleFileUrl": " roles/e1.md ", "version": 1.5, "usedCount": "12",
    "unknown": {"ignored": true}})"));
  ASSERT_TRUE(expert);
  EXPECT_EQ(*expert, (Expert{.id = "e1",
                             .title = "劳动争议专家",
                             .name = "王律师",
                             .avatarUrl = "https://h/a.png",
                             .description = "描述",
                             .tags = {"劳动", "仲裁"},
                             .expertise = {"加班费"},
                             .recommendQuestions = {"问题一", "问题二"},
                             .roleFileUrl = "roles/e1.md",
                             .version = "1.5",
                             .usedCount = 12}));
  EXPECT_EQ(expert->displayTitle(), "劳动争议专家");
  EXPECT_TRUE(expert->hasRoleFile());
}

TEST(ExpertTest, TextRuleTakesNumbersAndFlagsInTheirWrittenForm) {
  const std::optional<Expert> expert =
      Expert::tryParse(parsed(R"({"expertId": "e", "expertTitle": true, "expertName": "", "version": 3, "expertDesc": null})"));
  ASSERT_TRUE(expert);
  EXPECT_EQ(expert->title, "true");
  EXPECT_EQ(expert->name, "e") << "an empty name falls back to the id";
  EXPECT_EQ(expert->version, "3");
  EXPECT_EQ(expert->description, "");
  // Built directly, so the title keeps its spaces. displayTitle() must itself treat a blank title
  // as none.
  const Expert untitled{.id = "e", .title = "   ", .name = "名字"};
  EXPECT_EQ(untitled.displayTitle(), "名字");
}

TEST(ExpertTest, StringListRule) {
  struct Case {
    const char* json;
    QStringList expected;
  };
  // Array elements are trimmed, empty and null ones dropped, repeats kept. A string holding a
  // valid JSON array is read as that array; other text is split at "," and "，". So the unclosed
  // bracket survives as one piece, and the object text, though valid JSON, is cut at its comma
  // into two.
  const Case cases[] = {
      {R"(null)", {}},
      {R"([" a ", "", "b", "a", null, 3, true])", {"a", "b", "a", "3", "true"}},
      {R"("甲,乙，  ,丙")", {"甲", "乙", "丙"}},
      {R"("  [\" x \", \"y \"]  ")", {"x", "y"}},
      {R"("[\"unclosed\"")", {"[\"unclosed\""}},
      {R"("{\"a\":1,\"b\":2}")", {"{\"a\":1", "\"b\":2}"}},
      {R"(7)", {"7"}},
      {R"("")", {}},
      {R"("   ")", {}},
      {R"("单个")", {"单个"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Expert::parseStringList(parsed(c.json)), c.expected) << c.json;
}

TEST(ExpertTest, IntegerRule) {
  struct Case {
    const char* json;
    qint64 expected;
  };
  // Fractions are cut toward zero, so -3.9 gives -3 and not -4. Text must be a whole number: "3.9"
  // gives 0 although the bare 3.9 gives 3. 1e300 is held at the largest qint64, because casting a
  // double that far out of range is undefined in C++.
  const Case cases[] = {
      {R"(12)", 12}, {R"("12")", 12},  {R"(" 12 ")", 12}, {R"("twelve")", 0}, {R"(3.9)", 3},
      {R"(-3.9)", -3}, {R"(null)", 0}, {R"(true)", 0},     {R"("3.9")", 0},    {R"("-7")", -7},
      {R"([1])", 0},   {R"(1e300)", std::numeric_limits<qint64>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(Expert::parseInt(parsed(c.json)), c.expected) << c.json;
}

}  // namespace
}  // namespace dorvane
