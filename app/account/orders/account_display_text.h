#pragma once

// How the account dialogs (orders, points, feedback) show the backend's values: date-times in local time and
// money amounts with two decimals.
#include <QString>
#include <QVariant>

namespace dorvane {

// An ISO 8601 date-time of the backend as "yyyy-MM-dd HH:mm:ss" in local time ("-" for an empty text). A text
// with a zone is that instant, one without a zone a local time; a text that is no such date-time is shown as it
// is.
QString formatBackendDateTime(const QString& iso);

// An amount as "#0.00": at least one integer digit, exactly two decimals, no digit grouping. Rounds half away
// from zero on the shortest decimal form of the number (1.005 gives 1.01, 2.675 gives 2.68); a result of zero
// has no minus sign.
QString formatAmount(double value);

// A backend amount as a record holds it: none (invalid or null) gives "-", a number formatAmount, a text (or any
// other value) its text form unchanged.
QString formatAmountValue(const QVariant& value);

// A record value as a label shows it: its text form, or "-" when it is absent (invalid or null).
QString textOrDash(const QVariant& value);

}  // namespace dorvane
