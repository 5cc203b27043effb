#pragma once

// An HTTP server on 127.0.0.1 that answers one request the way the test writes it, piece by piece: the test waits
// for the request, sends the status line and headers, then the body in pieces, moving a VirtualClock between them.
// For the clients' time limits and size caps, which a server that answers at once cannot show.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace dorvane::testing {

class HandFedHttpServer {
 public:
  HandFedHttpServer();

  // http://127.0.0.1:<port><path>
  QUrl url(const QString& path = QStringLiteral("/file")) const;
  // Turns the event loop until a request's headers have arrived; false when none came.
  bool waitForRequest();
  // The request as it arrived so far (its line and headers, and what followed).
  const QByteArray& request() const { return request_; }
  // Writes the bytes to the connection, waits until they have left and lets the client's events run.
  void send(const QByteArray& bytes);
  // Turns the event loop until the client has closed the connection; false when it stays open.
  bool waitForClose();
  // "HTTP/1.1 200 OK" with the given extra header lines (each ending in CRLF) and the blank line.
  static QByteArray headers(const QByteArray& lines = {});

 private:
  QTcpServer server_;
  QPointer<QTcpSocket> socket_;
  QByteArray request_;
};

}  // namespace dorvane::testing
