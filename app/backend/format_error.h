#pragma once

#include <optional>
#include <stdexcept>

#include <QString>

namespace dorvane {

// Stored or received data that does not parse: a damaged preferences file, an answer that is not JSON, a
// ciphertext that does not decode. The log prints its offset and source (AppLogger).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString& message, std::optional<qint64> offset = std::nullopt,
                       std::optional<QString> source = std::nullopt)
      : std::runtime_error(("FormatException: " + message).toStdString()),
        message_(message),
        offset_(offset),
        source_(std::move(source)) {}

  const QString& message() const { return message_; }
  // The byte offset of the fault in the source, when known.
  std::optional<qint64> offset() const { return offset_; }
  // The text that did not parse, when kept.
  const std::optional<QString>& source() const { return source_; }

 private:
  QString message_;
  std::optional<qint64> offset_;
  std::optional<QString> source_;
};

}  // namespace dorvane
