#pragma once

// A web search: a grey line of the title and the query, the query as a row, and the results as rows that open
// their link (http, https and mailto only) when clicked.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class WebSearchToolRenderer : public DefaultToolRenderer {
 public:
  WebSearchToolRenderer()
      : DefaultToolRenderer({QStringLiteral("联网搜索"), QString::fromLatin1(toolicons::kGlobeSearch)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;
  ToolPanel buildInput(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  static QString queryFor(const QVariant& input);
  // The results of the search service's answer, in whichever of its known shapes it came.
  static QList<WebSearchResult> extractResults(const QString& outputText);

  // The prefix logged for a link that is not opened.
  static constexpr char kInvalidLinkPrefix[] = "Invalid search result link: ";
  static constexpr char kFailedLinkPrefix[] = "Unable to open search result link: ";
};

}  // namespace dorvane
