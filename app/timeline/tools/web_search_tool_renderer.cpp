/*
 * Finds the query in a search call's input and the title and link pairs in its output, and turns
 * them into the header line and the two panels. The output is parsed as JSON and then walked
 * recursively, because the results may sit under different keys or inside JSON text nested in the
 * answer. Output that yields no results gives an empty panel and is not shown.
 */
#include "timeline/tools/web_search_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

using namespace tool_values;

// Declared ahead because contentResults and resultsFrom call each other.
QList<WebSearchResult> resultsFrom(const QVariant& value);

std::optional<WebSearchResult> resultFromObject(const QVariantMap& object) {
  WebSearchResult result{textForm(object.value(QStringLiteral("title"))), textForm(object.value(QStringLiteral("link")))};
  // A result needs both a title and a link; one without the other is dropped.
  if (result.title.isEmpty() || result.link.isEmpty()) return std::nullopt;
  return result;
}

// Takes the results of the first text element that yields some; elements that are blank, not JSON
// or without results are passed over.
QList<WebSearchResult> contentResults(const QVariant& content) {
  if (!isList(content)) return {};
  for (const QVariant& element : content.toList()) {
    if (!isMap(element)) continue;
    const QVariant text = _asMap(element).value(QStringLiteral("text"));
    if (!isText(text) || text.toString().trimmed().isEmpty()) continue;
    QList<WebSearchResult> results = resultsFrom(text);
    if (!results.isEmpty()) return results;
  }
  return {};
}

QList<WebSearchResult> resultsFrom(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::text: {
      const std::optional<QVariant> parsed = parseJson(value.toString());
      return parsed ? resultsFrom(*parsed) : QList<WebSearchResult>{};
    }
    case JsonKind::list: {
      QList<WebSearchResult> results;
      for (const QVariant& element : value.toList()) {
        if (!isMap(element)) continue;
        if (std::optional<WebSearchResult> result = resultFromObject(_asMap(element))) results << *result;
      }
      return results;
    }
    case JsonKind::map: {
      const QVariantMap map = _asMap(value);
      // Tried in this order, and the first key that yields results wins; an empty "pageItems" does
      // not hide a filled "results".
      for (const char* key : {"pageItems", "results", "items", "data", "structuredContent"}) {
        QList<WebSearchResult> results = resultsFrom(map.value(QString::fromLatin1(key)));
        if (!results.isEmpty()) return results;
      }
      QList<WebSearchResult> results = contentResults(map.value(QStringLiteral("content")));
      if (!results.isEmpty()) return results;
      // The object itself is tried last, so a wrapper with its own title and link does not hide
      // the list inside it.
      if (std::optional<WebSearchResult> result = resultFromObject(map)) return {*result};
      return {};
    }
    default:
      return {};
  }
}

}  // namespace

QString WebSearchToolRenderer::queryFor(const QVariant& input) {
  if (isText(input)) {
    const std::optional<QVariant> parsed = parseJson(input.toString());
    // Only a JSON object is searched further. A text such as 2024 also parses as JSON but is kept
    // as the query.
    if (parsed && isMap(*parsed)) return queryFor(*parsed);
    return input.toString().trimmed();
  }
  if (!isMap(input)) return {};
  const QVariantMap map = _asMap(input);
  const QVariant query = map.value(QStringLiteral("query"));
  if (isText(query) && !query.toString().trimmed().isEmpty()) return query.toString().trimmed();
  for (const char* container : {"arguments", "args", "input"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    const QString found = queryFor(map.value(name));
    // A container without a query does not end the search; the next one is tried.
    if (!found.isEmpty()) return found;
  }
  return {};
}

QList<WebSearchResult> WebSearchToolRenderer::extractResults(const QString& outputText) {
  const std::optional<QVariant> parsed = parseJson(outputText);
  return parsed ? resultsFrom(*parsed) : QList<WebSearchResult>{};
}

ToolHeaderTitle WebSearchToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  const QString query = queryFor(call.input);
  return ToolHeaderTitle::greyLine(query.isEmpty() ? title() : title() + QStringLiteral("  ") + query);
}

ToolPanel WebSearchToolRenderer::buildInput(const ToolCallItem& call) const {
  return SearchQueryPanel{icon(), title(), queryFor(call.input)};
}

ToolPanel WebSearchToolRenderer::buildOutput(const ToolCallItem& call) const {
  QList<WebSearchResult> results = extractResults(outputTextOf(call));
  if (results.isEmpty()) return {};
  return SearchResultsPanel{std::move(results)};
}

bool WebSearchToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  // Runs the same extraction as buildOutput, so the output is shown exactly when that panel has
  // rows.
  return !extractResults(outputTextOf(call)).isEmpty();
}

}  // namespace dorvane
