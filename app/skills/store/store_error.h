#pragma once

// A failure the store requests raise themselves (not the request client's nor the download client's): a blank
// argument, an empty download, a detail that does not parse or does not match. Its text (what()) is the message
// alone, which the pages show after their own prefix ("安装技能失败：…"); an argument error's text is the
// argument's name, ": " and the message.
#include <QString>
#include <stdexcept>

namespace dorvane {

class StoreError : public std::runtime_error {
 public:
  enum class Kind {
    argument,  // a blank or invalid argument (`argumentName` names it)
    state,     // a blank address, an empty or mismatching download
    format,    // an answer that is not the record asked for
  };

  StoreError(Kind kind, QString message, QString argumentName = {})
      : std::runtime_error(
            (argumentName.isEmpty() ? message : argumentName + QStringLiteral(": ") + message).toStdString()),
        kind_(kind),
        message_(std::move(message)),
        argumentName_(std::move(argumentName)) {}

  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }
  const QString& argumentName() const { return argumentName_; }

 private:
  Kind kind_;
  QString message_;
  QString argumentName_;
};

}  // namespace dorvane
