/*
 * Turns the reply to a question call back into pairs of question and answer, and picks the header
 * wording from the call's state. buildOutput trims the output text, has buildResultItems match its
 * lines to the input's questions by position, and falls back to the text itself or a skip notice
 * when no pair results. shouldShowOutput decides whether there is a reply to draw.
 */
#include "timeline/tools/ask_user_question_tool_renderer.h"

#include <QHash>
#include <QRegularExpression>

#include "conversation/ask_user_question_data.h"

namespace dorvane {

bool AskUserQuestionToolRenderer::isSkipped(const QString& answerText) {
  return answerText.isEmpty() || answerText == QStringLiteral("[]");
}

QList<QuestionAnswerItem> AskUserQuestionToolRenderer::buildResultItems(const AskUserQuestionData& questions,
                                                                        const QString& answerText) {
  if (questions.isEmpty() || isSkipped(answerText)) return {};
  // An optional bullet, "q-" with a number, a separator, then the answer: "- q-0 -> A: B" gives 0
  // and "A: B", as just the first separator is consumed.
  static const QRegularExpression kAnswerLine(
      QStringLiteral("^\\s*[·\\-*]?\\s*q-(\\d+)\\s*(?:→|->|:)\\s*(.*)\\s*$"));
  QHash<qint64, QString> answers;
  for (const QString& line : answerText.split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    const QRegularExpressionMatch match = kAnswerLine.match(trimmed);
    if (!match.hasMatch()) continue;
    bool ok = false;
    const qint64 position = match.captured(1).toLongLong(&ok);
    // ok is false for a number too large for qint64, and that line is dropped. insert overwrites,
    // so the last line for a position counts.
    if (ok) answers.insert(position, match.captured(2).trimmed());
  }
  if (answers.isEmpty()) return {};
  QList<QuestionAnswerItem> items;
  for (qsizetype i = 0; i < questions.questions.size(); ++i) {
    const QString question = questions.questions[i].question.trimmed();
    // A question without text is left out, but i still counts it, so later answers keep their
    // positions.
    if (question.isEmpty()) continue;
    const QString answer = answers.value(i);
    items.append({question, answer.isEmpty() ? QStringLiteral("(未作答)") : answer});
  }
  return items;
}

QString AskUserQuestionToolRenderer::titleFor(const ToolCallItem& call) const {
  // Comes before the status, so a failed call marked completed is not titled as answered.
  if (call.failed()) return QStringLiteral("提问失败");
  switch (call.status) {
    case ToolCallStatus::awaitingUserResponse: return QStringLiteral("等待用户回答");
    case ToolCallStatus::completed: return QStringLiteral("用户已回答");
    case ToolCallStatus::error: return QStringLiteral("提问失败");
    default: return title();
  }
}

bool AskUserQuestionToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  if (call.failed()) return false;
  // An empty result counts too: buildOutput shows it as a skipped question.
  if (call.status == ToolCallStatus::completed && call.resultContent) return true;
  if (call.status == ToolCallStatus::completed) return !call.streamedText.trimmed().isEmpty();
  return !outputTextOf(call).trimmed().isEmpty();
}

ToolPanel AskUserQuestionToolRenderer::buildOutput(const ToolCallItem& call) const {
  const QString answerText = outputTextOf(call).trimmed();
  QuestionAnswerPanel panel;
  panel.items = buildResultItems(AskUserQuestionData::fromToolInput(call.input), answerText);
  if (panel.items.isEmpty()) panel.fallback = isSkipped(answerText) ? QStringLiteral("用户跳过回答") : answerText;
  return panel;
}

}  // namespace dorvane
