#pragma once

// The lines of one log event: "[yyyy-MM-dd HH:mm:ss] [LEVEL] message", then "[Error] …" with the error's text
// (and "[FormatException] offset=…" / "[FormatException source]" when a format error lies inside it), then
// "[StackTrace]" with the trace.
#include <exception>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "common/error_text.h"

namespace dorvane {

enum class LogLevel { trace, debug, info, warning, error, fatal };

struct LogEvent {
  LogLevel level = LogLevel::info;
  QString message;
  std::exception_ptr error;  // may be null
  QString stackTrace;        // may be empty
};

QString logLevelName(LogLevel level);
// `time` is printed in local time.
QStringList formatLogEvent(const LogEvent& event, const QDateTime& time);

}  // namespace dorvane
