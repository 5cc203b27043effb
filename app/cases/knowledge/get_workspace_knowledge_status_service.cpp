/*
 * Answers a tool call with a snapshot of how far the indexing of the session's folder has come.
 * execute() checks that the runtime is ready and a folder is given, awaits the manager's status
 * and derives the UI state from it. That pair then fills both halves of the result: formatText()
 * writes the lines for the model, and the structured part carries the same figures by key. A
 * failure while fetching or converting becomes an error result, not an exception for the caller.
 */
#include "cases/knowledge/get_workspace_knowledge_status_service.h"

#include <QStringList>

#include "cases/knowledge/pellan_knowledge_ui_state.h"
#include "cases/knowledge/pellan_records.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "cases/mcp/mcp_tool_result.h"
#include "common/error_text.h"

namespace dorvane {
namespace {

QString statusToolFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

std::vector<std::string> GetWorkspaceKnowledgeStatusService::aliases() const {
  return {"get_workspace_knowledge_status", "workspace_knowledge_status", "pellan_status"};
}

nlohmann::ordered_json GetWorkspaceKnowledgeStatusService::definition() const {
  nlohmann::ordered_json schema;
  schema["type"] = "object";
  schema["properties"] = nlohmann::ordered_json::object();
  // With no properties and no extras allowed, the schema tells the model to send no arguments; the
  // folder comes from the session.
  schema["additionalProperties"] = false;
  nlohmann::ordered_json definition;
  definition["name"] = name();
  definition["title"] = "知识库索引状态";
  definition["description"] =
      "Get a live snapshot of the current case workspace local knowledge base indexing progress (scanning / "
      "processing / pending / indexed counts / ready). Call when the user asks whether indexing is done, before "
      "searching if unsure the index is ready, or after new files were added to the workspace.";
  definition["inputSchema"] = std::move(schema);
  return definition;
}

QString GetWorkspaceKnowledgeStatusService::formatText(const PellanIndexStatus& status,
                                                       const PellanKnowledgeUiState& state) {
  // The phase stands alone on the first line and the rest are key=value lines. With 3 files, 40
  // chunks and 40 embeddings the fourth reads "indexed: files=3, chunks=40, embeddings=40".
  QStringList lines{state.phase,
                    QStringLiteral("flags: running=%1, updating=%2, scanning=%3, processing=%4")
                        .arg(statusToolFlag(status.running), statusToolFlag(status.updating),
                             statusToolFlag(status.scanning), statusToolFlag(status.processing)),
                    QStringLiteral("pendingCount=%1").arg(status.pendingCount),
                    QStringLiteral("indexed: files=%1, chunks=%2, embeddings=%3")
                        .arg(status.indexedFileCount)
                        .arg(status.indexedChunkCount)
                        .arg(status.indexedEmbeddingCount),
                    QStringLiteral("failedFileCount=%1").arg(status.failedFileCount)};
  // The folder in the status wins over the one in the UI state, and a blank one leaves the line
  // out.
  const QString folder = status.workspaceDir.value_or(state.workspaceDir).trimmed();
  if (!folder.isEmpty()) lines << QStringLiteral("workspaceDir=") + folder;
  QString text = lines.join(QLatin1Char('\n'));
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

QCoro::Task<nlohmann::ordered_json> GetWorkspaceKnowledgeStatusService::execute(nlohmann::ordered_json,
                                                                                std::optional<QString> workspaceDir) {
  if (!workspaces_.isReady()) {
    co_return mcpErrorResult(QStringLiteral("Workspace knowledge base runtime is not ready yet."));
  }
  // Trimmed before the test, so a folder of blanks counts as none and never reaches the manager.
  const QString folder = workspaceDir.value_or(QString()).trimmed();
  if (folder.isEmpty()) {
    co_return mcpErrorResult(
        QStringLiteral("No active case workspace. Open a case before querying knowledge base status."));
  }
  // The handler only stores the exception. The error result is built after the try block, and a
  // result filled halfway is dropped with it.
  std::exception_ptr failure;
  nlohmann::ordered_json result;
  try {
    const PellanIndexStatus status = co_await workspaces_.status(folder);
    // The status may name its own folder; when it names none, the requested one stands in. The UI
    // state and the structured result both use this value, so they agree.
    const QString reported = status.workspaceDir.value_or(folder).trimmed();
    const PellanKnowledgeUiState state = PellanKnowledgeUiState::fromIndexStatus(status, reported);
    nlohmann::ordered_json structured;
    structured["phase"] = state.phase.toStdString();
    structured["busy"] = state.busy;
    structured["running"] = status.running;
    structured["updating"] = status.updating;
    structured["scanning"] = status.scanning;
    structured["processing"] = status.processing;
    structured["pendingCount"] = status.pendingCount;
    structured["indexedFileCount"] = status.indexedFileCount;
    structured["indexedChunkCount"] = status.indexedChunkCount;
    structured["indexedEmbeddingCount"] = status.indexedEmbeddingCount;
    structured["failedFileCount"] = status.failedFileCount;
    structured["workspaceDir"] = reported.toStdString();
    // Written out and parsed again to become an ordered_json value. An exception from either step
    // ends in the handler below, like a failed status call.
    structured["raw"] = nlohmann::ordered_json::parse(status.raw.dump());
    result["content"] = nlohmann::ordered_json::array({mcpTextItem(formatText(status, state))});
    result["structuredContent"] = std::move(structured);
    result["isError"] = false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_return mcpErrorResult(QStringLiteral("Workspace knowledge status failed: ") + errorText(failure));
  }
  co_return result;
}

}  // namespace dorvane
