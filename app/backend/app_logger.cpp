/*
 * Turns log events into text lines for the console and, from warning upwards, for the log file.
 * The level functions only build an event and pass it to log(), which formats it once and hands
 * the same lines to both outputs. All settings live in one shared Logger, and its mutex is taken
 * before they are read or replaced.
 */
#include "backend/app_logger.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <QFileInfo>

#include "backend/client_log_file.h"
#include "backend/local_paths.h"
#include "common/clock.h"

namespace dorvane {
namespace {

void printToStandardOutput(const QString& line) {
  // The line break joins the same write as the text, and the flush makes the line visible at once
  // even when the output is a buffered pipe.
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// Touch the fields only with the mutex held; apply() and ensureConfigured() rely on their caller
// for that.
struct Logger {
  std::mutex mutex;
  bool configured = false;
  bool writeFile = true;
  Clock* clock = nullptr;
  std::function<void(const QString&)> console;
  std::unique_ptr<ClientLogFile> file;

  void apply(AppLogger::Options options) {
    // Only the pointer is kept, so a clock passed in must stay alive until the logger is
    // configured with another one.
    clock = options.clock ? options.clock : &systemClock();
    console = options.console ? std::move(options.console) : printToStandardOutput;
    const QString directory = options.logDirectory.isEmpty() ? clientLogDirectory() : options.logDirectory;
    file = std::make_unique<ClientLogFile>(directory, *clock, console);
    writeFile = options.writeFile;
    configured = true;
  }
  void ensureConfigured() {
    if (!configured) apply({});
  }
};

Logger& logger() {
  // Never destroyed: objects destroyed at exit may still log.
  static Logger* instance = new Logger;
  return *instance;
}

}  // namespace

void AppLogger::configure(Options options) {
  Logger& state = logger();
  std::lock_guard lock(state.mutex);
  state.apply(std::move(options));
}

// The mutex is held while the console function runs and is not recursive, so that function must
// not log through AppLogger itself.
void AppLogger::log(LogEvent event) {
  Logger& state = logger();
  std::lock_guard lock(state.mutex);
  state.ensureConfigured();
  try {
    const QStringList lines = formatLogEvent(event, state.clock->now());
    for (const QString& line : lines) state.console(line);
    if (event.level >= LogLevel::warning && state.writeFile) state.file->write(lines);
  } catch (...) {
    // The log never fails its caller.
  }
}

void AppLogger::trace(const QString& message) { log({LogLevel::trace, message, nullptr, {}}); }
void AppLogger::debug(const QString& message) { log({LogLevel::debug, message, nullptr, {}}); }
void AppLogger::info(const QString& message) { log({LogLevel::info, message, nullptr, {}}); }

void AppLogger::warning(const QString& message, std::exception_ptr error, const QString& stackTrace) {
  log({LogLevel::warning, message, std::move(error), stackTrace});
}
void AppLogger::error(const QString& message, std::exception_ptr error, const QString& stackTrace) {
  log({LogLevel::error, message, std::move(error), stackTrace});
}
void AppLogger::fatal(const QString& message, std::exception_ptr error, const QString& stackTrace) {
  log({LogLevel::fatal, message, std::move(error), stackTrace});
}

QString AppLogger::clientLogFilePath() {
  Logger& state = logger();
  std::lock_guard lock(state.mutex);
  state.ensureConfigured();
  return state.file->filePath();
}

QCoro::Task<std::optional<QString>> AppLogger::getUploadableClientLogFile() {
  // The lock is released once the path is returned; the file is looked at without it.
  const QFileInfo file(clientLogFilePath());
  if (file.exists() && file.size() > 0) co_return file.absoluteFilePath();
  co_return std::nullopt;
}

}  // namespace dorvane
