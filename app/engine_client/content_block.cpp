/*
 * Builds the blocks of a user message and writes them as JSON or as a short description. The
 * factory functions set the type together with the fields that belong to it, and toJson() and
 * toString() later choose by that type which fields to read. Image blocks made from a path get
 * their media type and file name from the path text alone; the file is not opened.
 */
#include "engine_client/content_block.h"

#include <algorithm>
#include <utility>

namespace dorvane {

namespace {

// The factories and the writers share these constants, so a block is recognised by the same text
// it was built with.
const QString kTextType = QStringLiteral("text");
const QString kImage = QStringLiteral("image_blob_ref");
const QString kFile = QStringLiteral("input_file");

// Keeps a mandatory key in the output, with an empty text, when its field was not set.
std::string utf8OrEmpty(const std::optional<QString>& text) { return text.value_or(QString()).toStdString(); }

bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

BorvikContentBlock BorvikContentBlock::textBlock(QString text) {
  BorvikContentBlock block;
  block.type = kTextType;
  block.text = std::move(text);
  return block;
}

BorvikContentBlock BorvikContentBlock::imageBlock(QString blobPath, std::optional<QString> mime,
                                                  std::optional<QString> originalFilename) {
  BorvikContentBlock block;
  block.type = kImage;
  block.blobPath = std::move(blobPath);
  block.mime = std::move(mime);
  block.originalFilename = std::move(originalFilename);
  return block;
}

BorvikContentBlock BorvikContentBlock::imageFromPath(const QString& path) {
  // For "C:\pics\Cat.JPG" the block keeps the whole path, gets image/jpeg and the name "Cat.JPG".
  return imageBlock(path, _guessImageMimeType(path), _basename(path));
}

BorvikContentBlock BorvikContentBlock::fileBlock(QString filePath) {
  BorvikContentBlock block;
  block.type = kFile;
  block.filePath = std::move(filePath);
  return block;
}

nlohmann::ordered_json BorvikContentBlock::toJson() const {
  // A block of some other type is written with "type" alone.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = type.toStdString();
  if (type == kTextType) {
    out["text"] = utf8OrEmpty(text);
  } else if (type == kImage) {
    out["blob_path"] = utf8OrEmpty(blobPath);
    if (hasText(mime)) out["mime"] = utf8OrEmpty(mime);
    if (hasText(originalFilename)) out["original_filename"] = utf8OrEmpty(originalFilename);
  } else if (type == kFile) {
    out["file_path"] = utf8OrEmpty(filePath);
  }
  return out;
}

QString BorvikContentBlock::toString() const {
  if (type == kTextType) return QStringLiteral("BorvikContentBlock.text(%1)").arg(text.value_or(QString()));
  if (type == kFile) return QStringLiteral("BorvikContentBlock.file(%1)").arg(filePath.value_or(QString()));
  return QStringLiteral("BorvikContentBlock.image(%1)").arg(blobPath.value_or(QString()));
}

std::optional<QString> BorvikContentBlock::_extension(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  // "a.tar.GZ" gives "gz", while "photo." and "photo" give nothing. A dot in a folder name counts
  // too: "/a.b/photo" gives "b/photo", which matches no known image type.
  if (dot < 0 || dot == path.size() - 1) return std::nullopt;
  return path.mid(dot + 1).toLower();
}

bool BorvikContentBlock::isImagePath(const QString& path) { return guessMimeType(path).has_value(); }

std::optional<QString> BorvikContentBlock::guessMimeType(const QString& path) {
  const std::optional<QString> extension = _extension(path);
  if (!extension) return std::nullopt;
  if (*extension == u"jpg" || *extension == u"jpeg") return QStringLiteral("image/jpeg");
  if (*extension == u"png") return QStringLiteral("image/png");
  if (*extension == u"gif") return QStringLiteral("image/gif");
  if (*extension == u"webp") return QStringLiteral("image/webp");
  if (*extension == u"bmp") return QStringLiteral("image/bmp");
  if (*extension == u"svg") return QStringLiteral("image/svg+xml");
  return std::nullopt;
}

QString BorvikContentBlock::_guessImageMimeType(const QString& path) {
  return guessMimeType(path).value_or(QStringLiteral("image/png"));
}

QString BorvikContentBlock::_basename(const QString& path) {
  // lastIndexOf gives -1 for a separator that is missing, so the larger index is the last
  // separator of either kind. In "C:\a/b.png" the indexes are 4 and 2, which leaves "b.png"; a
  // path ending in a slash gives an empty name.
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace dorvane
