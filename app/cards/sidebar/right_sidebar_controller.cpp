/*
 * Carries out the sidebar's user actions on the sidebar state held by the services. Card actions
 * reduce the given card to its id and let the state look it up. Card and width actions do nothing
 * until services are set. The drag flag is kept here and does not gate the width changes.
 */
#include "cards/sidebar/right_sidebar_controller.h"

#include "cards/card_services.h"
#include "cards/result_card_actions.h"
#include "cards/result_card_variant.h"
#include "cards/right_sidebar_state.h"
#include "cards/sidebar/sidebar_width.h"

namespace dorvane {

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
  // The qualifier is needed: without it the name would mean this method, not the free function.
  dorvane::openResultCard(*services_, services_->sidebar().findCard(resultCardIdOf(card)), this,
                          UnviewableCard::ignore);
}

void RightSidebarController::selectOpenedCard(const QVariant& card) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  // An id that is not found keeps the current selection instead of clearing it.
  if (const ResultCardDataPtr found = sidebar.findCard(resultCardIdOf(card))) sidebar.setSelectedCard(found);
}

void RightSidebarController::closeOpenedCard(const QVariant& card) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  sidebar.setSelectedCard(sidebar.closeCard(resultCardIdOf(card)));
}

void RightSidebarController::beginResize() {
  if (dragging_) return;
  dragging_ = true;
  emit draggingChanged();
}

void RightSidebarController::resizeBy(double dx) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  // Each step starts from the width already clamped, so movement past a limit is not remembered:
  // once stopped at 300, a step of -100 gives 400.
  sidebar.setWidth(resizedSidebarWidth(sidebar.width(), dx));
}

void RightSidebarController::endResize() {
  if (!dragging_) return;
  dragging_ = false;
  emit draggingChanged();
}

}  // namespace dorvane
