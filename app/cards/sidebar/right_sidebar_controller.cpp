#include "cards/sidebar/right_sidebar_controller.h"

#include <qcoro/qcorotask.h>

#include "backend/app_logger.h"
#include "cards/card_services.h"
#include "cards/result_card_type_meta.h"
#include "cards/result_card_variant.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "cards/sidebar/sidebar_width.h"
#include "cards/workspace_path.h"
#include "common/message_bar_service.h"
#include "common/url_opener.h"

namespace dorvane {

namespace {

// Takes its arguments by value: the caller's objects may be gone when the opener answers.
QCoro::Task<bool> openSidebarDocument(UrlOpener* opener, QString path) {
  auto open = opener->openPath(std::move(path));
  co_return co_await std::move(open);
}

}  // namespace

RightSidebarController::RightSidebarController(QObject* parent) : QObject(parent) {}

QObject* RightSidebarController::servicesObject() const { return services_.data(); }

void RightSidebarController::setServicesObject(QObject* services) {
  auto* typed = qobject_cast<CardServices*>(services);
  if (typed == services_) return;
  services_ = typed;
  emit servicesChanged();
}

void RightSidebarController::openResultCard(const QVariant& card) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  const ResultCardDataPtr found = sidebar.findCard(resultCardIdOf(card));
  if (!found) return;
  if (isWrittenRecordsCardType(found->cardType)) {
    openWrittenRecordsFile(found->detail);
    return;
  }
  if (!isSupportedResultCardDetailType(found->cardType)) return;
  sidebar.openCard(found);
  sidebar.setSelectedCard(found);
  sidebar.setTab(RightSidebarTab::skillResult);
  sidebar.setVisible(true);
}

void RightSidebarController::selectOpenedCard(const QVariant& card) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  if (const ResultCardDataPtr found = sidebar.findCard(resultCardIdOf(card))) sidebar.setSelectedCard(found);
}

void RightSidebarController::closeOpenedCard(const QVariant& card) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  sidebar.setSelectedCard(sidebar.closeCard(resultCardIdOf(card)));
}

void RightSidebarController::openWrittenRecordsFile(const QVariant& detail) {
  const QString path = writtenRecordsPath(detail);
  if (path.isEmpty()) return;
  const QString resolved = resolveWorkspacePath(path, services_->workspace().folder());
  QCoro::connect(openSidebarDocument(&services_->opener(), resolved), this, [this, resolved](bool opened) {
    if (opened || !services_) return;
    AppLogger::warning(QStringLiteral("无法打开文件: ") + resolved);
    services_->messages().show(QStringLiteral("无法打开文件"), std::chrono::seconds(4));
  });
}

void RightSidebarController::beginResize() {
  if (dragging_) return;
  dragging_ = true;
  emit draggingChanged();
}

void RightSidebarController::resizeBy(double dx) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  sidebar.setWidth(resizedSidebarWidth(sidebar.width(), dx));
}

void RightSidebarController::endResize() {
  if (!dragging_) return;
  dragging_ = false;
  emit draggingChanged();
}

}  // namespace dorvane
