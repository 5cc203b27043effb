/*
 * Finds the program, starts it with a closed standard input and suspends the coroutine until the
 * process ends or fails to start. Both ways out settle one completion, and the code after the wait
 * tells them apart by the process error. Output is read only after the end, so the caller gets it
 * whole.
 */
#include "shell/runtime/child_process.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "common/completion.h"

namespace dorvane {
namespace {

// A slash anywhere makes the name a path, which is used unchanged without a search or an existence
// check.
QString locate(const QString& program, const QProcessEnvironment& environment) {
  if (program.contains(QLatin1Char('/'))) return program;
  const QStringList path = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return QStandardPaths::findExecutable(program, path);
}

}  // namespace

bool ChildProcessResult::permissionDenied() const {
  return !started && startError.toLower().contains(QLatin1String("permission denied"));
}

QCoro::Task<ChildProcessResult> runChildProcess(QString program, QStringList arguments,
                                                QProcessEnvironment environment) {
  ChildProcessResult result;
  const QString located = locate(program, environment);
  if (located.isEmpty()) {
    result.startError = QStringLiteral("%1: No such file or directory").arg(program);
    co_return result;
  }
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(environment);
  process->setInputChannelMode(QProcess::ManagedInputChannel);
  Completion<void> ended;
  // Settling is put off so that the coroutine does not resume, and destroy the process, inside the
  // process's own signal.
  QObject::connect(process.get(), &QProcess::finished, process.get(),
                   [ended] { settleLater([ended]() mutable { ended.resolve(); }); });
  QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError error) {
    // A process that failed to start never emits finished, so without this the wait would not end.
    // Other errors are left to finished, as after a crash.
    if (error == QProcess::FailedToStart) settleLater([ended]() mutable { ended.resolve(); });
  });
  process->start(located, arguments);
  process->closeWriteChannel();  // non-interactive: standard input is at its end
  co_await ended;

  if (process->error() == QProcess::FailedToStart) {
    result.startError = process->errorString();
    co_return result;
  }
  result.started = true;
  // A program ended by a signal keeps started true and gets -1.
  result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
  result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
  co_return result;
}

}  // namespace dorvane
