#pragma once

// Replacing a file so that a reader (or the next start after a crash) sees either the old or the new content,
// never a half-written one.
#include <QByteArray>
#include <QString>

namespace dorvane {

// Writes `bytes` to a temporary file beside `path`, flushes it and renames it over `path`, creating the parent
// folder first. Blocking: call it off the GUI thread. Throws std::runtime_error naming the path and the reason
// (a folder in the way, no permission, a full disk); `path` is then left as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for a file of the user's data below `root` (common/private_files.h): the folders from `root` down to
// the file's are made the user's alone first, and the new file is 0600 whatever the old one was.
void writeOwnerOnlyFileAtomically(const QString& root, const QString& path, const QByteArray& bytes);

}  // namespace dorvane
