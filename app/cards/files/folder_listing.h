#pragma once

// Reading the direct entries of a folder for the file tree and for the output documents. Plain functions of the
// file system, safe to run on any thread; the callers log the failures with their own prefixes.
#include <optional>
#include <vector>

#include <QString>

namespace dorvane {

struct FolderEntry {
  QString name;  // the base name
  QString path;  // the listed folder joined with the name
  bool isDirectory = false;  // through symbolic links; a link that leads nowhere is a file

  bool operator==(const FolderEntry&) const = default;
};

struct FolderListing {
  std::vector<FolderEntry> entries;
  // Set when the folder exists but could not be read; the entries are empty then.
  std::optional<QString> error;
};

// The file tree's entries of `folder`: folders first, then files, each by their lower-cased names (UTF-16 code
// units); without the tool folders ".memory", ".pellan" and ".temp". A missing folder lists as empty.
FolderListing listTreeFolder(const QString& folder);

// The output documents of `folder`: its files (not folders, not dangling links), without the office lock files
// whose names begin with "~$", by their lower-cased names. A missing folder lists as empty.
FolderListing listOutputFiles(const QString& folder);

// The names the file tree never shows, at any depth.
bool isIgnoredTreeName(const QString& name);

// `folder` joined with `name`, with one separator between them.
QString joinFolderPath(const QString& folder, const QString& name);

}  // namespace dorvane
