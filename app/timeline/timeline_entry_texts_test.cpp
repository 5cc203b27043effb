/*
 * Checks the texts and colours the entry views show against literal expectations. Three of the
 * tests walk a table of cases in a loop, whose rows stand alone and can be reordered or added to.
 * The last test differs: one TimelineSelectableTexts object goes through five calls, so each call
 * meets what the calls before it left kept, and the order of its steps matters.
 */
#include <gtest/gtest.h>

#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "timeline/timeline_entry_texts.h"

namespace dorvane {
namespace {

// Local time, not a fixed zone, so the expected clock texts hold wherever the tests run.
QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

TEST(TimelineEntryTextsTest, UserMessageTime) {
  struct Case {
    QDateTime time;
    QDateTime now;
    QString text;
  };
  // A fixed `now` keeps the results independent of the day of the run. The day is told by calendar
  // date and not by hours passed: 23:59 on 9 March is only 10 hours and 1 minute earlier, yet it
  // is yesterday.
  const QDateTime now = local(2026, 3, 10, 10, 0);
  const Case cases[] = {
      {local(2026, 3, 10, 9, 5), now, QStringLiteral("09:05")},
      {local(2026, 3, 10, 0, 0), now, QStringLiteral("00:00")},
      {local(2026, 3, 9, 23, 59), now, QStringLiteral("昨天 23:59")},
      {local(2026, 3, 8, 23, 59), now, QStringLiteral("3月8日 23:59")},
      {local(2026, 1, 1, 7, 30), now, QStringLiteral("1月1日 07:30")},
      {local(2025, 12, 31, 23, 59), now, QStringLiteral("2025年12月31日 23:59")},
      // Yesterday wins over another year.
      {local(2025, 12, 31, 23, 59), local(2026, 1, 1, 0, 10), QStringLiteral("昨天 23:59")},
      // A time in UTC is shown in local time.
      {local(2026, 3, 10, 8, 15).toUTC(), now, QStringLiteral("08:15")},
  };
  // Two rows share the time 31 December 2025 23:59 and differ only in `now`, so for them the
  // printed time does not tell which failed; the expected text does.
  for (const Case& c : cases) EXPECT_EQ(formatUserMessageTime(c.time, c.now), c.text) << c.time.toString().toStdString();
}

TEST(TimelineEntryTextsTest, UserMessageCopyText) {
  const auto entry = [](QString text, QList<AttachmentRef> attachments, QList<UserMessagePart> parts) {
    return UserMessageEntry(ChatEntryFields{.id = QStringLiteral("u")}, std::move(text), std::move(attachments),
                            std::move(parts));
  };
  // An attachment and a text part with spaces around it: the path, then the trimmed text.
  EXPECT_EQ(collectUserMessageCopyText(entry(QString(), {},
                                             {UserMessagePart::ofAttachment({QStringLiteral("/tmp/a.png"), AttachmentKind::image}),
                                              UserMessagePart::ofText(QStringLiteral("  hi  "))})),
            QStringLiteral("/tmp/a.png\nhi"));
  // Without parts: the attachments, then the text; blank pieces are skipped.
  EXPECT_EQ(collectUserMessageCopyText(entry(QStringLiteral(" 看看 "), {{QStringLiteral("/d/合同.docx"), AttachmentKind::file}}, {})),
            QStringLiteral("/d/合同.docx\n看看"));
  // QString() equals any empty string, so this accepts a null and an empty result alike.
  EXPECT_EQ(collectUserMessageCopyText(entry(QStringLiteral("   "), {}, {UserMessagePart::ofText(QStringLiteral(" "))})),
            QString());
}

TEST(TimelineEntryTextsTest, PlaceholderAndNoteTexts) {
  EXPECT_EQ(streamingActivityText(StreamingActivity::idle), QStringLiteral("Waiting"));
  EXPECT_EQ(streamingActivityText(StreamingActivity::thinking), QStringLiteral("思考中"));
  EXPECT_EQ(streamingActivityText(StreamingActivity::callingTool), QStringLiteral("正在调用工具"));
  EXPECT_EQ(streamingActivityText(StreamingActivity::generating), QStringLiteral("正在生成"));

  struct Case {
    SystemMessageType type;
    QString text;
    QString shown;
    QColor color;
  };
  // QColor's equality also compares alpha; these three-argument colours are opaque, so a
  // translucent result would fail.
  const QColor amber(0xB5, 0x47, 0x08), red(0xD9, 0x2D, 0x20), grey(0x66, 0x70, 0x85);
  // Blank text falls back to the type's default, as " " gives "Max turns reached."; other text
  // wins over it once trimmed. The colour follows the type alone: userCancelled is amber with
  // either text.
  const Case cases[] = {
      {SystemMessageType::interrupted, QString(), QStringLiteral("Assistant reply interrupted."), amber},
      {SystemMessageType::userCancelled, QString(), QStringLiteral("Generation stopped."), amber},
      {SystemMessageType::userCancelled, QStringLiteral("  已停止生成 "), QStringLiteral("已停止生成"), amber},
      {SystemMessageType::maxTurnsReached, QStringLiteral(" "), QStringLiteral("Max turns reached."), grey},
      {SystemMessageType::approvalFailed, QString(), QStringLiteral("Approval response failed to send."), red},
      {SystemMessageType::unknown, QString(), QStringLiteral("System event."), grey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(systemMessageDisplayText(c.type, c.text), c.shown) << toString(c.type).toStdString();
    EXPECT_EQ(systemMessageColor(c.type), c.color) << toString(c.type).toStdString();
  }
}

TEST(TimelineEntryTextsTest, WhatAReplyShows) {
  struct Case {
    QString content;
    ReplyDisplay::Mode mode;
    QString text;
  };
  // A hidden reply still carries its content in `text`, so a view must decide by `mode` and not by
  // whether the text is empty.
  const Case cases[] = {
      {QStringLiteral("[Request interrupted by user]"), ReplyDisplay::Mode::cancelled, QStringLiteral("用户已取消")},
      {QStringLiteral(" [Request interrupted by user for tool use] "), ReplyDisplay::Mode::cancelled,
       QStringLiteral("用户已取消")},
      {QStringLiteral("用户已取消"), ReplyDisplay::Mode::cancelled, QStringLiteral("用户已取消")},
      {QStringLiteral("{content: x, [Error: y]}"), ReplyDisplay::Mode::hidden, QStringLiteral("{content: x, [Error: y]}")},
      {QStringLiteral("# 标题\n正文"), ReplyDisplay::Mode::markdown, QStringLiteral("# 标题\n正文")},
  };
  for (const Case& c : cases) {
    const ReplyDisplay shown = replyDisplayOf(c.content);
    EXPECT_EQ(shown.mode, c.mode) << c.content.toStdString();
    EXPECT_EQ(shown.text, c.text) << c.content.toStdString();
  }
}

// Texts are kept for each version of an entry: a new version of a reply (same id, new record) reads its new
// text, an unchanged one keeps its own, and entries come back in the list's order.
TEST(TimelineEntryTextsTest, SelectableTextsFollowEachNewVersionOfAnEntry) {
  TimelineSelectableTexts texts;
  // The asterisks are missing from the expected text: a selection reads what is shown, not the
  // markdown source.
  const ChatEntryPtr first = testing::replyEntry(QStringLiteral("r1"), QStringLiteral("**一**"));
  const ChatEntryPtr second = testing::replyEntry(QStringLiteral("r2"), QStringLiteral("二"));
  EXPECT_EQ(texts.of(ChatEntryList({first, second})), (QList<QString>{QStringLiteral("一"), QStringLiteral("二")}));

  // The id is still r2 but the record is new, so texts remembered by id would wrongly give "二"
  // here.
  const ChatEntryPtr grown = testing::replyEntry(QStringLiteral("r2"), QStringLiteral("二三"));
  EXPECT_EQ(texts.of(ChatEntryList({first, grown})), (QList<QString>{QStringLiteral("一"), QStringLiteral("二三")}));
  // The same two records swapped: the result must follow the list, since a QHash has no order of
  // its own.
  EXPECT_EQ(texts.of(ChatEntryList({grown, first})), (QList<QString>{QStringLiteral("二三"), QStringLiteral("一")}));
  EXPECT_EQ(texts.of(ChatEntryList()), QList<QString>());
  // `second` was absent from the last three calls, so its text is no longer kept and has to be
  // worked out again from the record.
  EXPECT_EQ(texts.of(ChatEntryList({second})), QList<QString>{QStringLiteral("二")});
}

}  // namespace
}  // namespace dorvane
