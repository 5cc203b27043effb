#pragma once

// Copying a folder the user dropped into a new skill folder. The source is the user's, but what it holds is not
// checked by anyone: it may hold the skills folder itself (dropping the home folder), links, FIFOs, or more than any
// skill needs. Blocking: the installer runs it off the GUI thread.
#include <stdexcept>

#include <QString>

#include "common/zip_extract.h"

namespace dorvane {

// A folder install stops at what a package may unpack to: 10,000 items and 512 MiB.
struct SkillFolderCopyLimits {
  qint64 maxItems = kZipMaxEntries;
  qint64 maxBytes = kZipMaxUncompressedBytes;
};

// Whether `source` is `destination` or holds it (links resolved): copying it would copy the copy into itself.
bool folderContains(const QString& source, const QString& destination);

// Copies the tree below `source` into the existing folder `target`: folders and regular files only (links, FIFOs,
// devices and sockets stay behind; a file is never opened in a way that could block), execute bits kept. Throws
// std::runtime_error with the reason to show after "复制技能目录失败：" once the limits are passed; what was
// copied stays for the caller to remove.
void copySkillFolder(const QString& source, const QString& target, const SkillFolderCopyLimits& limits = {});

}  // namespace dorvane
