#pragma once

// A web page fetch: a grey line of the title and the fetched address (host and path only).
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class WebFetchToolRenderer : public DefaultToolRenderer {
 public:
  WebFetchToolRenderer() : DefaultToolRenderer({QStringLiteral("网页获取"), QString::fromLatin1(toolicons::kGlobe)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;

  // The address as shown; empty when the input names none.
  static QString urlFor(const QVariant& input);
  static QString displayUrl(const QString& url);
};

}  // namespace dorvane
