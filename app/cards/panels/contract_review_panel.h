#pragma once

// The controller of the contract-review detail panel: the card's detail turned into the contract files (placed in
// the working folder of the conversation on screen, with whether each exists) and the risk points ready to draw,
// and the actions that open a file or show it in its folder. Redrawn when the detail or the working folder
// changes; sends no request.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cards/panels/contract_review.h"

namespace dorvane {

class CardServices;

class ContractReviewPanelController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QVariant detail READ detail WRITE setDetail NOTIFY detailChanged)
  // [{path, name, exists}] in the detail's order.
  Q_PROPERTY(QVariantList files READ files NOTIFY contentChanged)
  // [{question, analysis, typeLabel, typeColor, typeBackground, hasRevision, revisionText}] in the detail's order.
  Q_PROPERTY(QVariantList items READ items NOTIFY contentChanged)

 public:
  explicit ContractReviewPanelController(QObject* parent = nullptr);
  ~ContractReviewPanelController() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QVariant detail() const { return detail_; }
  void setDetail(const QVariant& detail);
  QVariantList files() const { return files_; }
  QVariantList items() const { return items_; }

  // Opens the file with its default application; a missing file or an opener that could not start says so on
  // the message bar, while the panel is still there.
  Q_INVOKABLE void openFile(const QString& path);
  // Shows the file in the file manager (or opens its folder).
  Q_INVOKABLE void openFolder(const QString& path);
  // Reads the files' existence again (the panel is drawn anew).
  Q_INVOKABLE void refresh();

  // The same as tasks, for tests.
  QCoro::Task<void> openFileTask(QString path);
  QCoro::Task<void> openFolderTask(QString path);

 signals:
  void servicesChanged();
  void detailChanged();
  void contentChanged();

 private:
  QPointer<CardServices> services_;
  QMetaObject::Connection folderConnection_;
  QVariant detail_;
  QVariantList files_;
  QVariantList items_;
};

}  // namespace dorvane
