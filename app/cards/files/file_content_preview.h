#pragma once

// What the preview shows for one opened file: "missing" (no file at its path, a folder counting as missing),
// "notRegular" (a FIFO, device or socket, also one reached through a link), "image", "loading" while its text is
// read, "text" with its blocks (of the file's head only, with a notice that
// says so, when the file is large), or "unsupported" when it cannot be read as UTF-8 text (that failure is
// tracked). Decided again whenever the path is set or check() is called, so a file
// deleted after it was opened shows as missing; the text comes from the previews' cache.
#include <memory>

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "cards/card_services.h"

namespace dorvane {

struct TextPreviewContent;

// The blocks of a text preview, one row each (role "text"), for a list that draws only what is visible.
class TextBlocksModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  using QAbstractListModel::QAbstractListModel;
  void setBlocks(QStringList blocks);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList blocks_;
};

class FileContentPreview : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString kind READ kind NOTIFY kindChanged)
  Q_PROPERTY(QAbstractListModel* blocks READ blocks CONSTANT)
  // The image's address for an image preview.
  Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY kindChanged)
  // Shown under a text preview that holds only the file's head; empty when the text is whole.
  Q_PROPERTY(QString cutNotice READ cutNotice NOTIFY kindChanged)

 public:
  explicit FileContentPreview(QObject* parent = nullptr);
  ~FileContentPreview() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QString path() const { return path_; }
  void setPath(const QString& path);
  QString name() const { return name_; }
  void setName(const QString& name);
  QString kind() const { return kind_; }
  QAbstractListModel* blocks() { return &blocks_; }
  QUrl imageUrl() const;
  QString cutNotice() const { return cutNotice_; }

  // Looks at the file again.
  Q_INVOKABLE void check();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void servicesChanged();
  void pathChanged();
  void nameChanged();
  void kindChanged();

 private:
  void setKind(const QString& kind, QString cutNotice = {});
  void showText(quint64 request, const QString& path);
  void present(const TextPreviewContent& content);

  QPointer<CardServices> services_;
  QString path_;
  QString name_;
  QString kind_ = QStringLiteral("loading");
  QString cutNotice_;
  TextBlocksModel blocks_;
  bool complete_ = false;
  // Goes up at every check; a read that ends after a newer check is dropped.
  quint64 request_ = 0;
};

}  // namespace dorvane
