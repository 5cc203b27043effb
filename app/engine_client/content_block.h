#pragma once

// One block of a user message sent to the engine, and the file-type guessing that both the message and the
// history normaliser use. The guessing works on the whole path text, not only its last component.

#include <optional>

#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

struct BorvikContentBlock {
  QString type;  // "text", "image_blob_ref" or "input_file"
  std::optional<QString> text;
  std::optional<QString> blobPath;
  std::optional<QString> filePath;
  std::optional<QString> mime;
  std::optional<QString> originalFilename;

  static BorvikContentBlock textBlock(QString text);
  static BorvikContentBlock imageBlock(QString blobPath, std::optional<QString> mime,
                                       std::optional<QString> originalFilename);
  // An image of a local file: its media type guessed from the path (image/png when unknown), its name the base
  // name of the path.
  static BorvikContentBlock imageFromPath(const QString& path);
  static BorvikContentBlock fileBlock(QString filePath);

  // "type" first; a text block adds "text"; an image "blob_path", then "mime" and "original_filename" only when
  // present and not empty; a file "file_path". Absent texts are written as the empty text.
  nlohmann::ordered_json toJson() const;
  // "BorvikContentBlock.text(...)", ".file(...)" or ".image(...)" (any other type).
  QString toString() const;
  bool operator==(const BorvikContentBlock&) const = default;

  // The text after the last "." of the path, lower-cased; none without a dot or when the dot ends the path.
  static std::optional<QString> _extension(const QString& path);
  static bool isImagePath(const QString& path);
  static std::optional<QString> guessMimeType(const QString& path);
  static QString _guessImageMimeType(const QString& path);
  // The text after the last slash or backslash; the whole path when it holds neither.
  static QString _basename(const QString& path);
};

}  // namespace dorvane
