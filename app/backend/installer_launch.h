#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class AppLog;

// Hands a downloaded installer to the desktop with `xdg-open <path>` and waits for the command to end. True
// when it ran and exited with 0; a command that cannot be started or that fails is logged and answers false.
QCoro::Task<bool> launchInstallerFile(AppLog& log, QString path);

}  // namespace dorvane
