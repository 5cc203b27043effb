/*
 * Gathers entries in memory and writes them as a zip archive through libzip, with Unix modes kept
 * so that links and executable files can be told apart. The adding methods only append to the list
 * and return the writer for chaining; nothing touches the disk until save(), which can be repeated
 * since it leaves the list alone. bytes() goes through save() and a temporary directory. Two free
 * functions work on the finished bytes.
 */
#include "testing/zip_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace dorvane::testing {

ZipWriter& ZipWriter::file(const QString& name, const QByteArray& content, int mode) {
  entries_.append({name, content, static_cast<unsigned>(S_IFREG | mode), false});
  return *this;
}

ZipWriter& ZipWriter::folder(const QString& name) {
  entries_.append({name, QByteArray(), static_cast<unsigned>(S_IFDIR | 0755), true});
  return *this;
}

ZipWriter& ZipWriter::link(const QString& name, const QString& target) {
  entries_.append({name, target.toUtf8(), static_cast<unsigned>(S_IFLNK | 0777), false});
  return *this;
}

bool ZipWriter::save(const QString& path) const {
  int error = 0;
  // ZIP_TRUNCATE drops what an existing file at this path held, so no old entries mix with the new
  // ones.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const Entry& entry : entries_) {
    const QByteArray name = entry.name.toUtf8();
    zip_int64_t index = -1;
    if (entry.folder) {
      index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the buffer at zip_close(); the entry list (and its bytes) outlives that.
      zip_source_t* source = zip_source_buffer(archive, entry.content.constData(), entry.content.size(), 0);
      // With ZIP_FL_OVERWRITE a repeated file name replaces the earlier entry instead of failing
      // the save. On success the archive owns the source; on failure it is still ours to free.
      index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    // Unix tools look for the mode in the upper 16 bits of the external attributes: a regular file
    // with 0755 is 0x81ED, stored as 0x81ED0000.
    if (index < 0 ||
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, entry.mode << 16) != 0) {
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

QByteArray ZipWriter::bytes() const {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("archive.zip"));
  if (!save(path)) return QByteArray();
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray withDeclaredSize(QByteArray zip, quint32 size) {
  const QByteArray signature("PK\x01\x02", 4);
  for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
    // The uncompressed size lies 24 bytes into a central directory header, four bytes with the
    // lowest first: 1000 (0x3E8) is written as E8 03 00 00.
    for (int byte = 0; byte < 4; ++byte) zip[at + 24 + byte] = static_cast<char>((size >> (8 * byte)) & 0xff);
  }
  return zip;
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace dorvane::testing
