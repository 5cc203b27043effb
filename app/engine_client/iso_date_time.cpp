/*
 * One pattern splits the text into numbered groups, QDate and QTime then check that the day and
 * the time exist, and the zone groups choose between a UTC and a local result. A failure at any of
 * these stages gives nullopt.
 */
#include "engine_client/iso_date_time.h"

#include <QRegularExpression>

namespace dorvane {

namespace {

int number(const QRegularExpressionMatch& match, int group, int fallback = 0) {
  // An optional group that took no part in the match gives an empty view, so a plain date comes
  // out as midnight.
  const QStringView text = match.capturedView(group);
  return text.isEmpty() ? fallback : text.toInt();
}

// Milliseconds of a fraction of a second given by its digits (further digits are cut off).
int fractionMillis(QStringView digits) {
  int millis = 0;
  // Missing digits count as zeros, so "5" gives 500 and "1234567" gives 123.
  for (int i = 0; i < 3; ++i) millis = millis * 10 + (i < digits.size() ? digits[i].unicode() - u'0' : 0);
  return millis;
}

}  // namespace

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
  // Groups: 1-3 date, 4-5 hours and minutes, 6 seconds, 7 fraction, 8 "Z", 9-11 offset sign, hours, minutes.
  static const QRegularExpression kIso(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(?: ?(?:([zZ])|([+-])(\d{2})(?::?(\d{2}))?))?)?$)"));
  const QRegularExpressionMatch match = kIso.match(text);
  if (!match.hasMatch()) return std::nullopt;

  const QDate date(number(match, 1), number(match, 2), number(match, 3));
  const QTime time(number(match, 4), number(match, 5), number(match, 6), fractionMillis(match.capturedView(7)));
  if (!date.isValid() || !time.isValid()) return std::nullopt;

  if (!match.capturedView(8).isEmpty()) return QDateTime(date, time, Qt::UTC);
  if (!match.capturedView(9).isEmpty()) {
    const int hours = number(match, 10);
    const int minutes = number(match, 11);
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int offset = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    // A clock ahead of UTC has a positive offset, hence the minus: 06:13:20+08:00 has 28800
    // seconds and gives 22:13:20 on the day before.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
  }
  const QDateTime local(date, time, Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  return local;
}

}  // namespace dorvane
