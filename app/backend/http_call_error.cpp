/*
 * Turns a failed HTTP call into an exception whose what() text joins kind, message, method,
 * address and, when an answer came, its status. The answer's body and the inner exception are left
 * to the accessors.
 */
#include "backend/http_call_error.h"

namespace dorvane {
namespace {

std::string describeCall(HttpCallError::Kind kind, const QString& message, const HttpCallError::RequestInfo& request,
                     const std::optional<HttpCallError::Answer>& answer) {
  // The address is printed without its user name and password. One arg call fills all four places,
  // so a "%1" inside the message stays as it is.
  QString text = QStringLiteral("HttpCallError [%1]: %2 (%3 %4")
                     .arg(HttpCallError::kindName(kind), message, request.method,
                          request.uri.toString(QUrl::RemoveUserInfo));
  if (answer) text += QStringLiteral(", HTTP %1").arg(answer->status);
  text += u')';
  return text.toStdString();
}

}  // namespace

// The base class is initialised first, so describeCall reads the arguments before the members move
// from them.
HttpCallError::HttpCallError(Kind kind, QString message, RequestInfo request, std::optional<Answer> answer,
                             std::exception_ptr inner)
    : std::runtime_error(describeCall(kind, message, request, answer)),
      kind_(kind),
      message_(std::move(message)),
      request_(std::move(request)),
      answer_(std::move(answer)),
      inner_(std::move(inner)) {}

QString HttpCallError::kindName(Kind kind) {
  switch (kind) {
    case Kind::connectionTimeout:
      return QStringLiteral("connection timeout");
    case Kind::sendTimeout:
      return QStringLiteral("send timeout");
    case Kind::receiveTimeout:
      return QStringLiteral("receive timeout");
    case Kind::badResponse:
      return QStringLiteral("bad response");
    case Kind::cancel:
      return QStringLiteral("cancelled");
    case Kind::connectionError:
      return QStringLiteral("connection error");
    case Kind::tooLarge:
      return QStringLiteral("response too large");
    // Shares the last return with any value outside the enumeration.
    case Kind::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

}  // namespace dorvane
