#pragma once

// Watches the direct entries of one folder and tells of each change on the thread that owns the watch: created
// (1), modified (2), deleted (4) or moved (8), with the changed path. Changes inside subfolders are not seen. The
// folder's own deletion or move away is told as a change of that kind to the folder's path, after which the watch
// is silent. When the kernel drops changes, one "modified" of the folder itself stands for all of them, and the
// watch reports the loss as an error; it goes on watching.
//
// One kernel watch per folder; the watch ends with stop() or with the object.
#include <memory>

#include <QObject>
#include <QString>

namespace dorvane {

class DirectoryWatch : public QObject {
  Q_OBJECT

 public:
  enum Kind : int { kCreated = 1, kModified = 2, kDeleted = 4, kMoved = 8 };

  explicit DirectoryWatch(QObject* parent = nullptr);
  ~DirectoryWatch() override;

  // Ends any watch held, then watches `folder`. False, with error() telling why, when it cannot be watched (a
  // missing folder among the reasons); nothing is watched then.
  bool start(const QString& folder);
  // Ends the watch; changes not yet delivered are dropped.
  void stop();

  bool isWatching() const;

  // Ends the watch at once and deletes it from the event loop: safe from inside a slot of its own changed().
  static void retire(std::unique_ptr<DirectoryWatch>& watch);
  QString folder() const { return folder_; }
  QString error() const { return error_; }

 signals:
  void changed(int kind, const QString& path);
  // Something went wrong while watching (why, in words for the log); the watch stays.
  void errorOccurred(const QString& error);

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
  QString folder_;
  QString error_;
  // Goes up at every start and stop; changes queued for an older watch are dropped.
  quint64 session_ = 0;
};

}  // namespace dorvane
