#pragma once

// The base of every tool view and the view of tools without one of their own: the input as formatted text and
// the output text, each in a code panel.
#include "timeline/tools/tool_renderer.h"

namespace dorvane {

// The icons tool views show; ToolIcon.qml maps each name to its glyph.
namespace toolicons {
inline constexpr char kRead[] = "visibility";
inline constexpr char kWrite[] = "pencil";
inline constexpr char kEdit[] = "note-edit";
inline constexpr char kTerminal[] = "terminal";
inline constexpr char kGlobe[] = "globe";
inline constexpr char kGlobeSearch[] = "globe-search";
inline constexpr char kCode[] = "code";
inline constexpr char kSearch[] = "search";
inline constexpr char kQuestion[] = "question";
inline constexpr char kRepeatEvent[] = "event-repeat";
inline constexpr char kTool[] = "tool";
inline constexpr char kForum[] = "forum";
inline constexpr char kListSearch[] = "list-search";
inline constexpr char kPlay[] = "play";
}  // namespace toolicons

class DefaultToolRenderer : public ToolRenderer {
 public:
  struct Options {
    QString title;
    QString icon = QString::fromLatin1(toolicons::kTool);
    bool hideInput = false;
    bool hideOutput = false;
    bool preferCallTitle = false;
  };

  explicit DefaultToolRenderer(Options options) : options_(std::move(options)) {}

  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildInput(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;
  QString icon() const override { return options_.icon; }
  bool hideInput() const override { return options_.hideInput; }
  bool detailsInCard() const override { return false; }

  const QString& title() const { return options_.title; }
  bool hideOutput() const { return options_.hideOutput; }
  bool preferCallTitle() const { return options_.preferCallTitle; }

  // What a header that tells how the call went starts with: `failedText` once it failed, `doneText` once it ended
  // otherwise, the view's title while it runs.
  QString actionFor(const ToolCallItem& call, const QString& doneText, const QString& failedText) const;
  // `resultContent` when present, else `streamedText`.
  static QString outputTextOf(const ToolCallItem& call);
  // Characters of one text of an input that its panel shows: a written file's content is the text of tens of
  // megabytes that no input box is read through (the write's own panel shows it), and formatting it whole would
  // hold the window for a second. Far beyond any command, path, query or prompt a tool takes.
  static constexpr qsizetype kShownInputTextLength = 64 * 1024;
  // Nothing as empty text, a text trimmed, another value as JSON indented by two spaces; each text in it cut to
  // its first kShownInputTextLength characters and a note of how many more there are.
  static QString formatInput(const QVariant& input);
  // The input panel every view without its own shows: the formatted input with a budget of 4 lines.
  ToolPanel defaultInputPanel(const ToolCallItem& call) const;
  // The output text, untrimmed, with a budget of 12 lines; nothing when it is blank.
  static ToolPanel defaultOutputPanel(const ToolCallItem& call);

 private:
  Options options_;
};

}  // namespace dorvane
