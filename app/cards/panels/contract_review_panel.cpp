/*
 * Turns a contract review detail into two lists that QML can draw, and hands open and reveal
 * requests to the desktop helpers. Setting the services, setting the detail and a change of the
 * workspace folder all end in refresh(), which rebuilds both lists from the stored detail and the
 * current folder. Services and detail may therefore be set in either order.
 */
#include "cards/panels/contract_review_panel.h"

#include <QFileInfo>
#include <QJSValue>
#include <QVariantMap>

#include "cards/card_services.h"
#include "cards/desktop_open.h"
#include "cards/session_workspace_dir.h"
#include "cards/workspace_path.h"
#include "common/uncaught_errors.h"

namespace dorvane {

ContractReviewPanelController::ContractReviewPanelController(QObject* parent) : QObject(parent) {}

ContractReviewPanelController::~ContractReviewPanelController() = default;

void ContractReviewPanelController::setServices(CardServices* services) {
  if (services_ == services) return;
  // Without this the previous services' workspace would go on triggering refresh(). On the first
  // call the connection is still default-constructed, and disconnecting it does nothing.
  QObject::disconnect(folderConnection_);
  services_ = services;
  if (services_) {
    folderConnection_ = connect(&services_->workspace(), &SessionWorkspaceDir::folderChanged, this,
                                &ContractReviewPanelController::refresh);
  }
  emit servicesChanged();
  refresh();
}

void ContractReviewPanelController::setDetail(const QVariant& detail) {
  // A JS value from QML arrives wrapped; the rules read plain variants.
  const QVariant plain = detail.canConvert<QJSValue>() && detail.typeId() == qMetaTypeId<QJSValue>()
                             ? detail.value<QJSValue>().toVariant()
                             : detail;
  detail_ = plain;
  emit detailChanged();
  refresh();
}

void ContractReviewPanelController::refresh() {
  const ContractReviewDetail parsed = parseContractReviewDetail(detail_);
  // Read again on each refresh, since relative paths depend on it; without services the folder is
  // an empty string.
  const QString workspace = services_ ? services_->workspace().folder() : QString();
  QVariantList files;
  for (const QString& raw : parsed.files) {
    const QString path = resolveWorkspacePath(raw, workspace);
    const QFileInfo info(path);
    files.append(QVariantMap{{QStringLiteral("path"), path},
                             {QStringLiteral("name"), info.fileName()},
                             {QStringLiteral("exists"), info.exists()}});
  }
  QVariantList items;
  for (const ContractRevisionItem& item : parsed.items) {
    // A type without a label still yields all three label keys, as empty strings, so QML finds the
    // same keys in each entry.
    const std::optional<ContractTypeLabel> label = contractTypeLabel(item.type);
    items.append(QVariantMap{
        {QStringLiteral("question"), item.question.isEmpty() ? QStringLiteral("风险项") : item.question},
        {QStringLiteral("analysis"), item.analysis},
        {QStringLiteral("typeLabel"), label ? label->text : QString()},
        {QStringLiteral("typeColor"), label ? label->color : QString()},
        {QStringLiteral("typeBackground"), label ? label->background : QString()},
        {QStringLiteral("hasRevision"), item.hasRevision()},
        {QStringLiteral("revisionText"),
         item.hasRevision() ? revisionSpansStyledText(contractRevisionSpans(item)) : QString()}});
  }
  // Both lists are replaced before the one signal, so a handler that reads files and items sees
  // them built from the same detail.
  files_ = files;
  items_ = items;
  emit contentChanged();
}

void ContractReviewPanelController::openFile(const QString& path) { startDetached(openFileTask(path)); }

void ContractReviewPanelController::openFolder(const QString& path) { startDetached(openFolderTask(path)); }

QCoro::Task<void> ContractReviewPanelController::openFileTask(QString path) {
  return openExistingFileWithDesktop(services_, std::move(path), this);
}

QCoro::Task<void> ContractReviewPanelController::openFolderTask(QString path) {
  return revealWithDesktop(services_, std::move(path), this);
}

}  // namespace dorvane
