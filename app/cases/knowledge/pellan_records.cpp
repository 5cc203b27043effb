/*
 * Converts between the library's JSON and the typed records: answers come in through the fromMap
 * functions, search options go out through toJson. The status readers share helpers that treat an
 * absent or null member as its default but throw PellanSdkException on a wrong type, so a
 * malformed answer never yields a half-filled record. Search results are read more loosely and
 * kept as JSON, and text() picks what to show from whichever members a result has.
 */
#include "cases/knowledge/pellan_records.h"

#include <QStringList>

namespace dorvane {
namespace {

// Makes null and absent the same for callers. The pointer leads into `map`, so it may be used only
// while that JSON lives unchanged.
const nlohmann::json* pellanRecordMember(const nlohmann::json& map, const char* name) {
  const auto found = map.find(name);
  if (found == map.end() || found->is_null()) return nullptr;
  return &*found;
}

[[noreturn]] void pellanRecordTypeError(const char* name, const char* type) {
  throw PellanSdkException(std::string("Pellan field ") + name + " is not " + type);
}

bool pellanRecordBool(const nlohmann::json& map, const char* name) {
  const nlohmann::json* value = pellanRecordMember(map, name);
  if (value == nullptr) return false;
  if (!value->is_boolean()) pellanRecordTypeError(name, "a boolean");
  return value->get<bool>();
}

qint64 pellanRecordInt(const nlohmann::json& map, const char* name) {
  const nlohmann::json* value = pellanRecordMember(map, name);
  if (value == nullptr) return 0;
  // There is no conversion: 1.5, "9" and true are all refused rather than rounded or parsed. Only
  // an absent or null member gives 0.
  if (!value->is_number_integer()) pellanRecordTypeError(name, "an integer");
  return value->get<qint64>();
}

std::optional<QString> pellanRecordText(const nlohmann::json& map, const char* name) {
  const nlohmann::json* value = pellanRecordMember(map, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) pellanRecordTypeError(name, "a text");
  return QString::fromStdString(value->get<std::string>());
}

void pellanRequireObject(const nlohmann::json& map) {
  if (!map.is_object()) throw PellanSdkException("Pellan answer is not a map");
}

// A value as the model reads it: a text as it is, anything else as compact JSON.
QString pellanValueText(const nlohmann::json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  // The replace handler puts a substitute character in place of invalid UTF-8; the default handler
  // would throw and lose the whole search text.
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The order of `names` is the preference. A null member is passed over, but an empty text counts
// as present and ends the search, so callers test for emptiness themselves.
const nlohmann::json* pellanFirstPresent(const nlohmann::json& result, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const nlohmann::json* value = pellanRecordMember(result, name)) return value;
  }
  return nullptr;
}

}  // namespace

PellanIndexStatus PellanIndexStatus::fromMap(const nlohmann::json& map) {
  pellanRequireObject(map);
  PellanIndexStatus status;
  status.running = pellanRecordBool(map, "running");
  status.updating = pellanRecordBool(map, "updating");
  status.scanning = pellanRecordBool(map, "scanning");
  status.processing = pellanRecordBool(map, "processing");
  status.pendingCount = pellanRecordInt(map, "pendingCount");
  status.indexedFileCount = pellanRecordInt(map, "indexedFileCount");
  status.indexedChunkCount = pellanRecordInt(map, "indexedChunkCount");
  status.indexedEmbeddingCount = pellanRecordInt(map, "indexedEmbeddingCount");
  status.failedFileCount = pellanRecordInt(map, "failedFileCount");
  status.workspaceDir = pellanRecordText(map, "workspaceDir");
  // The full answer is kept as well, so members without a field of their own can still be read.
  status.raw = map;
  return status;
}

PellanKnowledgeStatus PellanKnowledgeStatus::fromMap(const nlohmann::json& map) {
  pellanRequireObject(map);
  PellanKnowledgeStatus status;
  status.updating = pellanRecordBool(map, "updating");
  status.running = pellanRecordBool(map, "running");
  status.scanning = pellanRecordBool(map, "scanning");
  status.processing = pellanRecordBool(map, "processing");
  status.pendingCount = pellanRecordInt(map, "pendingCount");
  status.failedFileCount = pellanRecordInt(map, "failedFileCount");
  // These are read only for the type check and the values are thrown away: a "sequence" of "1"
  // makes the whole event fail, while a missing one passes.
  for (const char* checked : {"indexedFileCount", "indexedChunkCount", "indexedEmbeddingCount", "sequence"}) {
    pellanRecordInt(map, checked);
  }
  pellanRecordText(map, "reason");
  status.path = pellanRecordText(map, "path");
  status.clientId = pellanRecordText(map, "clientId");
  status.workspaceDir = pellanRecordText(map, "workspaceDir");
  return status;
}

nlohmann::ordered_json PellanSearchFilters::toJson() const {
  nlohmann::ordered_json json;
  json["pathPrefix"] = pathPrefix.toStdString();
  return json;
}

nlohmann::ordered_json PellanSearchOptions::toJson() const {
  nlohmann::ordered_json json;
  json["limit"] = limit;
  json["exactLimit"] = exactLimit;
  json["vectorLimit"] = vectorLimit;
  json["rerankLimit"] = rerankLimit;
  json["enableTextSearch"] = enableTextSearch;
  json["enableVectorSearch"] = enableVectorSearch;
  json["enableRerank"] = enableRerank;
  json["includeText"] = includeText;
  json["includeScores"] = includeScores;
  json["filters"] = filters.toJson();
  return json;
}

PellanSearchResponse PellanSearchResponse::fromMap(const nlohmann::json& map) {
  pellanRequireObject(map);
  PellanSearchResponse response;
  response.status = pellanRecordText(map, "status").value_or(QString());
  response.query = pellanRecordText(map, "query").value_or(QString());
  // Unlike the members above, a "results" that is missing or no array throws nothing and leaves
  // the list empty, which text() reports as no context found.
  if (const auto results = map.find("results"); results != map.end() && results->is_array()) {
    for (const nlohmann::json& item : *results) {
      if (item.is_object()) response.results.push_back(item);
    }
  }
  response.raw = map;
  return response;
}

// Builds one block per result: a numbered heading line, then the body indented by four spaces if
// there is one. Only the first line of a body with several lines gets the indent.
QString PellanSearchResponse::text(int maxResults) const {
  QStringList lines{QStringLiteral("Query: ") + query};
  if (results.empty()) {
    lines << QStringLiteral("No matching workspace context found.");
  } else {
    lines << QStringLiteral("Relevant workspace context:");
    int n = 0;
    for (const nlohmann::json& result : results) {
      // Tested before counting, so `n` is the number shown and stops at maxResults. With a limit
      // of 2 and three results, [1] and [2] are written; with 0 only the two heading lines remain.
      if (n >= maxResults) break;
      ++n;
      const nlohmann::json* titleValue = pellanFirstPresent(result, {"title", "path", "file"});
      // A result with no title, path or file is named by its position among the kept items, for
      // example "Result 1".
      QString title = titleValue ? pellanValueText(*titleValue) : QStringLiteral("Result %1").arg(n);
      if (const nlohmann::json* location = pellanFirstPresent(result, {"location", "range", "page"})) {
        const QString where = pellanValueText(*location);
        if (!where.isEmpty()) title += QStringLiteral(" - ") + where;
      }
      QString line = QStringLiteral("[%1] ").arg(n) + title;
      if (const nlohmann::json* score = pellanRecordMember(result, "score")) {
        line += QStringLiteral(" (score: ") + pellanValueText(*score) + QLatin1Char(')');
      }
      lines << line;
      if (const nlohmann::json* body = pellanFirstPresent(result, {"text", "content", "snippet"})) {
        const QString snippet = pellanValueText(*body);
        if (!snippet.isEmpty()) lines << QStringLiteral("    ") + snippet;
      }
    }
  }
  // The last body can end in white space or line breaks, so trimming is done on the joined text.
  // Inner lines keep theirs.
  QString text = lines.join(QLatin1Char('\n'));
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

}  // namespace dorvane
