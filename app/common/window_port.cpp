/*
 * Writes a rectangle's four edges as text, such as "(0, 0, 800, 600)".
 */
#include "common/window_port.h"

namespace dorvane {

QString DisplayRect::toString() const {
  return QStringLiteral("(%1, %2, %3, %4)")
      .arg(QString::number(left), QString::number(top), QString::number(right), QString::number(bottom));
}

}  // namespace dorvane
