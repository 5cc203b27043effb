#pragma once

// The file side of the application log: client.log in its folder, appended to in UTF-8, rotated as soon as it
// grows past 2 MiB (checked when it opens and after each write), keeping the five newest rotated files. The
// folder is the user's alone (0700) and so is each file (0600); opening narrows a wider one. Its errors are
// printed through `console` and never reach the caller.
#include <functional>
#include <memory>

#include <QFile>
#include <QString>
#include <QStringList>

#include "common/clock.h"

namespace dorvane {

class ClientLogFile {
 public:
  static constexpr qint64 kRotateAboveBytes = 2 * 1024 * 1024;
  static constexpr int kRotatedFilesKept = 5;

  ClientLogFile(QString directory, Clock& clock, std::function<void(const QString&)> console);

  QString filePath() const;
  // Writes each line followed by a line break, at once.
  void write(const QStringList& lines);
  // Closes the file (the next write opens it again).
  void close();

 private:
  bool ensureOpen();
  // Rotates client.log when it is larger than kRotateAboveBytes.
  void rotateIfLarge();
  // A name for the next rotated file that no file of the folder has.
  QString rotatedName() const;
  void pruneRotatedFiles();
  void report(const QString& problem);

  QString directory_;
  Clock& clock_;
  std::function<void(const QString&)> console_;
  std::unique_ptr<QFile> file_;
  // The files found in the folder at the first opening were made the user's alone.
  bool filesNarrowed_ = false;
};

}  // namespace dorvane
