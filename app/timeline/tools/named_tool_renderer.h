#pragma once

// Calls that load something by name (a skill, an app): the name from the input, else from a prefixed tool name
// ("plugin:name"), else the bare word. `SkillToolRenderer` and `AppToolRenderer` are its two configurations.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class NamedToolRenderer : public DefaultToolRenderer {
 public:
  // `word`: the view's title and the tool name that names nothing; `inputKeys`: where the input holds the name.
  NamedToolRenderer(const QString& word, QStringList inputKeys)
      : DefaultToolRenderer({word, QString::fromLatin1(toolicons::kTool), true}), inputKeys_(std::move(inputKeys)) {}
  QString titleFor(const ToolCallItem& call) const override;

  QString nameFromInput(const QVariant& input) const;
  QString nameFromToolName(const QString& toolName) const;

 private:
  QStringList inputKeys_;
};

class SkillToolRenderer : public NamedToolRenderer {
 public:
  SkillToolRenderer();
};

class AppToolRenderer : public NamedToolRenderer {
 public:
  AppToolRenderer();
};

}  // namespace dorvane
