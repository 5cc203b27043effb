#pragma once

#include <QString>

namespace dorvane {

// A download fraction as the update views print it: the percentage with exactly one decimal ("0.0%", "42.5%").
inline QString updateProgressText(double fraction) {
  return QString::number(fraction * 100.0, 'f', 1) + u'%';
}

}  // namespace dorvane
