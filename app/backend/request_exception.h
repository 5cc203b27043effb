#pragma once

#include <stdexcept>

#include <QString>

namespace dorvane {

// A backend call that the backend refused with a business code: the backend's own message, shown to the user.
class RequestException : public std::runtime_error {
 public:
  explicit RequestException(QString message) : std::runtime_error(message.toStdString()), message_(std::move(message)) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace dorvane
