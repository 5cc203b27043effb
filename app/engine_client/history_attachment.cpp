/*
 * Builds attachments from loosely shaped maps and writes them back in two JSON forms. fromMap
 * tries several spellings of each field, decides between image and file, and hands over to the
 * matching factory; both factories end in make, which fills in a missing name. toContentBlockJson
 * writes the block form that the history normaliser later searches for paths and names, so its
 * keys and fromMap's key lists have to stay in step.
 */
#include "engine_client/history_attachment.h"

#include "engine_client/content_block.h"
#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

// Absent and empty count alike, so neither form writes an empty media type.
bool hasValue(const std::optional<QString>& text) { return text && !text->isEmpty(); }

QString kindWord(BorvikHistoryAttachmentKind kind) {
  return kind == BorvikHistoryAttachmentKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

BorvikHistoryAttachment make(BorvikHistoryAttachmentKind kind, const QString& path,
                             BorvikHistoryAttachment::Details details) {
  BorvikHistoryAttachment attachment;
  attachment.id = std::move(details.id);
  attachment.path = path;
  attachment.kind = kind;
  attachment.mimeType = std::move(details.mimeType);
  // Only an absent name falls back to the last part of the path; a name given as empty text stays
  // empty.
  attachment.name = details.name ? std::move(*details.name) : BorvikContentBlock::_basename(path);
  attachment.sizeBytes = details.sizeBytes;
  return attachment;
}

}  // namespace

QString toString(BorvikHistoryAttachmentKind kind) {
  return QStringLiteral("BorvikHistoryAttachmentKind.") + kindWord(kind);
}

BorvikHistoryAttachment BorvikHistoryAttachment::image(const QString& path, Details details) {
  // Guesses only when no type was given; a type given as empty text is kept.
  if (!details.mimeType) details.mimeType = BorvikContentBlock::guessMimeType(path);
  return make(BorvikHistoryAttachmentKind::image, path, std::move(details));
}

BorvikHistoryAttachment BorvikHistoryAttachment::file(const QString& path, Details details) {
  return make(BorvikHistoryAttachmentKind::file, path, std::move(details));
}

// Works out a hint of the kind first, because the hint decides which path key is tried first, and
// settles the kind only once the path is known. The order inside each key list is the order of
// preference.
std::optional<BorvikHistoryAttachment> BorvikHistoryAttachment::fromMap(const QVariantMap& block) {
  static const QStringList kKindKeys = {QStringLiteral("type"), QStringLiteral("kind")};
  static const QStringList kMimeKeys = {QStringLiteral("mimeType"), QStringLiteral("mime_type"),
                                        QStringLiteral("mime")};
  static const QStringList kImagePathKeys = {QStringLiteral("blob_path"), QStringLiteral("blobPath"),
                                             QStringLiteral("path"), QStringLiteral("filePath"),
                                             QStringLiteral("file_path")};
  static const QStringList kFilePathKeys = {QStringLiteral("file_path"), QStringLiteral("filePath"),
                                            QStringLiteral("path"), QStringLiteral("blobPath"),
                                            QStringLiteral("blob_path")};
  static const QStringList kNameKeys = {QStringLiteral("name"),          QStringLiteral("fileName"),
                                        QStringLiteral("file_name"),     QStringLiteral("original_filename"),
                                        QStringLiteral("originalFilename"), QStringLiteral("filename")};
  static const QStringList kSizeKeys = {QStringLiteral("sizeBytes"), QStringLiteral("size_bytes"),
                                        QStringLiteral("size")};
  static const QStringList kIdKeys = {QStringLiteral("id"), QStringLiteral("attachmentId"),
                                      QStringLiteral("attachment_id")};

  const QString kind = _firstString(block, kKindKeys);
  const std::optional<QString> mimeType = _firstNullableString(block, kMimeKeys);
  const bool imageByType = kind == u"image" || kind == u"image_blob_ref";
  const bool fileByType = kind == u"file" || kind == u"input_file" || kind == u"file_ref" || kind == u"file_blob_ref";
  const bool imageByMime = mimeType && mimeType->startsWith(u"image/");
  // A media type starting with "image/" is enough for an image, even against a type that says
  // file: "input_file" with "image/png" becomes an image.
  const bool imageHint = imageByType || imageByMime;

  // A block may carry both a blob path and a file path. An image hint prefers the blob's, anything
  // else the file's.
  const QString path = _firstString(block, imageHint ? kImagePathKeys : kFilePathKeys);
  if (path.isEmpty()) return std::nullopt;

  Details details;
  details.id = _firstString(block, kIdKeys);
  details.mimeType = mimeType;
  details.name = _firstNullableString(block, kNameKeys);
  details.sizeBytes = _firstInt(block, kSizeKeys);
  // Without an image hint the path's ending decides, but only if the type did not say file:
  // "shot.png" under "file_ref" stays a file, while without any type isImagePath is asked.
  if (imageHint || (!fileByType && BorvikContentBlock::isImagePath(path))) return image(path, std::move(details));
  return file(path, std::move(details));
}

nlohmann::ordered_json BorvikHistoryAttachment::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = kindWord(kind).toStdString();
  out["path"] = path.toStdString();
  out["kind"] = kindWord(kind).toStdString();
  if (!id.isEmpty()) out["id"] = id.toStdString();
  if (hasValue(mimeType)) out["mimeType"] = mimeType->toStdString();
  if (!name.isEmpty()) out["name"] = name.toStdString();
  if (sizeBytes) out["sizeBytes"] = *sizeBytes;
  return out;
}

// The path goes out twice, as "path" and under the key of its block type, and an image's media
// type and name are doubled likewise, so readers that know only one spelling find them. "kind"
// keeps the plain word, as "type" holds the engine's block name here.
nlohmann::ordered_json BorvikHistoryAttachment::toContentBlockJson() const {
  const bool isImage = kind == BorvikHistoryAttachmentKind::image;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = isImage ? "image_blob_ref" : "input_file";
  out["path"] = path.toStdString();
  out["kind"] = kindWord(kind).toStdString();
  if (!id.isEmpty()) out["id"] = id.toStdString();
  if (!name.isEmpty()) out["name"] = name.toStdString();
  if (sizeBytes) out["sizeBytes"] = *sizeBytes;
  if (isImage) {
    out["blob_path"] = path.toStdString();
    if (hasValue(mimeType)) {
      out["mime"] = mimeType->toStdString();
      out["mimeType"] = mimeType->toStdString();
    }
    if (!name.isEmpty()) out["original_filename"] = name.toStdString();
  } else {
    out["file_path"] = path.toStdString();
    if (hasValue(mimeType)) out["mimeType"] = mimeType->toStdString();
  }
  return out;
}

// The map sorts its keys, so the member order of the JSON form is lost here.
QVariantMap BorvikHistoryAttachment::toContentBlockMap() const { return jsonToVariant(toContentBlockJson()).toMap(); }

}  // namespace dorvane
