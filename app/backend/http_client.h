#pragma once

// One HTTP exchange with the backend over QNetworkAccessManager, with the client's time limits on the
// application's Clock: 15 s to connect (until the body starts to go out), 20 s to send the body, and 20 s of
// silence while the answer arrives (restarted by every piece of it, or, with a progress size, only by that many
// more bytes). A limit that passes aborts the exchange with an HttpCallError of the matching kind; an answer beyond
// the size cap gives tooLarge; a connection failure gives connectionError. Their messages name what happened in the
// words the pages' failure-reason rules read ("timeout", "network connection"). Any HTTP status is an answer here;
// the caller decides what a status means.
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "backend/http_call_error.h"
#include "common/clock.h"

class QHttpMultiPart;

namespace dorvane {

struct HttpLimits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds send{20000};
  std::chrono::milliseconds receive{20000};
  // The bytes that start the receive window again (0: every piece does) and the most the answer's body may hold
  // (0: no cap); see common/receive_progress.h.
  qint64 progressBytes = 0;
  qint64 maxBodyBytes = 0;
};

struct HttpOutgoing {
  QString method = QStringLiteral("POST");
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // When set, sent instead of `body` (its own Content-Type with the boundary replaces any given one).
  std::shared_ptr<QHttpMultiPart> multipart;
};

struct HttpIncoming {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

class HttpClient {
 public:
  explicit HttpClient(Clock& clock, HttpLimits limits = {});
  ~HttpClient();

  // Throws HttpCallError for a failure before an answer arrived; `request` names the call in it.
  QCoro::Task<HttpIncoming> send(HttpOutgoing outgoing, HttpCallError::RequestInfo request);
  // Ends every exchange still running as the client's destruction does (each fails as cancelled, its caller
  // resumed inside this call); exchanges sent afterwards go out as before.
  void endExchanges();

 private:
  Clock& clock_;
  HttpLimits limits_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace dorvane
