#pragma once

// A byte count as the messages that name a size limit show it: "4 MB", "128 MB", "0.5 MB".
#include <QString>

namespace dorvane {

inline QString megabytesText(qint64 bytes) {
  return QString::number(static_cast<double>(bytes) / (1024 * 1024), 'g', 4) + QStringLiteral(" MB");
}

}  // namespace dorvane
