#pragma once

// The time stamp of a workflow graph: a point in time to the microsecond (QDateTime holds milliseconds only),
// kept as microseconds since the Unix epoch and written as a local date-time without zone.
#include <compare>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace dorvane {

class Clock;

class WorkflowTime {
 public:
  WorkflowTime() = default;  // the epoch

  static WorkflowTime fromMicros(qint64 micros) { return WorkflowTime(micros); }
  // To the millisecond; an invalid QDateTime is the epoch.
  static WorkflowTime fromDateTime(const QDateTime& time);
  // The current time: the system clock to the microsecond (std::chrono), any other clock (a test's) to its
  // millisecond.
  static WorkflowTime now(const Clock& clock);

  qint64 micros() const { return micros_; }
  // The local date-time, to the millisecond.
  QDateTime toLocal() const;

  // ISO 8601 of the local time without zone, with three fraction digits, or six when the microseconds within the
  // millisecond are not zero: 2025-03-01T09:30:00.123 or 2025-03-01T09:30:00.123456.
  QString toIsoText() const;
  // Reads what the project's ISO 8601 reader reads (engine_client/iso_date_time.h), keeping up to six fraction
  // digits (further ones are cut off). None when the text is not a date-time.
  static std::optional<WorkflowTime> fromIsoText(const QString& text);

  auto operator<=>(const WorkflowTime&) const = default;

 private:
  explicit WorkflowTime(qint64 micros) : micros_(micros) {}
  qint64 micros_ = 0;
};

}  // namespace dorvane
