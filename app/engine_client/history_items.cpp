/*
 * Turns display blocks into the immutable parts of a user item. A block's type picks the text
 * route; every other block goes through BorvikHistoryAttachment::fromMap, whose kind then picks
 * the image or file part.
 */
#include "engine_client/history_items.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

BorvikHistoryUserPartPtr BorvikHistoryUserPart::fromMap(const QVariantMap& block) {
  const QString type = _stringValue(block.value(QStringLiteral("type")));
  if (type == u"text" || type == u"input_text") {
    QString text = _stringValue(block.value(QStringLiteral("text")));
    // Trimming serves the test only; the part keeps its surrounding spaces. A blank text block
    // ends here and is not tried as an attachment.
    if (text.trimmed().isEmpty()) return nullptr;
    return std::make_shared<const BorvikHistoryTextPart>(std::move(text));
  }
  std::optional<BorvikHistoryAttachment> attachment = BorvikHistoryAttachment::fromMap(block);
  // No path was found, so there is nothing to show; fromContentBlocks drops such blocks.
  if (!attachment) return nullptr;
  if (attachment->kind == BorvikHistoryAttachmentKind::image) {
    return std::make_shared<const BorvikHistoryImagePart>(std::move(*attachment));
  }
  return std::make_shared<const BorvikHistoryFilePart>(std::move(*attachment));
}

QList<BorvikHistoryUserPartPtr> BorvikHistoryUserPart::fromContentBlocks(const QList<QVariantMap>& blocks) {
  QList<BorvikHistoryUserPartPtr> parts;
  for (const QVariantMap& block : blocks) {
    if (BorvikHistoryUserPartPtr part = fromMap(block)) parts.append(std::move(part));
  }
  return parts;
}

nlohmann::ordered_json BorvikHistoryTextPart::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = "text";
  out["text"] = text.toStdString();
  return out;
}

}  // namespace dorvane
