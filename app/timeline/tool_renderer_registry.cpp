/*
 * Maps a tool name to the object that describes how its calls are drawn, and packs that
 * description into variant maps for QML. view() and panels() take the same path: callFrom reads
 * the call, rendererFor picks the renderer by the call's tool name, and viewOf or panelsOf queries
 * it. Each registry starts from its own copy of one shared table and lays its overrides over it
 * during construction. Link clicks take a separate path through the opener, which can be replaced
 * or absent.
 */
#include "timeline/tool_renderer_registry.h"

#include "backend/app_logger.h"
#include "common/url_opener.h"
#include "markdown/markdown_link.h"
#include "timeline/tools/ask_user_question_tool_renderer.h"
#include "timeline/tools/automation_tool_renderer.h"
#include "timeline/tools/bash_tool_renderer.h"
#include "timeline/tools/conversation_search_tool_renderer.h"
#include "timeline/tools/defer_execute_tool_renderer.h"
#include "timeline/tools/edit_tool_renderer.h"
#include "timeline/tools/glob_tool_renderer.h"
#include "timeline/tools/grep_tool_renderer.h"
#include "timeline/tools/named_tool_renderer.h"
#include "timeline/tools/node_repl_tool_renderer.h"
#include "timeline/tools/read_tool_renderer.h"
#include "timeline/tools/subagent_tool_renderer.h"
#include "timeline/tools/tool_call_record.h"
#include "timeline/tools/tool_search_tool_renderer.h"
#include "timeline/tools/web_fetch_tool_renderer.h"
#include "timeline/tools/web_search_tool_renderer.h"
#include "timeline/tools/write_tool_renderer.h"

namespace dorvane {
namespace {

using Views = std::map<QString, std::shared_ptr<const ToolRenderer>>;

// Views are immutable, so one instance of each serves every registry of the process.
const Views& defaultViews() {
  // Built on the first call and kept for the life of the process; copying it into a registry
  // copies the pointers, not the renderers.
  static const Views views = [] {
    Views table;
    const auto add = [&table](std::initializer_list<const char*> names, std::shared_ptr<const ToolRenderer> view) {
      // Names must be written in lower case here, because rendererFor lower-cases the name it
      // looks up; emplace would keep the first view if a name came twice.
      for (const char* name : names) table.emplace(QString::fromLatin1(name), view);
    };
    add({"read", "read_file"}, std::make_shared<ReadToolRenderer>());
    add({"write", "write_file"}, std::make_shared<WriteToolRenderer>());
    add({"edit"}, std::make_shared<EditToolRenderer>());
    // Both shells share a class and differ in the title shown when a call has neither a
    // description nor a command.
    add({"bash", "shell", "shell_command"}, std::make_shared<BashToolRenderer>(QStringLiteral("执行 Bash 命令")));
    add({"powershell", "pwsh"}, std::make_shared<BashToolRenderer>(QStringLiteral("执行 PowerShell 命令")));
    add({"webfetch"}, std::make_shared<WebFetchToolRenderer>());
    add({"websearch"}, std::make_shared<WebSearchToolRenderer>());
    add({"node_repl", "mcp__vellomir__node_repl"}, std::make_shared<NodeReplToolRenderer>());
    add({"grep"}, std::make_shared<GrepToolRenderer>());
    add({"glob"}, std::make_shared<GlobToolRenderer>());
    add({"askuserquestion"}, std::make_shared<AskUserQuestionToolRenderer>());
    add({"automation"}, std::make_shared<AutomationToolRenderer>());
    add({"agent"}, std::make_shared<SubagentToolRenderer>());
    add({"skill"}, std::make_shared<SkillToolRenderer>());
    add({"app"}, std::make_shared<AppToolRenderer>());
    add({"conversationsearch"}, std::make_shared<ConversationSearchToolRenderer>());
    add({"toolsearch"}, std::make_shared<ToolSearchToolRenderer>());
    add({"deferexecutetool"}, std::make_shared<DeferExecuteToolRenderer>());
    return table;
  }();
  return views;
}

}  // namespace

ToolRendererRegistry::ToolRendererRegistry(QObject* parent) : ToolRendererRegistry(Overrides{}, parent) {}

ToolRendererRegistry::ToolRendererRegistry(const Overrides& overrides, QObject* parent)
    : QObject(parent),
      views_(defaultViews()),
      fallback_(std::make_shared<DefaultToolRenderer>(DefaultToolRenderer::Options{QStringLiteral("工具")})) {
  // An override covers just the name it is given: one for " Read " replaces "read" and leaves
  // "read_file" as it was. A null view is skipped, so it cannot remove a default. If two keys
  // normalise alike, the later in map order wins, "bash" over "Bash".
  for (const auto& [name, view] : overrides) {
    if (view) views_[name.trimmed().toLower()] = view;
  }
}

std::shared_ptr<const ToolRenderer> ToolRendererRegistry::rendererFor(const QString& toolName) const {
  const QString trimmed = toolName.trimmed();
  if (auto found = views_.find(trimmed.toLower()); found != views_.end()) return found->second;
  // Tested after the table, so an override registered for a blank name takes precedence over the
  // fallback.
  if (trimmed.isEmpty()) return fallback_;
  // A new renderer is made on each such lookup and lives as long as the returned pointer. The name
  // keeps its case because only the lookup key was lowered.
  return std::make_shared<DefaultToolRenderer>(
      DefaultToolRenderer::Options{trimmed, QString::fromLatin1(toolicons::kTool), true, true, true});
}

QVariantMap ToolRendererRegistry::viewOf(const ToolRenderer& renderer, const ToolCallItem& call) {
  const bool hideInput = renderer.hideInput();
  // Kept in a variable because it also decides hasDetails: a call with hidden input and no output
  // to show has nothing to open.
  const bool showOutput = renderer.shouldShowOutput(call);
  return {{QStringLiteral("icon"), renderer.icon()},
          {QStringLiteral("header"), renderer.buildHeaderTitle(call).toVariant()},
          {QStringLiteral("title"), renderer.titleFor(call)},
          {QStringLiteral("hideInput"), hideInput},
          {QStringLiteral("detailsInCard"), renderer.detailsInCard()},
          {QStringLiteral("hasDetails"), !hideInput || showOutput},
          {QStringLiteral("showOutput"), showOutput}};
}

QVariantMap ToolRendererRegistry::panelsOf(const ToolRenderer& renderer, const ToolCallItem& call) {
  // Asked again here rather than taken from view(), so the answer fits the record now given. The
  // conditionals below keep buildInput and buildOutput from running for a panel that is not shown.
  const bool showOutput = renderer.shouldShowOutput(call);
  return {{QStringLiteral("input"), toVariant(renderer.hideInput() ? ToolPanel{} : renderer.buildInput(call))},
          {QStringLiteral("output"), toVariant(showOutput ? renderer.buildOutput(call) : ToolPanel{})}};
}

ToolCallItem ToolRendererRegistry::callFrom(const QVariant& call) {
  if (call.metaType() == QMetaType::fromType<ToolCallItemPtr>()) {
    const ToolCallItemPtr record = call.value<ToolCallItemPtr>();
    // A null record falls through to the map reading below instead of being dereferenced.
    if (record) return *record;
  }
  return toolCallFromVariant(call.toMap());
}

QVariantMap ToolRendererRegistry::view(const QVariant& call) const {
  const ToolCallItem item = callFrom(call);
  // The pointer rendererFor returns lives to the end of this statement, which keeps a generated
  // renderer alive while viewOf uses it.
  return viewOf(*rendererFor(item.toolName), item);
}

QVariantMap ToolRendererRegistry::panels(const QVariant& call) const {
  const ToolCallItem item = callFrom(call);
  return panelsOf(*rendererFor(item.toolName), item);
}

void ToolRendererRegistry::openSearchResultLink(const QString& link) {
  // The QPointer turns null when the opener is destroyed, so this covers an opener that has gone
  // as well as one that was not set.
  if (urlOpener_ == nullptr) {
    AppLogger::warning(QString::fromLatin1(WebSearchToolRenderer::kFailedLinkPrefix) + link);
    return;
  }
  // The task finishes on its own once the desktop has answered.
  auto task = openMarkdownLink(*urlOpener_, link, QString::fromLatin1(WebSearchToolRenderer::kInvalidLinkPrefix),
                               QString::fromLatin1(WebSearchToolRenderer::kFailedLinkPrefix));
}

void ToolRendererRegistry::setUrlOpener(UrlOpener* opener) {
  // Setting the same opener again emits nothing, so bindings on the property are not re-evaluated
  // without a change.
  if (urlOpener_ == opener) return;
  urlOpener_ = opener;
  emit urlOpenerChanged();
}

}  // namespace dorvane
