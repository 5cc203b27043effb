#pragma once

// Ends the processes that may keep a plugin folder's files in use before it is deleted: every process of this
// user, other than this one, with an argument naming the folder (its path followed by "/" or the argument's end)
// gets SIGTERM. Read from /proc; no program is started.
#include <QByteArray>
#include <QString>

namespace dorvane {

// Blocking (call it off the GUI thread). Answers how many processes were signalled; failures are ignored.
int terminateProcessesUsingFolder(const QString& folderPath);

// Whether one argument names `folder` (an absolute, normalised path in the file-system encoding).
bool argumentNamesFolder(const QByteArray& argument, const QByteArray& folder);

}  // namespace dorvane
