/*
 * Turns the result of an external program or a D-Bus call into an awaited bool. Addresses must
 * pass the scheme check and paths must not be empty before anything starts. revealPath() tries
 * showItems() first and falls back to run() on the containing folder. Each wait ends through a
 * Completion that the signal handlers share.
 */
#include "common/system_url_opener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUuid>

#include "common/completion.h"

namespace dorvane {

bool UrlOpener::isAllowedScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

SystemUrlOpener::SystemUrlOpener(QString program, QDBusConnection bus, QObject* parent)
    : UrlOpener(parent), program_(std::move(program)), bus_(std::move(bus)) {}

QCoro::Task<bool> SystemUrlOpener::openUrl(QUrl url) {
  if (!isAllowedScheme(url)) co_return false;
  co_return co_await run(url.toString(QUrl::FullyEncoded));
}

QCoro::Task<bool> SystemUrlOpener::openPath(QString path) {
  if (path.isEmpty()) co_return false;
  // Absolute, so a name beginning with "-" is never read as an option.
  co_return co_await run(QFileInfo(path).absoluteFilePath());
}

QCoro::Task<bool> SystemUrlOpener::revealPath(QString path) {
  if (path.isEmpty()) co_return false;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (co_await showItems(absolute)) co_return true;
  // Both "/a/b.txt" and a folder "/a/b" open "/a".
  co_return co_await run(QFileInfo(absolute).absolutePath());
}

QCoro::Task<bool> SystemUrlOpener::run(QString argument) {
  auto* process = new QProcess(this);
  // The process is a child of this opener and may be deleted while the coroutine is suspended; the
  // guard then becomes null.
  QPointer<QProcess> guard(process);
  Completion<bool> done;
  connect(process, &QProcess::finished, process, [done](int exitCode, QProcess::ExitStatus status) mutable {
    done.resolve(status == QProcess::NormalExit && exitCode == 0);
  });
  // A failed start emits no finished signal, so it is answered here. A crash does emit one and is
  // answered above.
  connect(process, &QProcess::errorOccurred, process, [done](QProcess::ProcessError error) mutable {
    if (error == QProcess::FailedToStart) done.resolve(false);
  });
  // Ends the wait when the process is destroyed before it finishes, for example along with this
  // opener.
  connect(process, &QObject::destroyed, [done]() mutable { done.resolve(false); });
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->start(program_, {argument});
  const bool ok = co_await done;
  if (guard) guard->deleteLater();
  co_return ok;
}

QCoro::Task<bool> SystemUrlOpener::showItems(QString path) {
  if (!bus_.isConnected()) co_return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of file URIs and a startup id.
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  Completion<bool> done;
  connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher* finished) mutable {
    // A missing file manager arrives as an error reply, which sends revealPath() to its fallback.
    done.resolve(!finished->isError());
    finished->deleteLater();
  });
  connect(watcher, &QObject::destroyed, [done]() mutable { done.resolve(false); });
  co_return co_await done;
}

}  // namespace dorvane
