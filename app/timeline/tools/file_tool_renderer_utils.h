#pragma once

// The tolerant readers of tool inputs and outputs that the file, web and search views share. Every operation
// accepts any value and never fails: a text holding JSON is decoded, keys are looked up in lower case under
// several names and inside the usual argument containers, and a value of an unexpected kind counts as absent.
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "conversation/chat_entry.h"

namespace dorvane {

struct FileToolDiffCounts {
  qint64 added = 0;
  qint64 removed = 0;
  bool operator==(const FileToolDiffCounts&) const = default;
};

class FileToolRendererUtils {
 public:
  static QVariant decodeIfJson(const QVariant& value);
  // The first non-blank text under `keys`, trimmed; then the same inside "arguments", "args", "input", "data".
  static QString stringField(const QVariant& value, const QStringList& keys);
  // The same text as given, not trimmed: trimming a Write's megabytes copies them (trim a view of it instead).
  static QString untrimmedStringField(const QVariant& value, const QStringList& keys);
  // Like stringField for whole numbers (other numbers truncated, texts parsed).
  static std::optional<qint64> intField(const QVariant& value, const QStringList& keys);
  static QString pathFor(const ToolCallItem& call);
  static QString pathFromText(const QString& text);
  // "L<first>-<last>", or "L<first>-末尾" without a line count.
  static QString lineRangeFor(const ToolCallItem& call);
  static std::optional<FileToolDiffCounts> diffCountsFor(const ToolCallItem& call);
  static std::optional<FileToolDiffCounts> diffCountsFrom(const QVariant& value);
  static int countLines(QStringView text);
  // The lines of a text without its trailing run of line breaks, split at "\r\n", "\r" or "\n".
  static QStringList linesOf(const QString& text);
  static QString writeContentFor(const ToolCallItem& call);
  // Whether writeContentFor gives a non-blank text, found without copying it.
  static bool hasWriteContent(const ToolCallItem& call);
  static QString contentField(const QVariant& value);
};

}  // namespace dorvane
