#pragma once

// A run of the local JavaScript runtime tool. Its answer may begin with a display-metadata marker
// ("[[zandrel-ui-meta:<base64url JSON>]]") that names the run; a successful run shows only its header, a failed
// one its input and its output without the marker.
#include <QVariantMap>

#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class NodeReplToolRenderer : public DefaultToolRenderer {
 public:
  NodeReplToolRenderer() : DefaultToolRenderer({QStringLiteral("运行时操作"), QString::fromLatin1(toolicons::kCode)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildInput(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  // The output text, unwrapped from an MCP content list when it is one.
  static QString resultText(const ToolCallItem& call);
  // The marker's metadata; empty when there is no marker or it cannot be decoded.
  static QVariantMap parseContentMetadata(const QString& resultText);
  // The result text with a leading marker (and the white space around it) removed.
  static QString withoutMarker(const QString& resultText);
};

}  // namespace dorvane
