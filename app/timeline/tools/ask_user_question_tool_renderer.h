#pragma once

// A question to the user: its state as the header, and the submitted answers turned back into a list of
// questions and answers.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

struct AskUserQuestionData;

class AskUserQuestionToolRenderer : public DefaultToolRenderer {
 public:
  AskUserQuestionToolRenderer()
      : DefaultToolRenderer({QStringLiteral("向用户发起提问"), QString::fromLatin1(toolicons::kQuestion), true}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  // One item per question with a text, answered from the "q-<n> → answer" lines; none when nothing matched.
  static QList<QuestionAnswerItem> buildResultItems(const AskUserQuestionData& questions, const QString& answerText);
  static bool isSkipped(const QString& answerText);
};

}  // namespace dorvane
