/*
 * Decides what a preview shows for a path and loads its text when needed. Setters and
 * componentComplete() lead to check(), which settles missing, special and image files at once and
 * passes the rest to the text cache. Text arrives through present(), either directly from the
 * cache or after a coroutine has loaded it. A request number ties a load to the check that started
 * it.
 */
#include "cards/files/file_content_preview.h"

#include <QFileInfo>
#include <QUrl>

#include "backend/event_tracker.h"
#include "cards/card_services.h"
#include "cards/files/file_open_rules.h"
#include "cards/files/text_preview_cache.h"
#include "cards/files/workspace_files.h"

namespace dorvane {

void TextBlocksModel::setBlocks(QStringList blocks) {
  beginResetModel();  // a new file: nothing of the old text stays
  blocks_ = std::move(blocks);
  endResetModel();
}

// The list is flat, so a row has no children of its own.
int TextBlocksModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : blocks_.size(); }

QVariant TextBlocksModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::UserRole + 1 || !index.isValid() || index.row() >= blocks_.size()) return {};
  return blocks_.at(index.row());
}

QHash<int, QByteArray> TextBlocksModel::roleNames() const { return {{Qt::UserRole + 1, "text"}}; }

FileContentPreview::FileContentPreview(QObject* parent) : QObject(parent) {}

FileContentPreview::~FileContentPreview() = default;

void FileContentPreview::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
  // QML sets the properties one after another while building the object; until it is complete they
  // are just stored, which avoids checking a path whose name has not arrived.
  if (complete_) check();
}

void FileContentPreview::setPath(const QString& path) {
  if (path_ == path) return;
  path_ = path;
  emit pathChanged();
  if (complete_) check();
}

void FileContentPreview::setName(const QString& name) {
  if (name_ == name) return;
  name_ = name;
  emit nameChanged();
  if (complete_) check();
}

void FileContentPreview::componentComplete() {
  complete_ = true;
  check();
}

QUrl FileContentPreview::imageUrl() const {
  return kind_ == u"image" ? QUrl::fromLocalFile(path_) : QUrl();
}

void FileContentPreview::check() {
  // Raised before the early returns, so a read still under way is outdated even when the new path
  // turns out missing or an image.
  const quint64 request = ++request_;
  // Links are followed: what counts is what a reader would open.
  const QFileInfo info(path_);
  if (path_.isEmpty() || !info.exists() || info.isDir()) {
    blocks_.setBlocks({});
    setKind(QStringLiteral("missing"));
    return;
  }
  if (!info.isFile()) {
    // A FIFO, device or socket: reading one would wait for a writer or never end.
    blocks_.setBlocks({});
    setKind(QStringLiteral("notRegular"));
    return;
  }
  const QString name = name_.isEmpty() ? QFileInfo(path_).fileName() : name_;
  // Names routed to the system get no special treatment here and are tried as text.
  if (fileOpenRoute(name) == FileOpenRoute::kImage) {
    blocks_.setBlocks({});
    setKind(QStringLiteral("image"));
    return;
  }
  if (!services_ || services_->files() == nullptr) return;
  if (TextPreviewContentPtr content = services_->files()->previews().cached(path_)) {
    present(*content);
    return;
  }
  setKind(QStringLiteral("loading"));
  showText(request, path_);
}

void FileContentPreview::showText(quint64 request, const QString& path) {
  // The values are passed as parameters and not captured: a coroutine keeps its parameters in its
  // own frame, while captures would die with the temporary lambda at the first suspension.
  [](QPointer<FileContentPreview> self, quint64 request, QString path,
     QPointer<CardServices> services) -> QCoro::Task<> {
    WorkspaceFiles* files = services->files();
    const TextPreviewContentPtr content = co_await files->previews().load(path);
    // The preview may have been deleted or pointed at another file while the text loaded.
    if (self && self->request_ == request) self->present(*content);
  }(QPointer<FileContentPreview>(this), request, path, services_);
}

void FileContentPreview::present(const TextPreviewContent& content) {
  if (content.error) {
    // Shown again, a file that cannot be read is tracked again.
    if (EventTracker* tracker = services_ ? services_->tracker() : nullptr) {
      tracker->trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), *content.error,
                                          QStringLiteral("文件打开失败"), QString::fromUtf16(kSessionCreatePage));
    }
    blocks_.setBlocks({});
    setKind(QStringLiteral("unsupported"));
    return;
  }
  // Filled before the kind changes, so whoever reacts to kindChanged finds the new text in place.
  blocks_.setBlocks(content.blocks);
  const qint64 shown =
      services_ && services_->files() ? services_->files()->previews().maxBytes() : kTextPreviewMaxBytes;
  setKind(QStringLiteral("text"), content.truncated ? textPreviewCutNotice(shown) : QString());
}

void FileContentPreview::setKind(const QString& kind, QString cutNotice) {
  if (kind_ == kind && cutNotice_ == cutNotice) return;
  kind_ = kind;
  cutNotice_ = std::move(cutNotice);
  emit kindChanged();
}

}  // namespace dorvane
