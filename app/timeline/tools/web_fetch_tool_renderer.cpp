/*
 * Finds the address in a fetch call's input and shortens it for the header line. The input is
 * searched under several key names first, and a plain text input serves as the address itself.
 */
#include "timeline/tools/web_fetch_tool_renderer.h"

#include <QUrl>

#include "timeline/tools/file_tool_renderer_utils.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {

QString WebFetchToolRenderer::displayUrl(const QString& url) {
  QString text = url.trimmed();
  if (text.isEmpty()) return text;
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid() && !parsed.host().isEmpty()) {
    const QString path = parsed.path(QUrl::FullyEncoded);
    // Port, query and fragment are dropped, and a bare "/" path is left out, so a site's front
    // page shows as its host alone.
    return parsed.host() + (path == QStringLiteral("/") ? QString() : path);
  }
  // Reached when no host was parsed: "example.com/a/" is read as a mere path, and becomes
  // "example.com/a".
  for (const QString& scheme : {QStringLiteral("http://"), QStringLiteral("https://")}) {
    if (text.startsWith(scheme)) {
      text.remove(0, scheme.size());
      break;
    }
  }
  if (text.endsWith(u'/')) text.chop(1);
  return text;
}

QString WebFetchToolRenderer::urlFor(const QVariant& input) {
  QString url = FileToolRendererUtils::stringField(
      input, {QStringLiteral("url"), QStringLiteral("uri"), QStringLiteral("link"), QStringLiteral("href"),
              QStringLiteral("targetUrl"), QStringLiteral("target_url"), QStringLiteral("source")});
  if (url.isEmpty() && tool_values::isText(input)) url = input.toString();
  return displayUrl(url);
}

ToolHeaderTitle WebFetchToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  const QString url = urlFor(call.input);
  return ToolHeaderTitle::greyLine(url.isEmpty() ? title() : title() + QStringLiteral("  ") + url);
}

}  // namespace dorvane
