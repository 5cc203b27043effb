/*
 * Offers the search of a case folder's knowledge index as a tool: a schema that describes the
 * arguments, and a call that runs the search. A call passes through its checks in a fixed order,
 * which is query, readiness, folder and then limits, before the workspace manager is asked. Bad
 * arguments leave as exceptions, while a missing workspace or a failed search comes back as an
 * error result that the caller can read. A good answer carries the hits twice, as readable text
 * and as structured data with the index counts and the options used.
 */
#include "cases/knowledge/search_workspace_service.h"

#include <algorithm>
#include <cmath>

#include "cases/knowledge/pellan_records.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "cases/mcp/mcp_tool_result.h"
#include "common/error_text.h"

namespace dorvane {
namespace {

// Defaults and maximums are written twice: here for the schema the caller sees, and again in
// buildOptions, which does the clamping. Change both together, along with the numbers quoted in
// the descriptions.
nlohmann::ordered_json searchToolLimit(const char* description, int defaultValue, int maximum) {
  nlohmann::ordered_json property;
  property["type"] = "integer";
  property["description"] = description;
  property["default"] = defaultValue;
  property["minimum"] = 1;
  property["maximum"] = maximum;
  return property;
}

// A number truncated to an integer (absent: the default), then kept within 1 .. maximum. Any other type fails.
int searchToolClampInt(const nlohmann::ordered_json& arguments, const char* name, int defaultValue, int maximum) {
  const auto found = arguments.find(name);
  double value = defaultValue;
  if (found != arguments.end() && !found->is_null()) {
    if (!found->is_number()) throw std::invalid_argument(std::string(name) + " must be a number");
    // Drops the fraction towards zero: 7.9 gives 7, and -3.5 gives -3, which the clamp then lifts
    // to 1.
    value = std::trunc(found->get<double>());
    if (found->is_number_integer()) value = static_cast<double>(found->get<std::int64_t>());
  }
  // Clamping comes before the cast, so a huge number cannot overflow int: 1e12 with a maximum of
  // 200 gives 200.
  return static_cast<int>(std::clamp(value, 1.0, static_cast<double>(maximum)));
}

// A text argument, trimmed; absent reads as empty, any other type fails.
QString searchToolText(const nlohmann::ordered_json& arguments, const char* name) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || found->is_null()) return {};
  if (!found->is_string()) throw std::invalid_argument(std::string(name) + " must be a string");
  return QString::fromStdString(found->get<std::string>()).trimmed();
}

nlohmann::ordered_json searchToolRawCount(const nlohmann::json& raw, const char* name) {
  const auto found = raw.find(name);
  // A missing count becomes null instead of dropping out, so the structured answer keeps the same
  // keys.
  if (found == raw.end()) return nullptr;
  // Going through text converts the value to the JSON type that keeps insertion order.
  return nlohmann::ordered_json::parse(found->dump());
}

}  // namespace

std::vector<std::string> SearchWorkspaceService::aliases() const {
  return {"search_workspace", "workspace_search", "pellan_search"};
}

nlohmann::ordered_json SearchWorkspaceService::definition() const {
  nlohmann::ordered_json properties;
  properties["query"] = {{"type", "string"},
                         {"description", "Natural language or keyword search query over the workspace knowledge base."}};
  properties["limit"] = searchToolLimit("Max number of final results to return. Defaults to 10, maximum 10.", 10, 10);
  properties["pathPrefix"] = {
      {"type", "string"},
      {"description",
       "Optional relative path prefix to filter results (e.g. \"contracts/\" or \"output\"). Empty means whole "
       "workspace."}};
  properties["exactLimit"] =
      searchToolLimit("Candidate pool size for text search before fusion. Defaults to 40.", 40, 200);
  properties["vectorLimit"] =
      searchToolLimit("Candidate pool size for vector search before fusion. Defaults to 80.", 80, 200);
  properties["rerankLimit"] = searchToolLimit("Candidate pool size passed to reranker. Defaults to 60.", 60, 200);
  nlohmann::ordered_json schema;
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = {"query"};
  schema["additionalProperties"] = false;
  nlohmann::ordered_json definition;
  definition["name"] = name();
  definition["title"] = "搜索工作空间";
  definition["description"] =
      "Search the current case workspace local knowledge base for relevant file snippets. Always runs text search, "
      "vector search and rerank. Use pathPrefix to restrict results to a subdirectory. Call when the user asks "
      "about files, documents, or content already in the workspace directory.";
  definition["inputSchema"] = std::move(schema);
  return definition;
}

PellanSearchOptions SearchWorkspaceService::buildOptions(const nlohmann::ordered_json& arguments) {
  PellanSearchOptions options;
  options.limit = searchToolClampInt(arguments, "limit", 10, 10);
  options.exactLimit = searchToolClampInt(arguments, "exactLimit", 40, 200);
  options.vectorLimit = searchToolClampInt(arguments, "vectorLimit", 80, 200);
  options.rerankLimit = searchToolClampInt(arguments, "rerankLimit", 60, 200);
  options.filters.pathPrefix = searchToolText(arguments, "pathPrefix");
  return options;
}

QCoro::Task<nlohmann::ordered_json> SearchWorkspaceService::execute(nlohmann::ordered_json arguments,
                                                                    std::optional<QString> workspaceDir) {
  const QString query = searchToolText(arguments, "query");
  if (query.isEmpty()) throw McpArgumentError("query is required");
  if (!workspaces_.isReady()) co_return mcpErrorResult(QStringLiteral("Workspace knowledge base is not ready yet."));
  const QString folder = workspaceDir.value_or(QString()).trimmed();
  if (folder.isEmpty()) {
    co_return mcpErrorResult(
        QStringLiteral("No active case workspace. Open a case before searching the local knowledge base."));
  }
  // Built outside the try block, so a limit of the wrong type leaves as an exception and not as a
  // failed search. It is noticed only after the query, readiness and folder checks have passed.
  const PellanSearchOptions options = buildOptions(arguments);
  std::exception_ptr failure;
  nlohmann::ordered_json result;
  try {
    const PellanSearchResponse response = co_await workspaces_.search(query, options, folder);
    nlohmann::ordered_json structured;
    structured["status"] = response.status.toStdString();
    structured["query"] = response.query.toStdString();
    structured["results"] = nlohmann::ordered_json::parse(response.results.dump());
    for (const char* count : {"indexedFileCount", "indexedChunkCount", "pendingCount"}) {
      // An answer with indexedFileCount 3, indexedChunkCount 12 and no pendingCount gives 3, 12
      // and null.
      structured[count] = searchToolRawCount(response.raw, count);
    }
    structured["options"] = options.toJson();
    result["content"] = nlohmann::ordered_json::array({mcpTextItem(response.text(options.limit))});
    result["structuredContent"] = std::move(structured);
    result["isError"] = false;
  } catch (...) {
    failure = std::current_exception();
  }
  // The handler above only stores the exception; the error result is made here, and a partly
  // filled result is dropped.
  if (failure) co_return mcpErrorResult(QStringLiteral("Workspace search failed: ") + errorText(failure));
  co_return result;
}

}  // namespace dorvane
