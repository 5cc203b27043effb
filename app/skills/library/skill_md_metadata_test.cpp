/*
 * Checks the reading of a SKILL.md at two levels. The first tests call splitSkillFrontMatter alone
 * and fix where the text is cut. The table test then runs parseSkillMdContent, which builds on
 * that split, over inputs that lead to the front matter, to the body, or to a mix of both, and
 * compares each metadata field.
 */
#include <gtest/gtest.h>

#include "skills/library/skill_front_matter.h"
#include "skills/library/skill_records.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(SkillFrontMatterTest, SplitsAtTheFirstClosingFence) {
  // The second "---", blanks around it and all, closes the front matter, and the later one stays
  // in the body. The white space removed before the body spans several lines and includes the
  // indentation of "# Body".
  const auto parts = splitSkillFrontMatter(QStringLiteral("\xFEFF---\r\nname: a\r\nx: 1\r\n  ---  \r\n\n  \n  # Body\r\n---\ntail"));
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->yaml, QStringLiteral("name: a\nx: 1"));
  EXPECT_EQ(parts->body, QStringLiteral("# Body\n---\ntail"));
}

TEST(SkillFrontMatterTest, NoFrontMatterWithoutBothFences) {
  // Three ways to miss a fence: no closing line, a first line that is something else, and a first
  // line with more than the dashes on it.
  EXPECT_FALSE(splitSkillFrontMatter(QStringLiteral("---\nname: a\n# Body")).has_value());
  EXPECT_FALSE(splitSkillFrontMatter(QStringLiteral("# Body\n---\nname: a\n---")).has_value());
  EXPECT_FALSE(splitSkillFrontMatter(QStringLiteral("--- x\nname: a\n---")).has_value());
  // Two fences with nothing between or after them are still front matter, so the result is present
  // with both parts empty. QString() compares equal to an empty string.
  const auto empty = splitSkillFrontMatter(QStringLiteral("---\n---"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->yaml, QString());
  EXPECT_EQ(empty->body, QString());
}

struct SkillMdCase {
  const char* title;
  const char* text;
  SkillMdMetadata expected;
};

// The parameter order differs from the struct's: builtin stands before the icons here and after
// them there, so the arguments are rearranged below. The defaults let a case name only the fields
// it expects to be filled.
SkillMdMetadata expectedSkillMd(const char* name, const char* description = "", const char* descriptionZh = "",
                        const char* source = "", const char* version = "", bool builtin = false,
                        const char* iconSmall = "", const char* iconLarge = "") {
  return SkillMdMetadata{QString::fromUtf8(name),   QString::fromUtf8(description), QString::fromUtf8(descriptionZh),
                         QString::fromUtf8(source), QString::fromUtf8(version),     QString::fromUtf8(iconSmall),
                         QString::fromUtf8(iconLarge), builtin};
}

TEST(ParseSkillMdContentTest, ReadsFrontMatterOrFallsBackToTheBody) {
  const std::string longLines = [] {
    std::string text = "# Long\n";
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + " of text\n";  // 15 or 16 units each
    return text;
  }();
  // An unquoted 1.10 is a YAML number and comes out as "1.1"; quotes keep "1.10". When the closing
  // fence is missing, the text is searched as a whole, yet "name: ignored" is not used because
  // only a level-one heading gives a name. An empty name next to a given description takes the
  // heading but not the body text. Front matter with only unread keys, broken YAML or a list at
  // its top gives way to the body completely, while a lone builtin keeps its flag and borrows just
  // the name.
  const SkillMdCase cases[] = {
      {"all keys",
       "---\nname: 合同审查 \ndescription: Reviews\ndescription_zh: 审查合同\nsource: marketplace\nversion: 1.10\n"
       "icon_small: s.png\nicon_large: l.png\nbuiltin: false\nother: x\n---\n# Heading\nbody",
       expectedSkillMd("合同审查", "Reviews", "审查合同", "marketplace", "1.1", false, "s.png", "l.png")},
      {"quoted version stays as written", "---\nname: a\nversion: '1.10'\n---\n", expectedSkillMd("a", "", "", "", "1.10")},
      {"heading, blank line, text", "# My Skill\n\nDoes things.", expectedSkillMd("My Skill", "Does things.")},
      {"crlf lines", "# My Skill\r\n\r\nDoes things.\r\n", expectedSkillMd("My Skill", "Does things.")},
      {"byte-order mark without front matter", "\xEF\xBB\xBF# Marked\nText", expectedSkillMd("Marked", "Text")},
      {"byte-order mark with front matter", "\xEF\xBB\xBF---\nname: Marked\n---\n", expectedSkillMd("Marked")},
      {"unclosed front matter reads the whole text", "---\nname: ignored\n## Sub\n# Real\nText",
       expectedSkillMd("Real", "Text")},
      {"unclosed front matter without heading", "---\nname: ignored\n", expectedSkillMd("未命名技能")},
      {"closing fence with blanks", "---\nname: spaced\n   ---   \n# Other\n", expectedSkillMd("spaced")},
      {"only unread keys", "---\nauthor: x\nlicense: MIT\n---\n# From Body\nDescribed here.",
       expectedSkillMd("From Body", "Described here.")},
      {"only builtin", "---\nbuiltin: true\n---\n# Built In\nIgnored description", expectedSkillMd("Built In", "", "", "", "", true)},
      {"only builtin without heading", "---\nbuiltin: TRUE\n---\nno heading", expectedSkillMd("未命名技能", "", "", "", "", true)},
      {"name empty keeps other values", "---\nname: ''\ndescription: Given\n---\n# Heading\nBody text",
       expectedSkillMd("Heading", "Given")},
      {"builtin quoted True", "---\nname: a\nbuiltin: 'True'\n---\n", expectedSkillMd("a", "", "", "", "", true)},
      {"builtin yes is false", "---\nname: a\nbuiltin: yes\n---\n", expectedSkillMd("a")},
      {"builtin 1 is false", "---\nname: a\nbuiltin: 1\n---\n", expectedSkillMd("a")},
      {"builtin padded text", "---\nname: a\nbuiltin: ' tRuE '\n---\n", expectedSkillMd("a", "", "", "", "", true)},
      {"invalid yaml falls back to the body", "---\nname: [x\n---\n# Body Name\nText", expectedSkillMd("Body Name", "Text")},
      {"list front matter falls back", "---\n- a\n- b\n---\n# Listed\n", expectedSkillMd("Listed")},
      {"numbers and lists as text", "---\nname: 42\ndescription: [a, b]\n---\n", expectedSkillMd("42", "[\"a\",\"b\"]")},
      {"hash and two spaces is an empty heading", "#  \nText after", expectedSkillMd("", "Text after")},
      {"hash and one space is no heading", "# \n# Next\nText", expectedSkillMd("Next", "Text")},
      {"second level heading is no heading", "## Sub\nText", expectedSkillMd("未命名技能")},
      {"description skips headings and blank lines", "# Name\n\n## Part\nfirst\n\n  second  \n# Again\nthird",
       expectedSkillMd("Name", "first\nsecond\nthird")},
      {"description stops past 200 units", longLines.c_str(),
       expectedSkillMd("Long",
               "line 0 of text\nline 1 of text\nline 2 of text\nline 3 of text\nline 4 of text\nline 5 of text\n"
               "line 6 of text\nline 7 of text\nline 8 of text\nline 9 of text\nline 10 of text\nline 11 of text\n"
               "line 12 of text\nline 13 of text")},
  };
  for (const SkillMdCase& c : cases) {
    const SkillMdMetadata actual = parseSkillMdContent(QString::fromUtf8(c.text));
    // Names the case in a failure message; the EXPECT checks go on after a mismatch, so one run
    // shows each differing field of each case.
    SCOPED_TRACE(c.title);
    EXPECT_EQ(actual.name, c.expected.name);
    EXPECT_EQ(actual.description, c.expected.description);
    EXPECT_EQ(actual.descriptionZh, c.expected.descriptionZh);
    EXPECT_EQ(actual.source, c.expected.source);
    EXPECT_EQ(actual.version, c.expected.version);
    EXPECT_EQ(actual.iconSmall, c.expected.iconSmall);
    EXPECT_EQ(actual.iconLarge, c.expected.iconLarge);
    EXPECT_EQ(actual.builtin, c.expected.builtin);
  }
}

}  // namespace
}  // namespace dorvane
