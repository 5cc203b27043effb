/*
 * Settles which launch keeps running and carries a later launch's request to it. claim() takes a
 * lock file, tries to reach a running instance over the local socket and, if none answers, listens
 * there itself. On the listening side each connection is checked for its user, its one-line
 * request is read and answered, and reopenRequested is emitted.
 */
#include "single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "backend/app_logger.h"

namespace dorvane {
namespace {

// Limits each single wait (lock, connect, write, read), not the whole of claim().
constexpr int kWaitMs = 2000;
constexpr int kMaxRequestBytes = 64;
// The newline is part of the protocol: readRequest() acts only once a full line is there.
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");

// The user id of the process at the other end of a connected local socket; -1 when unknown.
long peerUid(qintptr descriptor) {
  // The kernel supplies these credentials for the connected peer; they are not data the peer
  // sends.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

bool peerIsThisUser(const QLocalSocket& socket) {
  return peerUid(socket.socketDescriptor()) == static_cast<long>(::geteuid());
}

}  // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), directory_(directory.isEmpty() ? privateRuntimeDirectory() : std::move(directory)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateDirectory(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat info {};
  // lstat() does not follow links, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  // No bit for group or others may be set: mode 0700 passes, 0750 leaves 050 and fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::privateRuntimeDirectory() {
  // Qt makes its fallback folder (mode 0700) when the variable is unset; both are checked the same way.
  const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return isPrivateDirectory(directory) ? directory : QString();
}

SingleInstance::Role SingleInstance::claim() {
  // Also catches the empty path left when the constructor found no private runtime folder.
  if (!isPrivateDirectory(directory_)) {
    AppLogger::warning(QStringLiteral("[Host] no private runtime folder: running without the single-instance guard"));
    return Role::standalone;
  }
  // Two launches at the same moment: one decides at a time.
  QLockFile lock(QDir(directory_).filePath(QString::fromLatin1(kSocketName) + QStringLiteral(".lock")));
  // With 0 a lock does not become stale by age alone, so a slow launch keeps its turn.
  lock.setStaleLockTime(0);
  if (!lock.tryLock(kWaitMs)) {
    AppLogger::warning(QStringLiteral("[Host] single-instance lock unavailable: running without the guard"));
    return Role::standalone;
  }
  // The lock is held through both steps, until its destructor runs on return. Otherwise two
  // launches could both find nobody, and the second's removeServer() would delete the first's
  // socket.
  if (tellRunningInstance()) return Role::secondary;
  return listen() ? Role::primary : Role::standalone;
}

bool SingleInstance::tellRunningInstance() const {
  QLocalSocket socket;
  socket.connectToServer(QDir(directory_).filePath(QString::fromLatin1(kSocketName)));
  if (!socket.waitForConnected(kWaitMs)) return false;
  if (!peerIsThisUser(socket)) return false;
  socket.write(kReopen);
  if (!socket.waitForBytesWritten(kWaitMs)) return false;
  // Answered once the running program has taken the request.
  while (socket.bytesAvailable() < kDone.size()) {
    // The answer may come in pieces, so this repeats until all three bytes of kDone are there.
    if (!socket.waitForReadyRead(kWaitMs)) return false;
  }
  return socket.read(kDone.size()) == kDone;
}

bool SingleInstance::listen() {
  const QString path = QDir(directory_).filePath(QString::fromLatin1(kSocketName));
  // Nobody answered on it (checked under the lock): a socket left by a program that died.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  // Has to be set before listen() to take effect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    AppLogger::warning(QStringLiteral("[Host] cannot listen for other launches: ") + server_->errorString());
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
      AppLogger::warning(QStringLiteral("[Host] refused a launch request of another user"));
      socket->abort();
      // The disconnected signal may ask for deletion as well; Qt deletes the object once however
      // often deleteLater() is called.
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // Bytes that came before the connect above raise no new readyRead, so they are read here.
    if (socket->bytesAvailable() > 0) readRequest(socket);
  }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // An unfinished line may wait for more data, but only up to 64 bytes.
    if (socket->bytesAvailable() > kMaxRequestBytes) {
      socket->abort();
      socket->deleteLater();
    }
    return;
  }
  const QByteArray request = socket->readLine(kMaxRequestBytes);
  if (request != kReopen) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  socket->write(kDone);
  socket->flush();
  socket->disconnectFromServer();
  // Emitted after the answer is flushed, so the other launch does not wait for the slots.
  emit reopenRequested();
}

}  // namespace dorvane
