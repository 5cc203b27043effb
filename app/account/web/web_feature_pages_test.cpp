// The five web destinations: their pages and the addresses they open on the web host, written with or without a
// trailing "/"; no other destination has a web page.
#include "account/web/web_feature_pages.h"

#include <gtest/gtest.h>

#include <QFile>

#include "backend/env_config.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

TEST(WebFeaturePagesTest, EachDestinationOpensItsPathOnTheWebHost) {
  const struct {
    NavigationItem item;
    const char* screen;
    const char* path;
  } pages[] = {
      {NavigationItem::legalConsultation, "LegalConsultationScreen", "/ai-law"},
      {NavigationItem::similarCaseSearch, "SimilarCaseSearchScreen", "/ai-case"},
      {NavigationItem::legalSearch, "LegalSearchScreen", "/legal-home"},
      {NavigationItem::contractReview, "ContractReviewScreen", "/contract-review"},
      {NavigationItem::intelligentDocument, "IntelligentDocumentScreen", "/intelligent-document"},
  };
  for (const QString& host : {u"https://web.example.test"_s, u"https://web.example.test/"_s}) {
    const EnvConfig env(u"https://api.example.test/lawyer/"_s, host);
    for (const auto& page : pages) {
      SCOPED_TRACE((host + QLatin1String(page.path)).toStdString());
      EXPECT_EQ(webFeatureAddress(env, page.item), u"https://web.example.test"_s + QLatin1String(page.path));
      ASSERT_TRUE(webFeaturePage(page.item).has_value());
      EXPECT_STREQ(webFeaturePage(page.item)->screen, page.screen);
      const QString url = webFeatureScreenUrl(page.item);
      EXPECT_EQ(url, u"qrc:/Dorvane/account/web/qml/"_s + QLatin1String(page.screen) + u".qml"_s);
      EXPECT_TRUE(QFile::exists(url.mid(3))) << url.toStdString();  // compiled into the module
    }
  }
  // Without a web host of its own the build uses the API root's origin.
  EXPECT_EQ(webFeatureAddress(EnvConfig(u"http://localhost:18461/lawyer/"_s), NavigationItem::contractReview),
            u"http://localhost:18461/contract-review"_s);
  for (NavigationItem other : {NavigationItem::chat, NavigationItem::caseChat, NavigationItem::expert,
                               NavigationItem::appStore, NavigationItem::tasks}) {
    EXPECT_EQ(webFeatureAddress(EnvConfig(u"https://api.example.test/"_s), other), std::nullopt);
    EXPECT_EQ(webFeatureScreenUrl(other), QString());
  }
}

}  // namespace
}  // namespace dorvane
