#pragma once

// Zip archives made by a test, entry by entry: files with their Unix mode, folders, and symbolic links.
//
//   ZipWriter zip;
//   zip.file("python3", "#!/bin/sh\necho Python 3.13.12\n", 0755);
//   QByteArray bytes = zip.bytes();
#include <QByteArray>
#include <QList>
#include <QString>

namespace dorvane::testing {

class ZipWriter {
 public:
  ZipWriter& file(const QString& name, const QByteArray& content, int mode = 0644);
  ZipWriter& folder(const QString& name);
  // A link entry pointing at `target` (the entry's content is the target, as zip tools store links).
  ZipWriter& link(const QString& name, const QString& target);

  // The archive; entries in the order they were added.
  QByteArray bytes() const;
  // Writes it to `path`; false on failure.
  bool save(const QString& path) const;

 private:
  struct Entry {
    QString name;
    QByteArray content;
    unsigned mode = 0;
    bool folder = false;
  };
  QList<Entry> entries_;
};

// The archive with the uncompressed size its central directory declares for every entry set to `size` (the data
// stays as it is): an archive that claims more, or less, than it holds.
QByteArray withDeclaredSize(QByteArray zip, quint32 size);

// The lower-case hexadecimal SHA-256 of `bytes`.
QString sha256Hex(const QByteArray& bytes);

}  // namespace dorvane::testing
