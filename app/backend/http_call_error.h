#pragma once

#include <exception>
#include <optional>
#include <stdexcept>

#include <QString>
#include <QUrl>

#include "backend/json_text.h"

namespace dorvane {

// The failure of the backend's HTTP client itself: a time-out, a connection failure, a status outside 200–299,
// an answer beyond the caller's size cap, or a request the client refused to send. Callers of Request::post get it
// unchanged.
class HttpCallError : public std::runtime_error {
 public:
  enum class Kind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse,
    cancel,
    connectionError,
    tooLarge,
    unknown
  };

  struct RequestInfo {
    QString method;
    QString path;  // as the caller gave it
    QUrl uri;      // the full address
  };
  struct Answer {
    int status = 0;
    Json body;  // parsed when it was JSON, else the text
  };

  HttpCallError(Kind kind, QString message, RequestInfo request, std::optional<Answer> answer = std::nullopt,
                std::exception_ptr inner = nullptr);

  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }
  const RequestInfo& request() const { return request_; }
  const std::optional<Answer>& answer() const { return answer_; }
  const std::exception_ptr& inner() const { return inner_; }

  static QString kindName(Kind kind);

 private:
  Kind kind_;
  QString message_;
  RequestInfo request_;
  std::optional<Answer> answer_;
  std::exception_ptr inner_;
};

}  // namespace dorvane
