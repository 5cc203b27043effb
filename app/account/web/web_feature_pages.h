#pragma once

// The main window's five web destinations: the page that shows each and the web host's address it opens, read
// from the configuration each time a page is made (EnvConfig::legalConsultationUrl …).
#include <QString>
#include <optional>

#include "navigation/navigation_item.h"

namespace dorvane {

class EnvConfig;

struct WebFeaturePage {
  NavigationItem item;
  const char* screen;  // the QML page (account/web/qml/<screen>.qml)
  QString (EnvConfig::*address)() const;
};

// The page of a web destination; none for any other destination.
std::optional<WebFeaturePage> webFeaturePage(NavigationItem item);
// The address a web destination opens; none for any other destination.
std::optional<QString> webFeatureAddress(const EnvConfig& env, NavigationItem item);
// The QML file of a web destination's page ("qrc:/Dorvane/account/web/qml/<screen>.qml"); empty for any other.
QString webFeatureScreenUrl(NavigationItem item);

}  // namespace dorvane
