#pragma once

// ISO 8601 date and time texts as the engine and older transcripts write them: "2023-11-14T22:13:20.123Z",
// with or without seconds and fraction, "T" or a blank between date and time, and "Z", "+hh:mm", "+hhmm" or
// "+hh" (either sign) as the zone. A text with a zone gives a UTC time; one without gives a local time.

#include <optional>

#include <QDateTime>
#include <QString>

namespace dorvane {

// None when the text is not such a date and time, or names a day or time that does not exist.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

}  // namespace dorvane
