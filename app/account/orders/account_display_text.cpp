#include "account/orders/account_display_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include <QDateTime>

#include "engine_client/iso_date_time.h"

namespace dorvane {

QString formatBackendDateTime(const QString& iso) {
  if (iso.isEmpty()) return QStringLiteral("-");
  const std::optional<QDateTime> parsed = parseIsoDateTime(iso);
  if (!parsed) return iso;
  return parsed->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString formatAmount(double value) {
  if (!std::isfinite(value)) return QString::number(value);
  // The shortest digits that read back as the same number, written without an exponent: 1.005 stays "1.005"
  // rather than the binary value's 1.00499999…, so a written half rounds as a person reads it.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  std::string digits(buffer, written.ptr);
  std::string fraction;
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    fraction = digits.substr(dot + 1);
    digits.resize(dot);
  }
  const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
  fraction.resize(2, '0');
  // Whole hundredths, rounded half away from zero (the sign is put back below).
  std::string cents = digits + fraction;
  if (roundUp) {
    int i = static_cast<int>(cents.size()) - 1;
    for (; i >= 0 && cents[i] == '9'; --i) cents[i] = '0';
    if (i < 0) {
      cents.insert(cents.begin(), '1');
    } else {
      ++cents[i];
    }
  }
  const std::string whole = cents.substr(0, cents.size() - 2);
  const bool zero = cents.find_first_not_of('0') == std::string::npos;
  const std::string text = (std::signbit(value) && !zero ? "-" : "") + whole + "." + cents.substr(cents.size() - 2);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString formatAmountValue(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("-");
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return formatAmount(value.toDouble());
    default:
      return value.toString();
  }
}

QString textOrDash(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("-");
  return value.toString();
}

}  // namespace dorvane
