/*
 * Carries out the calls of the C interface for one context: it makes clients, runs and queries
 * them by id, and turns their answers into JSON text. A call finds its client in clients_ under a
 * lock, then works on the shared entry with that lock released, so a slow search does not hold up
 * other calls. Status changes travel the other way, from a client's callback through postStatus()
 * into the event channel. Failures pass through fail(), which keeps one message per calling thread
 * for lastError(). shutdown() stops the clients before the channel they post into.
 */
#include "library_context.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "folder_watch.h"
#include "index_client.h"

namespace pellan {

namespace {

using nlohmann::json;

constexpr const char* kStatusEventType = "pellan.knowledge.status";
constexpr size_t kDefaultSearchLimit = 10;
constexpr size_t kLargestSearchLimit = 1000;

// Shared by indexStatus() and postStatus(), so a polled status and an event carry the same nine
// fields. indexedEmbeddingCount is a constant 0, not a count taken from the client.
json statusObject(const IndexStatus& status) {
  return json{{"running", status.running},
              {"updating", status.updating},
              {"scanning", status.scanning},
              {"processing", status.processing},
              {"pendingCount", status.pendingCount},
              {"indexedFileCount", status.indexedFileCount},
              {"indexedChunkCount", status.indexedChunkCount},
              {"indexedEmbeddingCount", 0},
              {"failedFileCount", status.failedFileCount}};
}

// A relative prefix with "/" separators and no leading "./" or "/"; an absolute path inside the folder is made
// relative to it.
std::string normalisePathPrefix(std::string prefix, const std::filesystem::path& folder) {
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  const std::string base = folder.generic_string() + "/";
  // The "/" at the end of base keeps a sibling from matching: with the folder "/w/docs",
  // "/w/docs/a" becomes "a", while "/w/docs-old/a" does not count as inside.
  if (prefix.rfind(base, 0) == 0) prefix.erase(0, base.size());
  // Repeats because removing one lead can bare another: ".//./a" becomes "/./a", then "./a", then
  // "a".
  for (;;) {
    if (prefix.rfind("./", 0) == 0) {
      prefix.erase(0, 2);
    } else if (!prefix.empty() && prefix.front() == '/') {
      prefix.erase(0, 1);
    } else {
      break;
    }
  }
  return prefix == "." ? std::string() : prefix;
}

}  // namespace

// hooks_ is declared before warnings_ and so is built first; warnings_ must read hooks_, as the
// parameter has been moved from by then.
LibraryContext::LibraryContext(std::string identifier, StandinHooks hooks)
    : identifier_(std::move(identifier)),
      hooks_(std::move(hooks)),
      warnings_(hooks_.warningLogPath()) {}

// Stops the clients while the members their callbacks use (warnings_, sequenceMutex_, events_)
// still exist. After an earlier shutdown() the client map is already empty.
LibraryContext::~LibraryContext() { shutdown(); }

// Hands the code back unchanged, so that a caller can record the message and return in one
// statement.
int32_t LibraryContext::fail(int32_t code, std::string message) {
  std::lock_guard lock(errorMutex_);
  lastErrors_[std::this_thread::get_id()] = std::move(message);
  return code;
}

void LibraryContext::clearError() {
  std::lock_guard lock(errorMutex_);
  lastErrors_.erase(std::this_thread::get_id());
}

// The pointer leads into the map's own string. Map nodes do not move when other threads add or
// remove theirs, so it holds until this thread's entry is replaced or erased.
const char* LibraryContext::lastError() const {
  std::lock_guard lock(errorMutex_);
  auto it = lastErrors_.find(std::this_thread::get_id());
  return it == lastErrors_.end() ? nullptr : it->second.c_str();
}

// Returns a shared reference, which keeps the entry alive for the caller even when shutdown()
// empties the map meanwhile.
std::shared_ptr<LibraryContext::ClientEntry> LibraryContext::findClient(const std::string& clientId) {
  std::lock_guard lock(clientsMutex_);
  auto it = clients_.find(clientId);
  return it == clients_.end() ? nullptr : it->second;
}

int32_t LibraryContext::createClient(const std::string& folder, const std::string& ignoredJson,
                                     std::string* clientId) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    return fail(PELLAN_INVALID_PARAMETER, "workspace_dir is not a folder: " + quotedName(folder));
  }
  // With exceptions off, malformed text gives a discarded value, which is no array and fails the
  // next check.
  const json ignored = json::parse(ignoredJson, nullptr, false);
  if (!ignored.is_array()) return fail(PELLAN_INVALID_PARAMETER, "ignore_directories is not a JSON array");
  std::set<std::string> names;
  for (const json& item : ignored) {
    // Items that are not strings, and empty names, are skipped without an error; the set drops
    // duplicates.
    if (item.is_string() && !item.get<std::string>().empty()) names.insert(item.get<std::string>());
  }
  auto entry = std::make_shared<ClientEntry>();
  entry->workspaceDir = folder;
  {
    // Locked only to take the number: "client-1", then "client-2", not reused within the context.
    // The client is built without the lock, since the first one may have to read or make the key
    // file.
    std::lock_guard lock(clientsMutex_);
    entry->id = "client-" + std::to_string(nextClientNumber_++);
  }
  // The callbacks hold a plain pointer because the entry owns the client: a shared_ptr kept in
  // them would close a cycle and neither would be freed.
  ClientEntry* raw = entry.get();
  entry->client = std::make_shared<IndexClient>(
      folder, std::move(names),
      [this, raw](const IndexStatus& status, const std::string& reason, const std::string& path) {
        postStatus(*raw, status, reason, path);
      },
      [this, raw](const std::string& warning) { warnings_.write(quotedName(raw->workspaceDir) + ": " + warning); },
      clientSettings(), clientHooks(folder));
  *clientId = entry->id;
  std::lock_guard lock(clientsMutex_);
  // std::move is only a cast here, so entry->id is still read before the assignment empties entry.
  clients_[entry->id] = std::move(entry);
  return PELLAN_OK;
}

int32_t LibraryContext::startClient(const std::string& clientId) {
  auto entry = findClient(clientId);
  if (!entry) return fail(PELLAN_INVALID_PARAMETER, "unknown client id: " + clientId);
  // Posted before start(), so that these events come ahead of the client's own.
  postExtraEvents(*entry);
  std::string error;
  if (!entry->client->start(&error)) return fail(PELLAN_ERROR, "cannot start the client: " + error);
  return PELLAN_OK;
}

int32_t LibraryContext::stopClient(const std::string& clientId) {
  auto entry = findClient(clientId);
  if (!entry) return fail(PELLAN_INVALID_PARAMETER, "unknown client id: " + clientId);
  entry->client->stop();
  return PELLAN_OK;
}

int32_t LibraryContext::indexStatus(const std::string& clientId, std::string* statusJson) {
  auto entry = findClient(clientId);
  if (!entry) return fail(PELLAN_INVALID_PARAMETER, "unknown client id: " + clientId);
  json status = statusObject(entry->client->status());
  // Added here because statusObject() knows only the counts. The dump below replaces invalid
  // UTF-8, which a folder name may contain, instead of throwing.
  status["workspaceDir"] = entry->workspaceDir;
  *statusJson = status.dump(-1, ' ', false, json::error_handler_t::replace);
  return PELLAN_OK;
}

int32_t LibraryContext::search(const std::string& clientId, const std::string& query, const std::string& optionsJson,
                               std::string* resultJson) {
  auto entry = findClient(clientId);
  if (!entry) return fail(PELLAN_INVALID_PARAMETER, "unknown client id: " + clientId);
  const json options = json::parse(optionsJson, nullptr, false);
  if (!options.is_object()) return fail(PELLAN_INVALID_PARAMETER, "options is not a JSON object");
  size_t limit = kDefaultSearchLimit;
  if (auto it = options.find("limit"); it != options.end() && it->is_number()) {
    const double asked = it->get<double>();
    // Capped while still a double, since converting one too large for size_t is undefined. 2.7
    // gives 2 and 5000 gives 1000; 0, -3 or a limit that is not a number leaves the default of 10.
    if (asked >= 1) limit = static_cast<size_t>(std::min<double>(asked, kLargestSearchLimit));
  }
  std::string prefix;
  if (auto filters = options.find("filters"); filters != options.end() && filters->is_object()) {
    if (auto it = filters->find("pathPrefix"); it != filters->end() && it->is_string()) {
      prefix = normalisePathPrefix(it->get<std::string>(), entry->client->folder());
    }
  }
  // Only a literal false turns a flag off; a missing or non-boolean value counts as true.
  const auto flag = [&](const char* name) {
    auto it = options.find(name);
    return it == options.end() || !it->is_boolean() || it->get<bool>();
  };
  const bool includeText = flag("includeText");
  const bool includeScores = flag("includeScores");

  const SearchAnswer answer = entry->client->search(query, limit, prefix);
  json results = json::array();
  for (const SearchHit& hit : answer.hits) {
    json item{{"path", hit.path},
              {"title", std::string(fileNameOf(hit.path))},
              {"location", hit.location}};
    if (includeText) item["text"] = hit.text;
    // Rounds to four decimals: 0.123456 becomes 1234.56, then 1235, then 0.1235.
    if (includeScores) item["score"] = std::round(hit.score * 10000) / 10000;
    results.push_back(std::move(item));
  }
  json result{{"status", "ok"},
              {"query", query},
              {"results", std::move(results)},
              {"indexedFileCount", answer.status.indexedFileCount},
              {"indexedChunkCount", answer.status.indexedChunkCount},
              {"pendingCount", answer.status.pendingCount}};
  *resultJson = result.dump(-1, ' ', false, json::error_handler_t::replace);
  return PELLAN_OK;
}

IndexClientSettings LibraryContext::clientSettings() {
  // Runs once per context even when two threads create clients together. Afterwards indexKey_ is
  // not written again, so it is read without a lock.
  std::call_once(indexKeyOnce_, [this] { indexKey_ = loadIndexKey(userHome()); });
  IndexClientSettings settings;
  settings.key = indexKey_.key;
  settings.keyUnusable = indexKey_.unusable;
  settings.largestWatchCount = hooks_.watchLimit().value_or(defaultWatchShare());
  if (auto interval = hooks_.rescanIntervalMs()) {
    settings.unwatchedRescanInterval = std::chrono::milliseconds(*interval);
  }
  return settings;
}

IndexClientHooks LibraryContext::clientHooks(const std::string& folder) const {
  IndexClientHooks client;
  if (!hooks_.renamesAfterListing().empty()) {
    // The list is copied into the callback, which therefore does not depend on this context. A
    // rename that fails is ignored and the next one still runs.
    client.scanListed = [renames = hooks_.renamesAfterListing()](int folderFd) {
      for (const auto& [from, to] : renames) ::renameat(folderFd, from.c_str(), folderFd, to.c_str());
    };
  }
  if (!hooks_.movesBeforeListing().empty()) {
    // Each folder is moved once, by the first listing about to open it; the client's thread is the only caller.
    client.beforeListing = [folder, moves = hooks_.movesBeforeListing()](int folderFd,
                                                                         const std::string& relative) mutable {
      for (auto& [from, to] : moves) {
        // An empty name marks a move already done. Below, a relative target is resolved against
        // folderFd, while an absolute one makes renameat ignore that descriptor.
        if (from.empty() || from != relative) continue;
        if (to.empty()) {
          std::error_code ec;
          std::filesystem::remove_all(std::filesystem::path(folder) / from, ec);
        } else {
          ::renameat(folderFd, from.c_str(), folderFd, to.c_str());
        }
        from.clear();
      }
    };
  }
  return client;
}

void LibraryContext::postStatus(const ClientEntry& entry, const IndexStatus& status, const std::string& reason,
                                const std::string& path) {
  json payload = statusObject(status);
  payload["reason"] = reason;
  payload["path"] = path;
  payload["clientId"] = entry.id;
  payload["workspaceDir"] = entry.workspaceDir;
  // Held across the post as well: if it were released after taking the number, another client's
  // thread could post 8 before this one posts 7.
  std::lock_guard lock(sequenceMutex_);
  payload["sequence"] = ++sequence_;
  events_.post(kStatusEventType, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// These payloads carry no sequence number and do not advance sequence_, so the numbering of real
// status events has no gap from them.
void LibraryContext::postExtraEvents(const ClientEntry& entry) {
  const json about{{"clientId", entry.id}, {"workspaceDir", entry.workspaceDir}};
  if (hooks_.wantsExtraEvent("foreign")) events_.post("pellan.standin.foreign", about.dump());
  if (hooks_.wantsExtraEvent("wrong-types")) {
    json payload = about;
    payload["pendingCount"] = "3";
    payload["running"] = "yes";
    events_.post(kStatusEventType, payload.dump());
  }
  if (hooks_.wantsExtraEvent("array")) events_.post(kStatusEventType, json::array({about}).dump());
  if (hooks_.wantsExtraEvent("invalid-json")) events_.post(kStatusEventType, "{\"clientId\": ");
}

void LibraryContext::shutdown() {
  std::map<std::string, std::shared_ptr<ClientEntry>> clients;
  {
    std::lock_guard lock(clientsMutex_);
    // Takes the whole map in one step, so that later lookups find no client and stopping them does
    // not hold clientsMutex_.
    clients.swap(clients_);
  }
  // Must come before events_.shutdown(), as a client that is still running can post status events.
  for (auto& [id, entry] : clients) entry->client->stop();
  clients.clear();
  events_.shutdown();
}

}  // namespace pellan
