#include "common/directory_watch.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>

#include "base/inotify_watcher.h"

namespace dorvane {

namespace {

int directoryWatchKind(borvik::FileAction action) {
  switch (action) {
    case borvik::FileAction::kAdd:
      return DirectoryWatch::kCreated;
    case borvik::FileAction::kDelete:
      return DirectoryWatch::kDeleted;
    case borvik::FileAction::kMoved:
      return DirectoryWatch::kMoved;
    case borvik::FileAction::kModified:
      break;
  }
  return DirectoryWatch::kModified;
}

QString directoryWatchJoin(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (!name.empty()) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

// The engine's watcher, its thread and the listener that posts its changes to the owner's thread.
struct DirectoryWatch::Watcher final : borvik::FileWatchListener {
  Watcher(DirectoryWatch* owner, quint64 session) : owner(owner), session(session) {}

  void handleFileAction(borvik::WatchId, const std::string& directory, const std::string& file_name,
                        borvik::FileAction action, std::string) override {
    post(directoryWatchKind(action), directoryWatchJoin(directory, file_name));
  }
  void handleMissedFileActions(borvik::WatchId, const std::string& directory) override {
    const QString folder = directoryWatchJoin(directory, {});
    post(Delivery{.error = QStringLiteral("changes were dropped by the kernel (event queue overflow): ") + folder});
    post(Delivery{.kind = DirectoryWatch::kModified, .path = folder});
  }

  // A change, or an error when `error` is set.
  struct Delivery {
    int kind = 0;
    QString path{};
    QString error{};
  };

  void post(int kind, QString path) { post(Delivery{.kind = kind, .path = std::move(path)}); }

  void post(Delivery delivery) {
    // Queued to the owner's thread; dropped with the owner, or when the owner has moved on to another watch (also
    // when a listener of the error stopped it).
    QMetaObject::invokeMethod(
        owner.data(),
        [owner = owner, session = session, delivery = std::move(delivery)] {
          if (!owner || owner->session_ != session) return;
          if (!delivery.error.isEmpty()) {
            emit owner->errorOccurred(delivery.error);
          } else {
            emit owner->changed(delivery.kind, delivery.path);
          }
        },
        Qt::QueuedConnection);
  }

  QPointer<DirectoryWatch> owner;
  const quint64 session;
  // Declared last: destroyed first, so its thread has ended before the listener goes.
  borvik::InotifyWatcher inotify;
};

DirectoryWatch::DirectoryWatch(QObject* parent) : QObject(parent) {}

DirectoryWatch::~DirectoryWatch() { stop(); }

bool DirectoryWatch::start(const QString& folder) {
  stop();
  folder_ = folder;
  auto watcher = std::make_unique<Watcher>(this, session_);
  const borvik::WatchId id =
      watcher->inotify.AddWatch(QFile::encodeName(folder).toStdString(), watcher.get(),
                                borvik::WatchOptions{.direct_entries_only = true});
  if (id <= 0) {
    error_ = QString::fromStdString(watcher->inotify.last_error());
    return false;
  }
  error_.clear();
  watcher->inotify.Watch();
  watcher_ = std::move(watcher);
  return true;
}

void DirectoryWatch::stop() {
  ++session_;
  // Joins the watcher's thread and closes its descriptors.
  watcher_.reset();
}

void DirectoryWatch::retire(std::unique_ptr<DirectoryWatch>& watch) {
  if (!watch) return;
  watch->stop();
  watch.release()->deleteLater();
}

bool DirectoryWatch::isWatching() const { return watcher_ != nullptr; }

}  // namespace dorvane
