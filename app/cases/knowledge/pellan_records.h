#pragma once

// The typed forms of what the knowledge-index library answers, and the search options sent to it.
#include <optional>
#include <stdexcept>
#include <string>

#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

// The error of the knowledge-index layer: a failed reply, a malformed answer, a disposed runtime.
class PellanSdkException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A snapshot of one client's index. Throws PellanSdkException when a member has another type than its field.
struct PellanIndexStatus {
  bool running = false;
  bool updating = false;
  bool scanning = false;
  bool processing = false;
  qint64 pendingCount = 0;
  qint64 indexedFileCount = 0;
  qint64 indexedChunkCount = 0;
  qint64 indexedEmbeddingCount = 0;
  qint64 failedFileCount = 0;
  std::optional<QString> workspaceDir;
  nlohmann::json raw = nlohmann::json::object();

  static PellanIndexStatus fromMap(const nlohmann::json& map);
};

// One status event of the library. The counts it does not keep, "sequence" and "reason" are still checked.
struct PellanKnowledgeStatus {
  bool updating = false;
  bool running = false;
  bool scanning = false;
  bool processing = false;
  qint64 pendingCount = 0;
  qint64 failedFileCount = 0;
  std::optional<QString> path;
  std::optional<QString> clientId;
  std::optional<QString> workspaceDir;

  static PellanKnowledgeStatus fromMap(const nlohmann::json& map);
};

struct PellanSearchFilters {
  QString pathPrefix;

  nlohmann::ordered_json toJson() const;
};

struct PellanSearchOptions {
  int limit = 10;
  int exactLimit = 40;
  int vectorLimit = 80;
  int rerankLimit = 60;
  bool enableTextSearch = true;
  bool enableVectorSearch = true;
  bool enableRerank = true;
  bool includeText = true;
  bool includeScores = true;
  PellanSearchFilters filters;

  // The members in declaration order, "filters" last.
  nlohmann::ordered_json toJson() const;
};

struct PellanSearchResponse {
  QString status;
  QString query;
  // The object items of "results"; other items are dropped.
  nlohmann::json results = nlohmann::json::array();
  nlohmann::json raw = nlohmann::json::object();

  static PellanSearchResponse fromMap(const nlohmann::json& map);
  // What the search tool hands the model: the query line, then the first `maxResults` results.
  QString text(int maxResults) const;
};

}  // namespace dorvane
