/*
 * Keeps the document's path and its existence in step with the card's detail and the working
 * folder. Both setters store their value, announce it and call update(), which rebuilds the path
 * and then looks at the disk. The path and existence signals are sent only on a real change, while
 * detailChanged follows every setDetail().
 */
#include "cards/panels/written_records_document.h"

#include <QFileInfo>
#include <QJSValue>

#include "cards/workspace_path.h"

namespace dorvane {

void WrittenRecordsDocument::setDetail(const QVariant& detail) {
  // A JS value from QML is read as the plain value it holds.
  const QVariant plain = detail.canConvert<QJSValue>() && detail.metaType() == QMetaType::fromType<QJSValue>()
                             ? detail.value<QJSValue>().toVariant()
                             : detail;
  detail_ = plain;
  emit detailChanged();
  update();
}

void WrittenRecordsDocument::setWorkspaceDir(const QString& dir) {
  if (workspaceDir_ == dir) return;
  workspaceDir_ = dir;
  emit workspaceDirChanged();
  update();
}

QString WrittenRecordsDocument::fileName() const { return QFileInfo(path_).fileName(); }

void WrittenRecordsDocument::update() {
  const QString raw = writtenRecordsPath(detail_);
  const QString path = raw.isEmpty() ? QString() : resolveWorkspacePath(raw, workspaceDir_);
  if (path != path_) {
    path_ = path;
    emit pathChanged();
  }
  // Done even when the path is the same, since the file may have come or gone since the last look.
  checkExists();
}

void WrittenRecordsDocument::checkExists() {
  const bool exists = !path_.isEmpty() && QFileInfo::exists(path_);
  if (exists == exists_) return;
  exists_ = exists;
  emit existsChanged();
}

}  // namespace dorvane
