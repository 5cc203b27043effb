#pragma once

// The tool views of one chat screen, by tool name. A name is looked up trimmed and lower-cased; a blank name
// gets the fallback view "工具"; any other unlisted name (an MCP tool's "mcp__…", say) a generated view that
// shows only its header: the call's own title, else the name as written.
//
// QML asks `view(call)` with a call as the group's ToolCallGroupModel gives it and gets what the tool-call group
// entry draws of it shut, and `panels(call)` once the user opens it (see both); clicks on a web-search result come
// back through openSearchResultLink().
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

#include "common/url_opener.h"
#include "timeline/tools/tool_renderer.h"

namespace dorvane {

class ToolRendererRegistry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Opens search-result links; without one a click only logs.
  Q_PROPERTY(dorvane::UrlOpener* urlOpener READ urlOpener WRITE setUrlOpener NOTIFY urlOpenerChanged)

 public:
  using Overrides = std::map<QString, std::shared_ptr<const ToolRenderer>>;

  explicit ToolRendererRegistry(QObject* parent = nullptr);
  // Each override replaces the default view of its normalised name, or adds one.
  explicit ToolRendererRegistry(const Overrides& overrides, QObject* parent = nullptr);

  std::shared_ptr<const ToolRenderer> rendererFor(const QString& toolName) const;

  // What the group entry draws for one call's header: {"icon", "header": {"kind": "plain" | "greyLine" |
  // "segmented", "text", "styledText"}, "title", "hideInput", "detailsInCard", "hasDetails", "showOutput"}.
  // `call`: the group model's "callRef" (the call's shared record, which QML holds without copying its input and
  // result, a Write's megabytes among them), or a call in toVariantMap's form.
  Q_INVOKABLE QVariantMap view(const QVariant& call) const;
  // What an opened call shows: {"input": panel, "output": panel}, each as toVariant(ToolPanel) gives it
  // ({"kind": "none"} when there is none). The input panel is "none" when the view hides input, the output panel
  // when it is not to be shown. Built only for a call the user opened.
  Q_INVOKABLE QVariantMap panels(const QVariant& call) const;
  static QVariantMap viewOf(const ToolRenderer& renderer, const ToolCallItem& call);
  static QVariantMap panelsOf(const ToolRenderer& renderer, const ToolCallItem& call);
  // The call `view` and `panels` are given.
  static ToolCallItem callFrom(const QVariant& call);

  // Opens a search result's link when it is http, https or mailto; otherwise logs it as invalid.
  Q_INVOKABLE void openSearchResultLink(const QString& link);

  UrlOpener* urlOpener() const { return urlOpener_; }
  void setUrlOpener(UrlOpener* opener);

 signals:
  void urlOpenerChanged();

 private:
  std::map<QString, std::shared_ptr<const ToolRenderer>> views_;
  std::shared_ptr<const ToolRenderer> fallback_;
  QPointer<UrlOpener> urlOpener_;
};

}  // namespace dorvane
