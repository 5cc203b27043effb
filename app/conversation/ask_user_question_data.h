#pragma once

// The questions of an ask-user-question tool call, read leniently from the call's input however the model
// shaped it (JSON text, nested under "input", "arguments", ...). Reading never fails: what cannot be read
// becomes an error item (header "解析错误") that carries the reason as its question.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace dorvane {

struct AskUserQuestionItem {
  QString question;
  std::optional<QString> header;
  QStringList options;  // the option labels
  bool multiSelect = false;
  std::optional<QString> placeholder;  // of the free-text answer

  static constexpr char kParseErrorHeader[] = "解析错误";
  static AskUserQuestionItem parseError(QString message);
  bool isParseError() const { return header == QString::fromUtf8(kParseErrorHeader); }
  bool operator==(const AskUserQuestionItem&) const = default;
};

struct AskUserQuestionData {
  QList<AskUserQuestionItem> questions;

  bool isEmpty() const { return questions.isEmpty(); }
  static AskUserQuestionData fromToolInput(const QVariant& input);
};

}  // namespace dorvane
