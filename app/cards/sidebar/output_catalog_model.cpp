/*
 * Turns the session's cards into the short list a QML catalog binds to, along with the state of
 * its sections. The cards are filtered and cut in one refresh, which runs when the services are
 * set, when the session's cards change and when showAll is switched. The links are worked out on
 * reading from the stored total and showAll, so they need no state of their own. The document
 * state comes in through setters.
 */
#include "cards/sidebar/output_catalog_model.h"

#include <algorithm>

#include "cards/card_services.h"
#include "cards/result_card_filters.h"
#include "cards/result_card_variant.h"
#include "cards/right_sidebar_state.h"

namespace dorvane {

OutputCatalogCardRows outputCatalogCardRows(int total, bool showAll) {
  OutputCatalogCardRows rows;
  const bool overLimit = total > kOutputCatalogCardLimit;
  // A total below zero counts as none. With 7 cards and showAll false, shown is 5 and hidden 2;
  // with showAll true they are 7 and 0.
  rows.shown = showAll || !overLimit ? std::max(0, total) : kOutputCatalogCardLimit;
  rows.hidden = std::max(0, total) - rows.shown;
  rows.expandLink = !showAll && overLimit;
  rows.collapseLink = showAll && overLimit;
  return rows;
}

QString outputCatalogExpandText(int hidden) {
  return QStringLiteral("展开更多（%1）").arg(hidden);
}

OutputCatalogModel::OutputCatalogModel(QObject* parent) : QObject(parent) {}

QObject* OutputCatalogModel::servicesObject() const { return services_.data(); }

void OutputCatalogModel::setServicesObject(QObject* services) {
  auto* typed = qobject_cast<CardServices*>(services);
  if (typed == services_) return;
  // The old services' signal must be cut first, or their card changes would go on refreshing this
  // model.
  disconnect(sessionCardsConnection_);
  services_ = typed;
  if (services_) {
    sessionCardsConnection_ = connect(&services_->sidebar(), &RightSidebarState::sessionCardsChanged, this,
                                      &OutputCatalogModel::refreshCards);
  }
  refreshCards();
  emit servicesChanged();
}

void OutputCatalogModel::setDocumentCount(int count) {
  if (count == documentCount_) return;
  documentCount_ = count;
  emit documentsChanged();
}

void OutputCatalogModel::setDocumentsLoading(bool loading) {
  if (loading == documentsLoading_) return;
  documentsLoading_ = loading;
  emit documentsChanged();
}

void OutputCatalogModel::setCardsExpanded(bool expanded) {
  if (expanded == cardsExpanded_) return;
  cardsExpanded_ = expanded;
  emit stateChanged();
}

void OutputCatalogModel::setDocumentsExpanded(bool expanded) {
  if (expanded == documentsExpanded_) return;
  documentsExpanded_ = expanded;
  emit stateChanged();
}

void OutputCatalogModel::setShowAll(bool showAll) {
  if (showAll == showAll_) return;
  showAll_ = showAll;
  emit stateChanged();
  // cards, expandText and collapseVisible notify through cardsChanged, which only this refresh
  // emits.
  refreshCards();
}

QString OutputCatalogModel::expandText() const {
  const OutputCatalogCardRows shown = rows();
  return shown.expandLink ? outputCatalogExpandText(shown.hidden) : QString();
}

void OutputCatalogModel::refreshCards() {
  QList<ResultCardDataPtr> cards;
  if (services_) cards = filterAuditSearchCards(services_->sidebar().sessionCards());
  // Counted before the cut below, since the links need the full total.
  cardCount_ = static_cast<int>(cards.size());
  cards.resize(outputCatalogCardRows(cardCount_, showAll_).shown);
  visibleCards_ = resultCardsToVariantList(cards);
  emit cardsChanged();
}

}  // namespace dorvane
