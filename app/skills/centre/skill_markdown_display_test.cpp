/*
 * Checks, table by table, how a skill's markdown becomes display fields and how the detail dialog
 * combines those fields with texts it was given. The first test feeds raw texts to the parser
 * alone; the second goes through skillDetailDialogContent, where a blank given text gives way to
 * the parsed one. Each row carries a description that is printed with a failed comparison, since
 * all rows share the same loop.
 */
#include "skills/centre/skill_markdown_display.h"

#include <gtest/gtest.h>

#include "skills/centre/skill_detail_dialog_data.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

TEST(SkillMarkdownDisplayTest, ReadsFrontMatterAndBody) {
  struct Case {
    const char* what;
    QString text;
    ParsedSkillMarkdown expected;
  };
  // Expected values stand in the order name, description, source, version, body. In the first row
  // the unquoted version 1.10 is a YAML number, so its text is 1.1, and the CRLF line ends come
  // out as plain line feeds.
  const Case cases[] = {
      {"front matter after a byte-order mark, CRLF lines",
       u"\uFEFF---\r\nname:  合同审查 \r\ndescription: en\r\ndescription_zh: 中文说明\r\nsource: marketplace\r\n"
       u"version: 1.10\r\n---\r\n\r\n  # 标题\r\n正文"_s,
       {u"合同审查"_s, u"中文说明"_s, u"marketplace"_s, u"1.1"_s, u"# 标题\n正文"_s}},
      {"blank description_zh falls back to description",
       u"---\nname: a\ndescription_zh: '   '\ndescription: 英文\n---\nbody"_s,
       {u"a"_s, u"英文"_s, u""_s, u""_s, u"body"_s}},
      {"numbers and nulls as text",
       u"---\nname: 42\nversion: 2\nsource: ~\n---\nx"_s, {u"42"_s, u""_s, u""_s, u"2"_s, u"x"_s}},
      {"no closing line keeps everything as the body",
       u"---\nname: a\n\nbody  \n"_s, {u""_s, u""_s, u""_s, u""_s, u"---\nname: a\n\nbody"_s}},
      {"front matter that is no mapping", u"---\n- a\n- b\n---\n\nbody"_s, {u""_s, u""_s, u""_s, u""_s, u"body"_s}},
      {"broken YAML", u"---\nname: [unclosed\n---\nbody"_s, {u""_s, u""_s, u""_s, u""_s, u"body"_s}},
      {"no front matter: no name from a heading", u"\n# 标题\n\n正文\n"_s,
       {u""_s, u""_s, u""_s, u""_s, u"# 标题\n\n正文"_s}},
  };
  for (const Case& c : cases) {
    const ParsedSkillMarkdown parsed = parseSkillMarkdownForDisplay(c.text);
    EXPECT_EQ(parsed.name, c.expected.name) << c.what;
    EXPECT_EQ(parsed.description, c.expected.description) << c.what;
    EXPECT_EQ(parsed.source, c.expected.source) << c.what;
    EXPECT_EQ(parsed.version, c.expected.version) << c.what;
    EXPECT_EQ(parsed.body, c.expected.body) << c.what;
  }
}

TEST(SkillDetailDialogContentTest, GivenTextsWinOverTheMarkdownAndKeyIsTheLastTitle) {
  const QString markdown = u"---\nname: 读到的名称\ndescription: 读到的说明\nsource: local\nversion: 1.0.0\n---\n正文"_s;
  struct Case {
    const char* what;
    SkillDetailDialogData data;
    SkillDetailDialogContent expected;
  };
  // Data rows run key, name, description, markdown, source, version; expected rows run heading,
  // description, source, version, body. A name of one blank counts as not given, so the first
  // heading comes from the markdown, while the last row has only the key left and shows the
  // placeholder body.
  const Case cases[] = {
      {"everything from the markdown",
       {u"key"_s, u" "_s, u""_s, markdown, u""_s, u""_s},
       {u"读到的名称 Skill"_s, u"读到的说明"_s, u"local"_s, u"1.0.0"_s, u"正文"_s}},
      {"given texts trimmed",
       {u"key"_s, u" 名称 "_s, u" 说明 "_s, markdown, u" store "_s, u" 2.0 "_s},
       {u"名称 Skill"_s, u"说明"_s, u"store"_s, u"2.0"_s, u"正文"_s}},
      {"no name anywhere, empty body",
       {u"plain-skill"_s, u""_s, u""_s, u"  \n"_s, u""_s, u""_s},
       {u"plain-skill Skill"_s, u""_s, u""_s, u""_s, u"暂无技能详情。"_s}},
  };
  for (const Case& c : cases) {
    const SkillDetailDialogContent content = skillDetailDialogContent(c.data);
    EXPECT_EQ(content.heading, c.expected.heading) << c.what;
    EXPECT_EQ(content.description, c.expected.description) << c.what;
    EXPECT_EQ(content.source, c.expected.source) << c.what;
    EXPECT_EQ(content.version, c.expected.version) << c.what;
    EXPECT_EQ(content.body, c.expected.body) << c.what;
  }
  // The QML form round-trips all six texts.
  const SkillDetailDialogData data{u"k"_s, u"n"_s, u"d"_s, u"m"_s, u"s"_s, u"v"_s};
  // Six different letters joined in a fixed order expose a swap as well as a loss: exchanged
  // source and version would give "kndmvs".
  const SkillDetailDialogData back = SkillDetailDialogData::fromVariant(data.toVariant());
  EXPECT_EQ(back.key + back.name + back.description + back.markdown + back.source + back.version, u"kndmsv"_s);
}

}  // namespace
}  // namespace dorvane
