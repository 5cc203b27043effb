#pragma once

// The colours of one app's card and icon, derived from its id: a base colour from a table of seven, picked by the
// text-colour hash, with a lighter and a darker shade of it.
#include <QColor>
#include <QString>

namespace dorvane {

struct AppStorePalette {
  QColor lighter;  // lightness + 0.12
  QColor base;
  QColor darker;  // lightness − 0.08

  static AppStorePalette fromSeed(const QString& appId);

  bool operator==(const AppStorePalette&) const = default;
};

}  // namespace dorvane
