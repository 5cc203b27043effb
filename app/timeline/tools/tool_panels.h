#pragma once

// The panels a tool view returns for a call's input or output, as data: what each shows is decided here in C++,
// and one QML component per kind draws it (ToolPanelView.qml picks it by `kind`). `ToolPanel` holding
// std::monostate is "nothing": no panel is shown.
#include <variant>

#include <QList>
#include <QString>
#include <QVariantMap>

namespace dorvane {

// Text in a monospaced face on a light grey box, its height bounded by a line budget; longer text scrolls.
struct ToolCodePanel {
  QString text;
  int lineBudget = 12;

  static constexpr int kInputLineBudget = 4;
  static constexpr int kOutputLineBudget = 12;
  // budget × 17.4 + 20, clamped to 72..320: 89.6 for 4 lines, 228.8 for 12.
  static double maxHeightFor(int lineBudget);
  double maxHeight() const { return maxHeightFor(lineBudget); }
  bool operator==(const ToolCodePanel&) const = default;
};

// A shell command as a card: the shell's name, the command and the call's state.
struct ShellCardPanel {
  QString shellName;
  QString command;
  QString statusText;
  bool isError = false;    // the status line is red
  bool succeeded = false;  // a check mark follows the status
  bool operator==(const ShellCardPanel&) const = default;
};

// Written content on light green, as tall as its text plus 20, at most 280 (then it scrolls).
struct WritePreviewPanel {
  QString content;

  static constexpr double kMaxHeight = 280;
  static constexpr double kVerticalPadding = 20;
  static constexpr double kHorizontalPadding = 38;
  static double heightFor(double contentHeight);
  static bool scrollsFor(double contentHeight) { return contentHeight + kVerticalPadding > kMaxHeight; }
  bool operator==(const WritePreviewPanel&) const = default;
};

struct DiffLine {
  enum class Kind { meta, context, added, removed };
  Kind kind = Kind::context;
  QString number;  // empty for meta lines
  QString sign;    // "-", "+" or empty
  QString text;
  bool operator==(const DiffLine&) const = default;
};

// A replacement as removed and added lines, 22 pixels a line, 72..320 high; at 320 it scrolls.
struct DiffPreviewPanel {
  QList<DiffLine> lines;

  static constexpr double kLineHeight = 22;
  static constexpr double kMinHeight = 72;
  static constexpr double kMaxHeight = 320;
  double height() const;
  bool scrolls() const { return height() >= kMaxHeight; }
  bool operator==(const DiffPreviewPanel&) const = default;
};

// One found file or matching line: its location, the matching text (may be empty) and the searched directory
// (may be empty).
struct ToolResultRow {
  QString location;
  QString text;
  QString directory;
  bool operator==(const ToolResultRow&) const = default;
};

// Found files or matching lines on a light grey box, one row each.
struct ToolResultListPanel {
  QList<ToolResultRow> rows;
  bool operator==(const ToolResultListPanel&) const = default;
};

// The searched words of a web search: the view's icon and title, then the query.
struct SearchQueryPanel {
  QString icon;
  QString title;
  QString query;
  bool operator==(const SearchQueryPanel&) const = default;
};

struct WebSearchResult {
  QString title;
  QString link;
  bool operator==(const WebSearchResult&) const = default;
};

// Search results as rows that open their link when clicked.
struct SearchResultsPanel {
  QList<WebSearchResult> results;
  bool operator==(const SearchResultsPanel&) const = default;
};

struct QuestionAnswerItem {
  QString question;
  QString answer;
  bool operator==(const QuestionAnswerItem&) const = default;
};

// The user's answers, question by question; without items the fallback text in the code face.
struct QuestionAnswerPanel {
  QList<QuestionAnswerItem> items;
  QString fallback;

  static constexpr double kMaxHeight = 300;
  bool operator==(const QuestionAnswerPanel&) const = default;
};

using ToolPanel = std::variant<std::monostate, ToolCodePanel, ShellCardPanel, WritePreviewPanel, DiffPreviewPanel,
                               ToolResultListPanel, SearchQueryPanel, SearchResultsPanel, QuestionAnswerPanel>;

inline bool isNothing(const ToolPanel& panel) { return std::holds_alternative<std::monostate>(panel); }

// {"kind": "none" | "code" | "shellCard" | "writePreview" | "diffPreview" | "resultList" | "searchQuery" |
// "searchResults" | "answers", ...the panel's fields, heights included}.
QVariantMap toVariant(const ToolPanel& panel);

}  // namespace dorvane
