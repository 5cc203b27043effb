/*
 * Turns the panel values a tool view returns into the maps QML draws from, and works out how high
 * the panels may grow. toVariant hands the variant to PanelToVariant, whose overload for the held
 * type writes a "kind" and that panel's fields. Heights are computed from the panel's own data
 * while the map is built, so QML receives finished numbers and needs no copy of the formulas.
 * Nothing here keeps state.
 */
#include "timeline/tools/tool_panels.h"

#include <algorithm>

#include <QVariantList>

namespace dorvane {
namespace {

// The switch has no default, so a compiler that checks enum switches can report a kind added
// later; the empty string after it only serves a value outside the enum.
QString diffKindName(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::meta: return QStringLiteral("meta");
    case DiffLine::Kind::context: return QStringLiteral("context");
    case DiffLine::Kind::added: return QStringLiteral("added");
    case DiffLine::Kind::removed: return QStringLiteral("removed");
  }
  return {};
}

// std::visit needs an overload for each alternative of ToolPanel, so a panel type added to the
// variant without one here does not compile. The keys and kind strings are what QML reads;
// renaming one needs the same change there.
struct PanelToVariant {
  QVariantMap operator()(std::monostate) const { return {{QStringLiteral("kind"), QStringLiteral("none")}}; }
  QVariantMap operator()(const ToolCodePanel& panel) const {
    return {{QStringLiteral("kind"), QStringLiteral("code")},
            {QStringLiteral("text"), panel.text},
            {QStringLiteral("lineBudget"), panel.lineBudget},
            {QStringLiteral("maxHeight"), panel.maxHeight()}};
  }
  QVariantMap operator()(const ShellCardPanel& panel) const {
    return {{QStringLiteral("kind"), QStringLiteral("shellCard")},
            {QStringLiteral("shellName"), panel.shellName},
            {QStringLiteral("command"), panel.command},
            {QStringLiteral("statusText"), panel.statusText},
            {QStringLiteral("isError"), panel.isError},
            {QStringLiteral("succeeded"), panel.succeeded}};
  }
  QVariantMap operator()(const WritePreviewPanel& panel) const {
    return {{QStringLiteral("kind"), QStringLiteral("writePreview")},
            {QStringLiteral("content"), panel.content},
            {QStringLiteral("maxHeight"), WritePreviewPanel::kMaxHeight}};
  }
  QVariantMap operator()(const DiffPreviewPanel& panel) const {
    QVariantList lines;
    for (const DiffLine& line : panel.lines) {
      lines.append(QVariantMap{{QStringLiteral("kind"), diffKindName(line.kind)},
                               {QStringLiteral("number"), line.number},
                               {QStringLiteral("sign"), line.sign},
                               {QStringLiteral("text"), line.text}});
    }
    // Both values follow from the number of lines, so the map cannot disagree with the list it
    // carries.
    return {{QStringLiteral("kind"), QStringLiteral("diffPreview")},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("height"), panel.height()},
            {QStringLiteral("scrolls"), panel.scrolls()}};
  }
  QVariantMap operator()(const ToolResultListPanel& panel) const {
    QVariantList rows;
    for (const ToolResultRow& row : panel.rows) {
      rows.append(QVariantMap{{QStringLiteral("location"), row.location},
                              {QStringLiteral("text"), row.text},
                              {QStringLiteral("directory"), row.directory}});
    }
    return {{QStringLiteral("kind"), QStringLiteral("resultList")}, {QStringLiteral("rows"), rows}};
  }
  QVariantMap operator()(const SearchQueryPanel& panel) const {
    return {{QStringLiteral("kind"), QStringLiteral("searchQuery")},
            {QStringLiteral("icon"), panel.icon},
            {QStringLiteral("title"), panel.title},
            {QStringLiteral("query"), panel.query}};
  }
  QVariantMap operator()(const SearchResultsPanel& panel) const {
    QVariantList results;
    for (const WebSearchResult& result : panel.results) {
      results.append(QVariantMap{{QStringLiteral("title"), result.title}, {QStringLiteral("link"), result.link}});
    }
    return {{QStringLiteral("kind"), QStringLiteral("searchResults")}, {QStringLiteral("results"), results}};
  }
  QVariantMap operator()(const QuestionAnswerPanel& panel) const {
    QVariantList items;
    for (const QuestionAnswerItem& item : panel.items) {
      items.append(QVariantMap{{QStringLiteral("question"), item.question}, {QStringLiteral("answer"), item.answer}});
    }
    // The fallback goes along even when there are items; the drawing side decides which to show.
    return {{QStringLiteral("kind"), QStringLiteral("answers")},
            {QStringLiteral("items"), items},
            {QStringLiteral("fallback"), panel.fallback},
            {QStringLiteral("maxHeight"), QuestionAnswerPanel::kMaxHeight}};
  }
};

}  // namespace

// A budget of 2 gives 54.8, raised to 72; 17 gives 315.8; 18 gives 333.2, cut to 320.
double ToolCodePanel::maxHeightFor(int lineBudget) { return std::clamp(lineBudget * 17.4 + 20, 72.0, 320.0); }

double WritePreviewPanel::heightFor(double contentHeight) {
  // Content 260 high gives exactly 280 and scrollsFor is still false; 261 is also held at 280, but
  // scrolls.
  return std::min(contentHeight + kVerticalPadding, kMaxHeight);
}

double DiffPreviewPanel::height() const {
  // No lines or 3 lines (66) give 72, 14 give 308, and 15 (330) are cut to 320, the height at
  // which scrolls() turns true.
  return std::clamp(static_cast<double>(lines.size()) * kLineHeight, kMinHeight, kMaxHeight);
}

QVariantMap toVariant(const ToolPanel& panel) { return std::visit(PanelToVariant{}, panel); }

}  // namespace dorvane
