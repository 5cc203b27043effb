#include "testing/hand_fed_http_server.h"

#include <QHostAddress>

#include "testing/task_runner.h"

namespace dorvane::testing {

HandFedHttpServer::HandFedHttpServer() {
  server_.listen(QHostAddress::LocalHost);
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    if (socket_) return;
    socket_ = server_.nextPendingConnection();
    QObject::connect(socket_, &QTcpSocket::readyRead, [this] { request_ += socket_->readAll(); });
  });
}

QUrl HandFedHttpServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

bool HandFedHttpServer::waitForRequest() {
  return waitUntil([this] { return request_.contains("\r\n\r\n"); });
}

void HandFedHttpServer::send(const QByteArray& bytes) {
  if (!socket_) return;
  socket_->write(bytes);
  // A client that has had enough closes the connection before everything has left.
  waitUntil([this] {
    return !socket_ || socket_->bytesToWrite() == 0 || socket_->state() != QAbstractSocket::ConnectedState;
  });
  // The client reads on its own thread and reports back through the event loop.
  for (int turn = 0; turn < 20; ++turn) processEvents();
}

bool HandFedHttpServer::waitForClose() {
  return waitUntil([this] { return !socket_ || socket_->state() != QAbstractSocket::ConnectedState; });
}

QByteArray HandFedHttpServer::headers(const QByteArray& lines) {
  return "HTTP/1.1 200 OK\r\n" + lines + "\r\n";
}

}  // namespace dorvane::testing
