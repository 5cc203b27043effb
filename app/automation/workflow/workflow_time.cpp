/*
 * Converts a time kept as microseconds since the epoch to and from QDateTime and ISO text.
 * QDateTime holds only milliseconds, so the finer digits are split off and handled separately on
 * both the writing and the reading side. Local time is used for display and text.
 */
#include "automation/workflow/workflow_time.h"

#include <chrono>

#include <QRegularExpression>

#include "common/clock.h"
#include "engine_client/iso_date_time.h"

namespace dorvane {
namespace {

// Rounded towards minus infinity.
qint64 floorDivWorkflowTime(qint64 value, qint64 divisor) {
  // Division truncates towards zero, so a negative remainder needs one less: -1500 / 1000 is -1
  // with remainder -500, giving -2.
  const qint64 quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

WorkflowTime WorkflowTime::fromDateTime(const QDateTime& time) {
  // An invalid time becomes the epoch.
  return WorkflowTime(time.isValid() ? time.toMSecsSinceEpoch() * 1000 : 0);
}

WorkflowTime WorkflowTime::now(const Clock& clock) {
  if (&clock == &systemClock()) {
    using namespace std::chrono;
    return WorkflowTime(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
  }
  return fromDateTime(clock.now());
}

QDateTime WorkflowTime::toLocal() const {
  return QDateTime::fromMSecsSinceEpoch(floorDivWorkflowTime(micros_, 1000), Qt::LocalTime);
}

QString WorkflowTime::toIsoText() const {
  const qint64 seconds = floorDivWorkflowTime(micros_, 1'000'000);
  // Flooring keeps this within 0 to 999999, also before 1970: -1 gives second -1 and fraction
  // 999999.
  const qint64 fraction = micros_ - seconds * 1'000'000;
  const QString whole =
      QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (fraction % 1000 == 0) return whole + QStringLiteral(".%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
  return whole + QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
}

std::optional<WorkflowTime> WorkflowTime::fromIsoText(const QString& text) {
  // The project's reader keeps milliseconds; the fraction is read here and the rest there.
  static const QRegularExpression kFraction(QStringLiteral(R"(^(.*\d{2}:\d{2}:\d{2})[.,](\d+)(.*)$)"));
  const QRegularExpressionMatch match = kFraction.match(text);
  qint64 fractionMicros = 0;
  QString rest = text;
  if (match.hasMatch()) {
    const QStringView digits = match.capturedView(2);
    // Exactly six digits are taken: "5" is padded to 500000, and digits past the sixth are
    // dropped.
    for (int i = 0; i < 6; ++i) fractionMicros = fractionMicros * 10 + (i < digits.size() ? digits[i].unicode() - u'0' : 0);
    rest = match.captured(1) + match.captured(3);
  }
  const std::optional<QDateTime> time = parseIsoDateTime(rest);
  if (!time) return std::nullopt;
  return WorkflowTime(time->toMSecsSinceEpoch() * 1000 + fractionMicros);
}

}  // namespace dorvane
