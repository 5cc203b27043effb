#pragma once

// The file work of installing a runtime archive: its digest, the check of its entries, the in-process unpack,
// flattening a folder named after the version, and finding the executable in an install root. Each call
// blocks; the bootstrap runs them off the GUI thread.
#include <optional>
#include <stdexcept>

#include <QString>
#include <QStringList>

namespace dorvane {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Backslashes become "/", then the name is trimmed; none when it is then empty, starts with "/" or "../", or
// holds ".." anywhere (so "a..b" is refused too).
std::optional<QString> normalizeArchiveEntryName(const QString& name);

// Lower-case hexadecimal SHA-256 of the file. ArchiveError when it cannot be read.
QString sha256OfFile(const QString& path);

// Refuses (ArchiveError) an archive that is empty or cannot be read ("Failed to extract archive: …"), an entry
// whose name the rule above refuses ("Archive contains invalid path: <name as stored>"), and a symbolic-link
// entry ("Archive contains a link entry: <name>"). Run before any unpack, whichever program unpacks.
void checkArchiveEntries(const QString& archivePath);

// Unpacks every entry into `destination` in archive order (folders made, files replaced) with common/zip_extract;
// the same refusals as checkArchiveEntries, entries written before a refused one stay. Files get 0755 when their
// entry has an execute bit, else 0644; times are not restored.
void extractZipInProcess(const QString& archivePath, const QString& destination);

// When <installRoot>/<version> exists and is not empty, moves each of its entries up into the install root
// unless something of that name is already there; links stay where they are. The folder goes when it is empty.
void flattenVersionNestedDirectory(const QString& installRoot, const QString& version);

// The first candidate that exists as a file under the install root; else, searching the tree depth-first
// (links neither followed nor matched), the first regular file named like a candidate; none otherwise.
std::optional<QString> findExecutablePath(const QString& installRoot, const QStringList& candidates);

}  // namespace dorvane
