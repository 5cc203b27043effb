#pragma once

// A case: the user's conversations about one legal matter, bound to one working folder. A changed case is a new
// value; `id` and `createdAt` never change once the case exists.
#include <compare>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace dorvane {

// A point in time to the microsecond (QDateTime holds milliseconds only). It is kept as microseconds since the
// Unix epoch, read as a local QDateTime, and stored as whole milliseconds rounded towards minus infinity, so one
// microsecond before the epoch is stored as -1.
class CaseTime {
 public:
  CaseTime() = default;  // the epoch
  // To the millisecond; an invalid QDateTime is the epoch.
  CaseTime(const QDateTime& time)  // NOLINT(google-explicit-constructor): a QDateTime reads as a case time
      : micros_(time.isValid() ? time.toMSecsSinceEpoch() * 1000 : 0) {}

  static CaseTime fromMicros(qint64 micros) { return CaseTime(micros, 0); }
  static CaseTime fromMsecs(qint64 msecs) { return CaseTime(msecs * 1000, 0); }

  qint64 micros() const { return micros_; }
  qint64 msecs() const;
  // The local date-time, to the millisecond.
  QDateTime toLocal() const;

  auto operator<=>(const CaseTime&) const = default;

 private:
  CaseTime(qint64 micros, int) : micros_(micros) {}
  qint64 micros_ = 0;
};

struct CaseInfo {
  QString id;                  // "case_" and the microseconds since the epoch at creation
  QString name;                // the name the sidebar shows
  QString workspaceDir{};      // the case's working folder
  QStringList tags{};          // the user's labels
  CaseTime createdAt{};        // never changes
  CaseTime updatedAt{};        // creation, an edit, a conversation added or removed
  QStringList sessionIds{};    // engine session ids of the case's conversations, in the order they were added

  bool operator==(const CaseInfo&) const = default;

  // Compact JSON text of the object {"id", "name", "workspaceDir", "tags", "createdAt", "updatedAt",
  // "sessionIds"}, keys in this order, the times as milliseconds since the epoch.
  QByteArray toJson() const;
  // The older stored form: the three texts as they are (missing or null: ""), the two lists trimmed without
  // blank entries (anything but an array: none), "createdAt" an integer count of milliseconds or else `now`,
  // "updatedAt" an integer or else the creation time.
  static CaseInfo fromJson(const QJsonObject& object, const QDateTime& now);
  // A JSON array of such objects; other elements and cases without id are skipped. Blank text, anything but an
  // array, invalid JSON or a time out of range give no cases at all.
  static QList<CaseInfo> decodeList(const QString& text, const QDateTime& now);
};

}  // namespace dorvane
