#pragma once

// Runs a program to its end without blocking the event loop and hands back what it said. The program is looked
// up on the PATH of the environment it is given (the child gets that environment too), so a test decides which
// tools exist.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

struct ChildProcessResult {
  bool started = false;
  QString startError;  // why it did not start
  int exitCode = -1;   // -1 when it did not start or ended by a signal
  QString standardOutput;
  QString standardError;

  // Standard output followed by standard error, trimmed.
  QString output() const { return (standardOutput + standardError).trimmed(); }
  bool succeeded() const { return started && exitCode == 0; }
  // The start failed because the file may not be executed.
  bool permissionDenied() const;
};

// `program` is a path, or a name searched for on the environment's PATH.
QCoro::Task<ChildProcessResult> runChildProcess(QString program, QStringList arguments,
                                                QProcessEnvironment environment);

}  // namespace dorvane
