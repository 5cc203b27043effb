/*
 * Tests the search marks from the free functions that mark markdown and plain text, through the
 * rebuild key, up to a controller that drives them from its own matches. Numbering ties the cases
 * together: an occurrence in code takes a number but gets no mark, so the active number may point
 * at something unmarked. The last test opens the search, sets a query and then steps through the
 * matches, each check relying on the steps before it.
 */
#include <gtest/gtest.h>

#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "timeline/chat_conversation_search_controller.h"

namespace dorvane {
namespace {

// One-character strings, so that expected texts can be joined with +: A encloses the active
// occurrence, O every other.
const QString A0(kActiveMarkOpen), A1(kActiveMarkClose), O0(kOtherMarkOpen), O1(kOtherMarkClose);

ChatSearchHighlight activeAt(const QString& query, const QString& entryId, int occurrence) {
  return {query, entryId, occurrence};
}

QString withoutMarks(QString text) {
  for (QChar mark : {kActiveMarkOpen, kActiveMarkClose, kOtherMarkOpen, kOtherMarkClose}) text.remove(mark);
  return text;
}

TEST(ChatSearchMarksTest, MarksInMarkdown) {
  struct Case {
    const char* name;
    std::optional<ChatSearchHighlight> highlight;
    QString markdown;
    QString expected;
  };
  // In the code case the occurrences are 0 in the span, 1 in plain text, 2 in the fence and 3 at
  // the end, so active 3 falls on the last one. In "aaaa" the query "aa" is found at 0 and 2, not
  // at 1.
  const Case cases[] = {
      {"no highlight", std::nullopt, "foo", "foo"},
      {"blank query", ChatSearchHighlight{"", std::nullopt, std::nullopt}, "foo", "foo"},
      {"active and other", activeAt("foo", "r1", 1), "Foo and foo", O0 + "Foo" + O1 + " and " + A0 + "foo" + A1},
      {"active in another entry", activeAt("foo", "r2", 0), "foo foo", O0 + "foo" + O1 + " " + O0 + "foo" + O1},
      {"code counted, not marked", activeAt("foo", "r1", 3), "`foo` then foo ```\nfoo\n``` foo",
       "`foo` then " + O0 + "foo" + O1 + " ```\nfoo\n``` " + A0 + "foo" + A1},
      {"an unclosed fence is text", activeAt("foo", "r1", 0), "```\nfoo", "```\n" + A0 + "foo" + A1},
      {"a code span ends at its line", activeAt("foo", "r1", 0), "`a\nfoo`", "`a\n" + A0 + "foo" + A1 + "`"},
      {"no overlap", activeAt("aa", "r1", 1), "aaaa", O0 + "aa" + O1 + A0 + "aa" + A1},
      {"letters whose lower case is longer keep their place", activeAt("x", "r1", 0), QStringLiteral("\u0130x"),
       QStringLiteral("\u0130") + A0 + "x" + A1},
      {"surrogate pairs", activeAt("x", "r1", 1), QStringLiteral("\U0001D400x\U0001D400X"),
       QStringLiteral("\U0001D400") + O0 + "x" + O1 + QStringLiteral("\U0001D400") + A0 + "X" + A1},
      {"accents are not folded", activeAt("abc", "r1", 0), QStringLiteral("ÄBC äbc abc"), QStringLiteral("ÄBC äbc ") + A0 + "abc" + A1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyChatSearchMarkdownMarks("r1", c.highlight, c.markdown), c.expected) << c.name;
  }
}

TEST(ChatSearchMarksTest, NumberingOfMarksAgreesWithTheMatches) {
  const QString texts[] = {
      "foo `foo` foo\n\n```py\nfoo = FOO\n```\n\nFoo",
      "``foo`` and `` ` `` foo FOO",
      QStringLiteral("法律 foo 条款 FOO `x foo` 违约 foo"),
  };
  for (const QString& text : texts) {
    const int count = countChatSearchOccurrences(text, "foo");
    // Stops here if too little is found: with a count of 0 the loop below would check nothing.
    ASSERT_GT(count, 2);
    ASSERT_EQ(buildChatSearchMatches(ChatEntryList({testing::replyEntry("r1", text)}), "foo").size(), count);
    int activeShown = 0;
    // Each occurrence is made active in turn. The second text has three, the first of them in a
    // code span, so activeShown ends at 2.
    for (int n = 0; n < count; ++n) {
      const QString marked = applyChatSearchMarkdownMarks("r1", activeAt("foo", "r1", n), text);
      // Taking the marks out must give the text back unchanged: marking only inserts characters.
      EXPECT_EQ(withoutMarks(marked), text);
      EXPECT_LE(marked.count(A0), 1);
      activeShown += marked.count(A0);
      // Every mark holds one occurrence, as written.
      if (const int at = marked.indexOf(A0); at >= 0) {
        EXPECT_EQ(marked.mid(at + 1, 3).toLower(), "foo");
      }
    }
    // Some occurrences sit in code: counted, never the visible active mark.
    EXPECT_LT(activeShown, count) << text.toStdString();
    EXPECT_GT(activeShown, 0);
  }
}

TEST(ChatSearchMarksTest, RebuildKey) {
  struct Case {
    std::optional<ChatSearchHighlight> highlight;
    QString expected;
  };
  // An empty query gives the same key as no highlight, and a missing active entry the same "x" as
  // one elsewhere.
  const Case cases[] = {
      {std::nullopt, "off"},
      {ChatSearchHighlight{"", std::nullopt, std::nullopt}, "off"},
      {activeAt("合同", "r1", 2), QStringLiteral("合同|2")},
      {activeAt("合同", "r2", 0), QStringLiteral("合同|x")},
      {ChatSearchHighlight{"foo", std::nullopt, std::nullopt}, "foo|x"},
  };
  for (const Case& c : cases) EXPECT_EQ(chatSearchMarkdownRebuildKey("r1", c.highlight), c.expected);
  // The active match moving between other entries leaves this entry's key alone.
  EXPECT_EQ(chatSearchMarkdownRebuildKey("r1", activeAt("foo", "r2", 0)),
            chatSearchMarkdownRebuildKey("r1", activeAt("foo", "r3", 4)));
}

TEST(ChatSearchMarksTest, SpansOfAPlainText) {
  using Spans = QList<ChatSearchSpan>;
  EXPECT_EQ(buildChatSearchHighlightedSpans("u1", std::nullopt, "Foo"), (Spans{{"Foo", false, false}}));
  EXPECT_EQ(buildChatSearchHighlightedSpans("u1", activeAt("foo", "u1", 0), ""), (Spans{{"", false, false}}));
  // With an offset of 1 the first "Foo" is occurrence 1, hence the active one, and the second is
  // 2.
  EXPECT_EQ(buildChatSearchHighlightedSpans("u1", activeAt("foo", "u1", 1), "Foo, foo!", 1),
            (Spans{{"Foo", true, true}, {", ", false, false}, {"foo", true, false}, {"!", false, false}}));
}

TEST(ChatSearchMarksTest, TheControllerMarksWithItsHighlight) {
  ChatConversationSearchController search;
  // Four matches in order: two in u1, at 3 and 10, then the reply's code span as its 0 and the
  // plain word as its 1.
  const ChatEntryList entries({testing::userEntry("u1", "ab foo cd FOO"), testing::replyEntry("r1", "`foo` foo")});
  search.openSearch(entries);
  // The query is trimmed, as the key "foo|0" further down shows.
  search.updateQuery(" foo ", entries);
  EXPECT_EQ(search.activeMarkOffset("u1", "ab foo cd FOO"), 3);
  EXPECT_EQ(search.activeMarkOffset("r1", "`foo` foo"), -1);
  const int revision = search.revision();
  search.goToMatch(1);
  EXPECT_GT(search.revision(), revision);
  EXPECT_EQ(search.activeMarkOffset("u1", "ab foo cd FOO"), 10);
  search.goToMatch(1);  // the reply's code: counted, not marked
  EXPECT_EQ(search.rebuildKey("r1"), "foo|0");
  EXPECT_EQ(search.markedMarkdown("r1", "`foo` foo"), "`foo` " + O0 + "foo" + O1);
  search.goToMatch(1);
  EXPECT_EQ(search.markedMarkdown("r1", "`foo` foo"), "`foo` " + A0 + "foo" + A1);
  EXPECT_EQ(search.activeMarkKey(), "chat-search-active-highlight");
  search.closeSearch();
  EXPECT_EQ(search.rebuildKey("r1"), "off");
}

}  // namespace
}  // namespace dorvane
