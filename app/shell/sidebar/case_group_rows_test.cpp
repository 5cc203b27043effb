// The case section's rules without a screen: which rows it lists under each case and in what order, which row is
// selected, where the "更多" menu opens and the reasons its failed flows report.
#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "chat/core/case_creation_flow.h"
#include "chat/core/chat_session_summary.h"
#include "shell/sidebar/case_group_controller.h"
#include "testing/main_screen_harness.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::summaryOf;

// ---- fail reasons and menu placement --------------------------------------------------------------------------

TEST(CaseGroupRules, FailReasons) {
  // Mixed capitals check that matching ignores case. The text with both "timeout" and "connection"
  // expects the timeout reason, so that test must win over the network one; unmatched and empty
  // texts fall to the last reason.
  const std::pair<QString, QString> cases[] = {
      {u"Request Timeout after 30s"_s, u"超时"_s},
      {u"operation TIMED OUT"_s, u"超时"_s},
      {u"SocketException: refused"_s, u"网络异常"_s},
      {u"Network is unreachable"_s, u"网络异常"_s},
      {u"Connection reset by peer"_s, u"网络异常"_s},
      {u"Failed host lookup: api"_s, u"网络异常"_s},
      {u"timeout while the connection dropped"_s, u"超时"_s},
      {u"database is locked"_s, u"服务端错误"_s},
      {u""_s, u"服务端错误"_s},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(caseCreateFailReason(text), reason) << text.toStdString();
}

TEST(CaseGroupRules, MenuOpensUpwardsWithLessThan96PixelsBelow) {
  struct Case {
    double overlay, top, height;
    bool upwards;
  };
  // The space below is overlay - top - height: 800 - 680 - 24 = 96 still opens downwards, 800 -
  // 681 - 24 = 95 flips. A zero overlay or height must give false although little or no space
  // would be computed from it.
  const Case cases[] = {
      {800, 300, 24, false},
      {800, 680, 24, false},  // 96 left
      {800, 681, 24, true},   // 95 left
      {800, 790, 24, true},
      {0, 790, 24, false},    // sizes not known yet
      {800, 790, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseGroupController::menuOpensUpwards(c.overlay, c.top, c.height), c.upwards) << c.top;
  }
}

TEST(CaseGroupRules, MenuPanelSitsAtTheButtonsRightCorner) {
  // The button spans x 150 to 174 and y 200 to 224, which gives the 174, 224 and 200 used below.
  const QRectF button(150, 200, 24, 24);
  // Downwards: the panel's top-right corner at the button's bottom-right, 28 right and 4 down.
  const QPointF down = CaseGroupController::menuPanelPosition(button, false);
  // The position returned is the panel's top-left corner, so the width is added to compare right
  // edges, here 202.
  EXPECT_EQ(down.x() + CaseGroupController::kMenuPanelWidth, 174 + 28);
  EXPECT_EQ(down.y(), 224 + 4);
  // Upwards: the panel's bottom-right corner at the button's top-right, 28 right and 4 up.
  const QPointF up = CaseGroupController::menuPanelPosition(button, true);
  EXPECT_EQ(up.x(), down.x());
  // Adding the height gives the panel's bottom edge, expected at 196.
  EXPECT_EQ(up.y() + CaseGroupController::kMenuPanelHeight, 200 - 4);
}

// ---- rows -----------------------------------------------------------------------------------------------------

TEST(CaseGroupRules, CaseRowSelectedOnlyWithItsDraftInTheCaseChat) {
  struct Case {
    NavigationItem navigation;
    std::optional<QString> selected;
    QString key;
    bool expected;
  };
  // The first two rows show that a plain and a numbered draft key both count. Each later row
  // changes one field of the first, so every condition is shown to be needed by itself.
  const Case cases[] = {
      {NavigationItem::caseChat, u"case_1"_s, u"__draft__"_s, true},
      {NavigationItem::caseChat, u"case_1"_s, u"__draft__:4"_s, true},
      {NavigationItem::caseChat, u"case_1"_s, u"s-1"_s, false},  // one of its conversations is open
      {NavigationItem::caseChat, u"case_2"_s, u"__draft__"_s, false},
      {NavigationItem::caseChat, std::nullopt, u"__draft__"_s, false},
      {NavigationItem::chat, u"case_1"_s, u"__draft__"_s, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCaseRowSelected(u"case_1"_s, c.navigation, c.selected, c.key), c.expected) << c.key.toStdString();
  }
}

// Without secs, updatedAt is left as it is by default, which gives the session with no time that
// has to sort last.
ChatHistorySession listed(const char* id, const char* title, std::optional<qint64> secs) {
  ChatHistorySession session{.sessionId = QString::fromUtf8(id), .title = QString::fromUtf8(title)};
  if (secs) session.updatedAt = QDateTime::fromSecsSinceEpoch(*secs);
  return session;
}

// Builds rows with navigation, selected case and clock fixed. Tests vary the outcome through key,
// summaries and the sessions they pass to build; the clock stands at 100000 seconds, so ages in
// the expected text follow from the offsets given to listed.
class CaseGroupRowsTest : public ::testing::Test {
 protected:
  QList<CaseGroupRow> build(std::optional<QList<ChatHistorySession>> sessions) {
    // The inputs take a pointer, so the list is kept in a member. A nullopt argument becomes a
    // null pointer, not an empty list, which keeps "not loaded" apart from "loaded with nothing in
    // it".
    sessions_ = sessions.value_or(QList<ChatHistorySession>());
    return buildCaseGroupRows({.cases = cases,
                               .expanded = expanded,
                               .navigation = NavigationItem::caseChat,
                               .selectedCaseId = u"case_a"_s,
                               .sessionKey = key,
                               .sessions = sessions ? &sessions_ : nullptr,
                               .summaries = summaries,
                               .now = QDateTime::fromSecsSinceEpoch(100000)});
  }
  // Writes each row as one line so whole lists compare at once. Selection, time and status appear
  // only when set; the expanded flag isn't written, so it shows only through the rows that follow
  // a case.
  static QStringList describe(const QList<CaseGroupRow>& rows) {
    QStringList out;
    for (const CaseGroupRow& row : rows) {
      QString text = row.key() + u" "_s + row.label;
      if (row.selected) text += u" [selected]"_s;
      if (!row.timeText.isEmpty()) text += u" "_s + row.timeText;
      if (row.status != ChatSessionRowStatus::none) text += u" status=%1"_s.arg(static_cast<int>(row.status));
      out << text;
    }
    return out;
  }

  // Each case covers one situation: case_a mixes known, unknown and untimed sessions, case_b has
  // no ids, case_c has only an id no test lists, and case_d has a known session but stays
  // collapsed. s-new belongs to both case_a and case_d.
  QList<CaseInfo> cases{
      {.id = u"case_a"_s, .name = u"甲案"_s, .sessionIds = {u"s-old"_s, u"s-gone"_s, u"s-none"_s, u"s-new"_s, u"s-blank"_s}},
      {.id = u"case_b"_s, .name = u"乙案"_s},
      {.id = u"case_c"_s, .name = u"丙案"_s, .sessionIds = {u"s-gone"_s}},
      {.id = u"case_d"_s, .name = u"丁案"_s, .sessionIds = {u"s-new"_s}},
  };
  QSet<QString> expanded{u"case_a"_s, u"case_b"_s, u"case_c"_s};
  QString key = u"s-new"_s;
  ChatSessionSummaryMap summaries;
  QList<ChatHistorySession> sessions_;
};

TEST_F(CaseGroupRowsTest, ConversationsNewestFirstUnknownDroppedNoteWhenNone) {
  summaries = summaries.with(summaryOf(u"s-old"_s, ChatSidebarStatus::streaming, 0))
                  .with(summaryOf(u"s-blank"_s, ChatSidebarStatus::failed, 2));
  // The list is in neither the case's order nor time order, so the expected order can't come from
  // copying either. The ages are 30 seconds, 2 hours and 3 days; the last lies before the epoch
  // (100000 - 259200 = -159200), which QDateTime accepts. The title of two spaces checks the label
  // for a blank one.
  const QList<CaseGroupRow> rows = build(QList<ChatHistorySession>{
      listed("s-new", "最新的对话", 100000 - 30),
      listed("s-none", "没有时间", std::nullopt),
      listed("s-old", "较早的对话", 100000 - 2 * 3600),
      listed("s-blank", "  ", 100000 - 3 * 86400),
  });
  // s-new is the open session, so its row is selected and case_a's row is not. s-gone leaves no
  // trace under case_a, but as case_c's only id it brings up the note. case_d gives just its own
  // row.
  EXPECT_EQ(describe(rows), (QStringList{
                                u"case:case_a 甲案"_s,
                                u"session:case_a/s-new 最新的对话 [selected] 刚刚"_s,
                                u"session:case_a/s-old 较早的对话 2小时前 status=1"_s,
                                u"session:case_a/s-blank 未命名对话 3天前 status=3"_s,
                                u"session:case_a/s-none 没有时间"_s,
                                u"case:case_b 乙案"_s,
                                u"empty:case_b 暂无对话"_s,
                                u"case:case_c 丙案"_s,
                                u"empty:case_c 暂无对话"_s,
                                u"case:case_d 丁案"_s,
                            }));
}

TEST_F(CaseGroupRowsTest, WhileTheSessionsLoadOnlyCasesWithoutSessionsShowTheNote) {
  // A draft key moves the selection to case_a's own row, as the fixture has that case selected in
  // the case chat.
  key = u"__draft__"_s;
  // case_a and case_c are expanded and have ids, yet get no child rows while the session pointer
  // is null. case_b has no ids, so its note doesn't have to wait.
  EXPECT_EQ(describe(build(std::nullopt)), (QStringList{
                                               u"case:case_a 甲案 [selected]"_s,
                                               u"case:case_b 乙案"_s,
                                               u"empty:case_b 暂无对话"_s,
                                               u"case:case_c 丙案"_s,
                                               u"case:case_d 丁案"_s,
                                           }));
}

}  // namespace
}  // namespace dorvane
