#pragma once

// The application log: every level on the console (standard output), warnings and worse also in client.log in
// the base directory's client_logs folder (ClientLogFile). Static functions over one process-wide logger, safe
// to call from any thread; nothing here ever fails towards the caller.
//
// Never pass a credential (login token, model-access token, keys) in a message or an error.
#include <exception>
#include <functional>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/log_printer.h"

namespace dorvane {

class Clock;

class AppLogger {
 public:
  struct Options {
    QString logDirectory{};  // empty: clientLogDirectory() of the base directory
    Clock* clock = nullptr;  // null: the system clock; times the lines, names rotated files, paces rotation checks
    // Receives each printed line; null: standard output.
    std::function<void(const QString& line)> console{};
    // False: no client.log at all (tests that do not look at it).
    bool writeFile = true;
  };

  // Replaces the logger's settings (the file is reopened at the next warning). The first log call uses the
  // defaults when nobody configured the logger before.
  static void configure(Options options);

  static void trace(const QString& message);
  static void debug(const QString& message);
  static void info(const QString& message);
  static void warning(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {});
  static void error(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {});
  static void fatal(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {});
  static void log(LogEvent event);

  static QString clientLogFilePath();
  // client.log when it exists and is not empty (the feedback dialog uploads it); none otherwise.
  static QCoro::Task<std::optional<QString>> getUploadableClientLogFile();
};

}  // namespace dorvane
