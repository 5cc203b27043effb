#pragma once

// The one-line title of a tool call's header: plain (the header's dark grey), a grey line, or segmented (an
// action followed by a path in link blue, line counts in green and red, secondary details in grey). Views
// compute it; the header draws its styled text on one line, cut with an ellipsis.
#include <QList>
#include <QString>
#include <QVariantMap>

namespace dorvane {

struct ToolTitleSegment {
  enum class Style { action, path, added, removed, secondary };
  QString text;
  Style style = Style::action;
  bool operator==(const ToolTitleSegment&) const = default;
};

struct ToolHeaderTitle {
  enum class Kind { plain, greyLine, segmented };
  Kind kind = Kind::plain;
  // The segments in order; a plain title and a grey line have exactly one.
  QList<ToolTitleSegment> segments;

  static ToolHeaderTitle plain(const QString& text);
  static ToolHeaderTitle greyLine(const QString& text);
  // The action alone; the caller appends further segments.
  static ToolHeaderTitle segmented(const QString& action);
  void append(const QString& text, ToolTitleSegment::Style style);
  // "+N" and "-M" as two segments: the group a change's counts form.
  void appendCounts(qint64 added, qint64 removed);

  // The title as plain text: segments joined with two spaces, a removed count after one space.
  QString plainText() const;
  // The same as Qt styled text, colours applied and every text escaped.
  QString styledText() const;
  QVariantMap toVariant() const;
  bool operator==(const ToolHeaderTitle&) const = default;
};

}  // namespace dorvane
