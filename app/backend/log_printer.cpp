/*
 * Turns a log event into printable lines, from the headline to the stack trace. An error adds its
 * text, and the chain of HTTP failures around it is followed to a format error, whose offset and
 * source are printed too when it has them.
 */
#include "backend/log_printer.h"

#include "backend/format_error.h"
#include "backend/http_call_error.h"

namespace dorvane {
namespace {

// The format error inside an error: the error itself, or what an HTTP failure wraps; nothing else is followed.
const FormatError* findFormatError(const std::exception_ptr& error, std::exception_ptr& holder) {
  std::exception_ptr current = error;
  // The limit of 16 steps ends the walk even if the wrapped errors form a ring.
  for (int step = 0; current && step < 16; ++step) {
    try {
      // An exception_ptr gives no access to its object, so it is rethrown and the handlers sort it
      // by type.
      std::rethrow_exception(current);
    } catch (const FormatError& e) {
      holder = current;
      return &e;
    } catch (const HttpCallError& e) {
      // An error wrapping itself has nothing further inside.
      if (e.inner() == current) return nullptr;
      current = e.inner();
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

QString logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return QStringLiteral("TRACE");
    case LogLevel::debug:
      return QStringLiteral("DEBUG");
    case LogLevel::info:
      return QStringLiteral("INFO");
    case LogLevel::warning:
      return QStringLiteral("WARNING");
    case LogLevel::error:
      return QStringLiteral("ERROR");
    case LogLevel::fatal:
      return QStringLiteral("FATAL");
  }
  return QString();
}

QStringList formatLogEvent(const LogEvent& event, const QDateTime& time) {
  QStringList lines;
  // The three-argument arg() fills the places in one pass, so a "%1" inside the message stays as
  // it is.
  lines << QStringLiteral("[%1] [%2] %3")
               .arg(time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), logLevelName(event.level),
                    event.message);
  if (event.error) {
    lines << QStringLiteral("[Error] ") + errorText(event.error);
    // The exception object lives as long as `holder`, which outlives every use of `format`.
    std::exception_ptr holder;
    // A failure while gathering these details is swallowed; the lines collected so far are still
    // returned.
    try {
      if (const FormatError* format = findFormatError(event.error, holder)) {
        lines << QStringLiteral("[FormatException] offset=") +
                     (format->offset() ? QString::number(*format->offset()) : QStringLiteral("unknown"));
        if (format->source()) lines << QStringLiteral("[FormatException source]\n") + *format->source();
      }
    } catch (...) {
    }
  }
  if (!event.stackTrace.isEmpty()) lines << QStringLiteral("[StackTrace]\n") + event.stackTrace;
  return lines;
}

}  // namespace dorvane
