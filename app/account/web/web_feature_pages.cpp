/*
 * Finds a navigation item's row in one constant table and turns it into a configured address or a
 * QML resource URL. Both conversions go through webFeaturePage, so an item without a row ends as
 * nullopt or an empty string.
 */
#include "account/web/web_feature_pages.h"

#include <array>

#include "backend/env_config.h"

namespace dorvane {
namespace {

constexpr std::array<WebFeaturePage, 5> kPages{{
    {NavigationItem::legalConsultation, "LegalConsultationScreen", &EnvConfig::legalConsultationUrl},
    {NavigationItem::similarCaseSearch, "SimilarCaseSearchScreen", &EnvConfig::similarCaseSearchUrl},
    {NavigationItem::legalSearch, "LegalSearchScreen", &EnvConfig::legalSearchUrl},
    {NavigationItem::contractReview, "ContractReviewScreen", &EnvConfig::contractReviewUrl},
    {NavigationItem::intelligentDocument, "IntelligentDocumentScreen", &EnvConfig::intelligentDocumentUrl},
}};

}  // namespace

std::optional<WebFeaturePage> webFeaturePage(NavigationItem item) {
  for (const WebFeaturePage& page : kPages) {
    if (page.item == item) return page;
  }
  return std::nullopt;
}

std::optional<QString> webFeatureAddress(const EnvConfig& env, NavigationItem item) {
  const std::optional<WebFeaturePage> page = webFeaturePage(item);
  if (!page) return std::nullopt;
  // The row holds a pointer to an EnvConfig getter, so the address comes from the env passed in
  // and nothing is kept between calls.
  return (env.*(page->address))();
}

QString webFeatureScreenUrl(NavigationItem item) {
  const std::optional<WebFeaturePage> page = webFeaturePage(item);
  if (!page) return QString();
  return QStringLiteral("qrc:/Dorvane/account/web/qml/%1.qml").arg(QLatin1String(page->screen));
}

}  // namespace dorvane
