/*
 * Forwards a tapped markdown link to openMarkdownLink with the services' opener, without waiting
 * for the result.
 */
#include "cards/panels/card_markdown_links.h"

#include <QCoroTask>

#include "cards/card_services.h"
#include "markdown/markdown_card_tags.h"
#include "markdown/markdown_link.h"

namespace dorvane {

void CardMarkdownLinks::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
}

void CardMarkdownLinks::open(const QString& link) {
  // Chip links must be stopped here, before openMarkdownLink, so that they are neither opened nor
  // logged.
  if (services_ == nullptr || isMarkdownCodeElementLink(link)) return;
  const QString prefix = QString::fromUtf8(kFailedPrefix);
  QCoro::connect(openMarkdownLink(services_->opener(), link, prefix, prefix), this, [] {});
}

}  // namespace dorvane
