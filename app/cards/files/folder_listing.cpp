#include "cards/files/folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QFile>

namespace dorvane {

namespace {

namespace fs = std::filesystem;

// What one pass over a folder found, before the callers' own rules.
FolderListing readFolderEntries(const QString& folder) {
  FolderListing listing;
  const fs::path path(QFile::encodeName(folder).toStdString());
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return listing;  // missing (or not a folder): nothing to show
  fs::directory_iterator it(path, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
    std::error_code type_ec;
    // Follows links; one that leads nowhere reads as "not found" and counts as a file.
    const bool isDirectory = it->is_directory(type_ec);
    listing.entries.push_back(FolderEntry{name, joinFolderPath(folder, name), isDirectory});
  }
  if (ec) {
    listing.entries.clear();
    listing.error = QString::fromStdString(ec.message()) + QStringLiteral(": ") + folder;
  }
  return listing;
}

// By lower-cased names compared in UTF-16 code units, folders first when asked; each name is lowered once.
void sortFolderEntries(std::vector<FolderEntry>& entries, bool foldersFirst) {
  struct Keyed {
    QString key;
    FolderEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (FolderEntry& entry : entries) keyed.push_back(Keyed{entry.name.toLower(), std::move(entry)});
  std::stable_sort(keyed.begin(), keyed.end(), [foldersFirst](const Keyed& a, const Keyed& b) {
    if (foldersFirst && a.entry.isDirectory != b.entry.isDirectory) return a.entry.isDirectory;
    return a.key < b.key;
  });
  for (size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

}  // namespace

QString joinFolderPath(const QString& folder, const QString& name) {
  if (folder.isEmpty() || folder.endsWith(u'/')) return folder + name;
  return folder + u'/' + name;
}

bool isIgnoredTreeName(const QString& name) {
  return name == u".memory" || name == u".pellan" || name == u".temp";
}

FolderListing listTreeFolder(const QString& folder) {
  FolderListing listing = readFolderEntries(folder);
  std::erase_if(listing.entries, [](const FolderEntry& entry) { return isIgnoredTreeName(entry.name); });
  sortFolderEntries(listing.entries, /*foldersFirst=*/true);
  return listing;
}

FolderListing listOutputFiles(const QString& folder) {
  FolderListing listing = readFolderEntries(folder);
  std::erase_if(listing.entries, [](const FolderEntry& entry) {
    if (entry.isDirectory || entry.name.startsWith(QStringLiteral("~$"))) return true;
    std::error_code ec;
    // A link that leads nowhere is no document.
    return !fs::exists(fs::path(QFile::encodeName(entry.path).toStdString()), ec);
  });
  sortFolderEntries(listing.entries, /*foldersFirst=*/false);
  return listing;
}

}  // namespace dorvane
