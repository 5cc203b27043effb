#pragma once

// Reading zip archives and unpacking chosen entries into a folder. The caller decides, entry by entry, where each
// stored name lands below the folder (or skips it); the extractor then makes sure that every target stays inside
// the folder (links already on disk resolved), never creates a link, keeps the execute bits (0755, else 0644) and
// refuses archives beyond the size limits. Every call blocks: callers run it off the GUI thread. Failures throw
// std::runtime_error with a reason.
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace dorvane {

inline constexpr qint64 kZipMaxEntries = 10000;
inline constexpr qint64 kZipMaxUncompressedBytes = 512LL * 1024 * 1024;

// What an archive may hold at most; checked when it is opened (declared sizes) and again while unpacking (bytes
// actually written).
struct ZipLimits {
  qint64 maxEntries = kZipMaxEntries;
  qint64 maxUncompressedBytes = kZipMaxUncompressedBytes;
};

// One entry as the archive stores it.
struct ZipEntryInfo {
  qint64 index = 0;    // position in the archive
  QString storedName;  // the name as stored (UTF-8, or guessed from the legacy code page)
  bool isFolder = false;  // a folder entry: its name ends in "/" or its Unix mode says folder
  bool isLink = false;    // its Unix mode says symbolic link
  qint64 size = 0;        // declared uncompressed size in bytes
  quint32 mode = 0;       // the Unix mode bits stored with the entry; 0 when it has none
};

// Where the caller wants an entry: a "/"-separated path relative to the folder, made a folder when `asFolder`
// (whatever the entry is), else written as a file with the entry's content.
struct ZipExtractTarget {
  QString relativePath;
  bool asFolder = false;
};

// Maps an entry to its target, or nothing to skip it. May throw to stop the unpack with its own reason.
using ZipEntryPolicy = std::function<std::optional<ZipExtractTarget>(const ZipEntryInfo&)>;

// A stored name made a clean relative path: "\" becomes "/", blanks around it and leading "/" go, "." segments,
// repeated and trailing slashes are dropped and ".." segments that follow a name cancel it ("a/../../x" gives
// "../x"). Empty when nothing is left. Callers apply their own refusals to the result.
QString cleanZipEntryPath(const QString& storedName);

class ZipArchive {
 public:
  // Opens an archive held in memory or stored in a file; throws when it cannot be read or exceeds the limits.
  static ZipArchive fromBytes(QByteArray bytes, ZipLimits limits = {});
  static ZipArchive fromFile(const QString& path, ZipLimits limits = {});

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Every entry in archive order.
  const QList<ZipEntryInfo>& entries() const;

  // The uncompressed content of one entry; throws when it cannot be read or is larger than `maxBytes`.
  QByteArray readEntry(qint64 index, qint64 maxBytes = kZipMaxUncompressedBytes) const;

  // Unpacks the entries in archive order into `folder` (which must exist) as `policy` maps them: folders are made
  // with their parents, files created or truncated with 0755 when the entry has an execute bit and 0644
  // otherwise. A target outside the folder (also through a link on disk), a link entry mapped to a file, or more
  // bytes than the limits allow stop it; what was written before stays.
  void extractTo(const QString& folder, const ZipEntryPolicy& policy) const;

 private:
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvane
