// The normaliser on a history the real engine returned: one turn in which the user sent a text, a file and an
// image and the model read the file (testdata/read_turn_history.json; testdata/capture_read_turn_history.cpp
// says how it was made).
#include <gtest/gtest.h>

#include <QFile>

#include "engine_client/history_normalizer.h"
#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

const QString kCase = QStringLiteral("/tmp/dorvane-read-turn/case-lease/");

// The lines as the client hands them to the normaliser.
QList<QVariantMap> capturedLines() {
  QFile file(QStringLiteral(DORVANE_APP_SOURCE_DIR "/engine_client/testdata/read_turn_history.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<QVariantMap> lines;
  const QByteArray text = file.readAll();
  for (const auto& line : nlohmann::json::parse(text.constData(), text.constData() + text.size())) {
    if (line.is_object()) lines.append(_historyPublicPayload(jsonToVariant(line).toMap()));
  }
  return lines;
}

TEST(HistoryRealTurnTest, NormalisesTheEnginesHistoryOfAReadTurn) {
  const QList<QVariantMap> lines = capturedLines();
  ASSERT_EQ(lines.size(), 4);
  const QList<BorvikHistoryItemPtr> items = BorvikHistoryNormalizer::normalize(lines);
  ASSERT_EQ(items.size(), 5);
  const QString sessionId = lines[0].value("sessionId").toString();
  const QString promptId = lines[1].value("conversationId").toString();
  EXPECT_FALSE(lines[1].contains("promptId"));
  for (const auto& item : items) EXPECT_EQ(item->sessionId, sessionId);

  // What the user typed and attached, in the order the prompt names them; the prompt's reminder is not shown.
  const auto* user = items[0]->as<BorvikUserHistoryItem>();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->id, lines[0].value("uuid").toString());
  EXPECT_EQ(user->conversationId, std::nullopt);
  EXPECT_EQ(user->timestamp, QDateTime(QDate(2026, 12, 14), QTime(19, 2, 12, 622), Qt::UTC));
  EXPECT_FALSE(user->isCompactSummary);
  ASSERT_EQ(user->parts.size(), 3);
  EXPECT_EQ(user->parts[0]->toJson().dump(), R"({"type":"text","text":"请总结付款期限"})");
  const auto* file = user->parts[1]->as<BorvikHistoryFilePart>();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->attachment.path, kCase + QString::fromUtf8("租赁合同.txt"));
  EXPECT_EQ(file->attachment.name, QString::fromUtf8("租赁合同.txt"));
  const auto* image = user->parts[2]->as<BorvikHistoryImagePart>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->toJson().dump(), R"({"type":"image","path":"/tmp/dorvane-read-turn/case-lease/scan.png",)"
                                    R"("kind":"image","mimeType":"image/png","name":"scan.png"})");

  const QString firstAnswer = lines[1].value("uuid").toString();
  const auto* text = items[1]->as<BorvikAssistantHistoryItem>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->id, firstAnswer + ":assistant:0");
  EXPECT_EQ(text->text, QString::fromUtf8("我先读取合同。"));
  EXPECT_FALSE(text->isError);
  EXPECT_EQ(text->conversationId, promptId);

  // The Read call carries its result; the result's own line gives no item.
  const auto* call = items[2]->as<BorvikToolCallHistoryItem>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, firstAnswer + ":tool_call:1");
  EXPECT_EQ(call->toolCallId, "call_read_1");
  EXPECT_EQ(call->toolName, "Read");
  EXPECT_EQ(call->title, "");
  EXPECT_EQ(compactJson(call->arguments),
            QString::fromUtf8(R"({"file_path":"/tmp/dorvane-read-turn/case-lease/租赁合同.txt"})"));
  EXPECT_FALSE(call->isError);
  EXPECT_EQ(call->resultContent, QString::fromUtf8("     1\t第一条 租期三年。\n     2\t第二条 付款期限为30天。"));
  EXPECT_FALSE(call->resultIsError);
  EXPECT_EQ(call->resultTimestamp, QDateTime(QDate(2026, 12, 14), QTime(19, 2, 12, 682), Qt::UTC));
  EXPECT_EQ(call->timestamp, QDateTime(QDate(2026, 12, 14), QTime(19, 2, 12, 678), Qt::UTC));

  const QString finalAnswer = lines[3].value("uuid").toString();
  const auto* thinking = items[3]->as<BorvikAssistantHistoryItem>();
  ASSERT_NE(thinking, nullptr);
  EXPECT_EQ(thinking->id, finalAnswer + ":assistant:0");
  EXPECT_EQ(thinking->thinking, QString::fromUtf8("合同第二条写明了付款期限。"));
  EXPECT_EQ(thinking->text, "");
  const auto* answer = items[4]->as<BorvikAssistantHistoryItem>();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->id, finalAnswer + ":assistant:1");
  EXPECT_EQ(answer->text, QString::fromUtf8("合同约定付款期限为30天。"));
  EXPECT_EQ(answer->raw, lines[3]);
}

}  // namespace
}  // namespace dorvane
