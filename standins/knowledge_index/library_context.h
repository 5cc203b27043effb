#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event_channel.h"
#include "index_key.h"
#include "standin_hooks.h"
#include "warning_log.h"

namespace pellan {

class IndexClient;
struct IndexClientHooks;
struct IndexClientSettings;
struct IndexStatus;

// One context of the C interface: its clients by id, its event channel and its last error. Every method answers
// a status code of pellan_c.h and sets the last error when it is not PELLAN_OK.
class LibraryContext {
 public:
  LibraryContext(std::string identifier, StandinHooks hooks);
  ~LibraryContext();
  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;

  StandinHooks& hooks() { return hooks_; }
  EventChannel& events() { return events_; }

  int32_t createClient(const std::string& folder, const std::string& ignoredJson, std::string* clientId);
  int32_t startClient(const std::string& clientId);
  int32_t stopClient(const std::string& clientId);
  int32_t indexStatus(const std::string& clientId, std::string* statusJson);
  int32_t search(const std::string& clientId, const std::string& query, const std::string& optionsJson,
                 std::string* resultJson);
  // Stops every client and the event delivery; what was not released is freed.
  void shutdown();

  int32_t fail(int32_t code, std::string message);
  void clearError();
  // The last error of the calling thread's last call on the context, kept until that thread's next call; null
  // when that call succeeded. Kept per thread, so that a call from another thread (an event released from the
  // handler) does not replace the error its caller is about to read.
  const char* lastError() const;

 private:
  struct ClientEntry {
    std::string id;
    std::string workspaceDir;  // as the caller gave it, so that events name the folder the same way
    std::shared_ptr<IndexClient> client;
  };

  std::shared_ptr<ClientEntry> findClient(const std::string& clientId);
  void postStatus(const ClientEntry& entry, const IndexStatus& status, const std::string& reason,
                  const std::string& path);
  void postExtraEvents(const ClientEntry& entry);
  // What the test hooks do inside the client's folder.
  IndexClientHooks clientHooks(const std::string& folder) const;
  IndexClientSettings clientSettings();

  const std::string identifier_;
  StandinHooks hooks_;
  WarningLog warnings_;
  // The user's key for the stored indexes, read (or made) when the first client is made.
  std::once_flag indexKeyOnce_;
  LoadedIndexKey indexKey_;

  std::mutex clientsMutex_;
  std::map<std::string, std::shared_ptr<ClientEntry>> clients_;
  uint64_t nextClientNumber_ = 1;

  std::mutex sequenceMutex_;  // sequence numbers leave in the order they are taken
  int64_t sequence_ = 0;

  mutable std::mutex errorMutex_;
  std::map<std::thread::id, std::string> lastErrors_;

  EventChannel events_;
};

}  // namespace pellan
