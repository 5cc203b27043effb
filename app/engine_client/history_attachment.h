#pragma once

// A file or image that the user attached to a message, as the history shows it.

#include <optional>

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace dorvane {

enum class BorvikHistoryAttachmentKind { image, file };

// "BorvikHistoryAttachmentKind." followed by the name.
QString toString(BorvikHistoryAttachmentKind kind);

struct BorvikHistoryAttachment {
  // The optional values of the two factories.
  struct Details {
    QString id;
    std::optional<QString> mimeType;
    std::optional<QString> name;  // default: the base name of the path
    std::optional<qint64> sizeBytes;
  };

  QString id;    // empty when there is none
  QString path;  // never empty
  BorvikHistoryAttachmentKind kind = BorvikHistoryAttachmentKind::file;
  std::optional<QString> mimeType;
  QString name;
  std::optional<qint64> sizeBytes;

  // The media type defaults to the one guessed from the path (may stay absent).
  static BorvikHistoryAttachment image(const QString& path, Details details = {});
  static BorvikHistoryAttachment file(const QString& path, Details details = {});

  // An attachment from any block or part map that names one (an engine content block, a part's JSON form, ...);
  // none when it holds no path.
  static std::optional<BorvikHistoryAttachment> fromMap(const QVariantMap& block);

  // "type" ("image" or "file"), "path", "kind" (the same word), then "id", "mimeType", "name" when not empty
  // and "sizeBytes" when present.
  nlohmann::ordered_json toJson() const;
  // The attachment as an engine content block ("image_blob_ref" or "input_file") that also carries the fields
  // of toJson, so fromMap reads it back unchanged.
  nlohmann::ordered_json toContentBlockJson() const;
  // toContentBlockJson as a map, the form the normaliser works on.
  QVariantMap toContentBlockMap() const;

  bool operator==(const BorvikHistoryAttachment&) const = default;
};

}  // namespace dorvane
