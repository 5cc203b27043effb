// The scripted knowledge-index library (see stub_pellan.h).
#include "stub_pellan.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "pellan_c.h"

namespace {

// One context per successful pellan_init. pellan_free deletes it with its clients, so the next
// context numbers its clients from client-1 again.
struct StubContext {
  std::string lastError;
  PellanEventCallback handler = nullptr;
  std::map<std::string, std::string> clients;  // id -> folder
  std::map<std::string, bool> running;
  // Holds an id from creation, not from a successful start, until a stop goes through; a client
  // whose start failed therefore still counts.
  std::set<std::string> unstopped;
  int nextClient = 0;
};

// Where both mutexes are needed, the handler mutex is taken first; the other order could deadlock.
std::mutex stubMutex;
std::condition_variable stubGate;
// Held while the handler runs, so that a removal returns only when no call of the old handler is running.
std::recursive_mutex stubHandlerMutex;
bool stubHeld = false;
int stubWaiting = 0;
// This failure hits one call and is then cleared; the start failure below stays until its status
// is set to 0.
int32_t stubFailStatus = 0;
std::string stubFailMessage;
bool stubRefuseInit = false;
int32_t stubStartFailStatus = 0;
std::string stubStartFailMessage;
std::set<StubContext*> stubContexts;
StubContext* stubNewest = nullptr;
std::set<PellanEventNative*> stubEvents;
std::string stubLastIdentifier;
std::string stubLastIgnored;
int stubStartCalls = 0;
int stubStopCalls = 0;

// Uses malloc because callers give such text back through pellan_free_string, which calls free.
// The extra byte is the closing zero.
char* stubCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Answers a scripted failure once; false when none is due.
bool stubFailure(StubContext* context, int32_t* status) {
  std::lock_guard<std::mutex> lock(stubMutex);
  if (stubFailStatus == 0) return false;
  *status = stubFailStatus;
  context->lastError = stubFailMessage;
  stubFailStatus = 0;
  return true;
}

// The count rises under the lock before the wait, so a test that reads 1 knows the call has
// reached the gate. With no hold it goes up and down under one lock and is not seen from outside.
// Call this without holding stubMutex, which it locks itself.
void stubWaitWhileHeld() {
  std::unique_lock<std::mutex> lock(stubMutex);
  ++stubWaiting;
  stubGate.wait(lock, [] { return !stubHeld; });
  --stubWaiting;
}

// Records the event under stubMutex but calls the handler after letting it go, because the handler
// may release the event at once and pellan_free_event takes the same mutex. The handler mutex
// stays held; being recursive, it lets the handler's own thread call pellan_set_event_handler. The
// receiver hands the event back through pellan_free_event.
void stubDeliver(StubContext* context, const std::string& type, const std::string& payload) {
  std::lock_guard<std::recursive_mutex> handlerLock(stubHandlerMutex);
  PellanEventCallback handler = nullptr;
  PellanEventNative* event = nullptr;
  {
    std::lock_guard<std::mutex> lock(stubMutex);
    handler = context->handler;
    if (handler == nullptr) return;
    event = new PellanEventNative{stubCopy(type), stubCopy(payload)};
    stubEvents.insert(event);
  }
  handler(event, nullptr);
}

void stubReleaseEvent(PellanEventNative* event) {
  std::free(const_cast<char*>(event->event_type));
  std::free(const_cast<char*>(event->payload));
  delete event;
}

// Escapes quotes and backslashes and passes other characters through, so the text must not contain
// control characters.
std::string stubJsonText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

extern "C" {

// The script is shared by the whole process, so each fixture resets it when built. Contexts,
// events and the last recorded texts are left as they are; calls still waiting are let go.
void pellan_stub_reset(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubHeld = false;
  stubGate.notify_all();
  stubFailStatus = 0;
  stubStartFailStatus = 0;
  stubRefuseInit = false;
  stubStartCalls = 0;
  stubStopCalls = 0;
}

void pellan_stub_hold(int held) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubHeld = held != 0;
  stubGate.notify_all();
}

int pellan_stub_waiting_calls(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  return stubWaiting;
}

void pellan_stub_fail_next(int32_t status, const char* message) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubFailStatus = status;
  stubFailMessage = message == nullptr ? "" : message;
}

void pellan_stub_fail_starts(int32_t status, const char* message) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubStartFailStatus = status;
  stubStartFailMessage = message == nullptr ? "" : message;
}

void pellan_stub_refuse_init(int refuse) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubRefuseInit = refuse != 0;
}

// Delivers on the calling thread, so a handler that was called has returned by the time this gives
// 1. 0 means that there is no newest context or that it has no handler.
int pellan_stub_emit(const char* event_type, const char* payload) {
  StubContext* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(stubMutex);
    context = stubNewest;
    if (context == nullptr || context->handler == nullptr) return 0;
  }
  stubDeliver(context, event_type, payload);
  return 1;
}

int pellan_stub_live_contexts(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  return static_cast<int>(stubContexts.size());
}

int pellan_stub_live_events(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  return static_cast<int>(stubEvents.size());
}

const char* pellan_stub_last_identifier(void) { return stubLastIdentifier.c_str(); }
const char* pellan_stub_last_ignored(void) { return stubLastIgnored.c_str(); }

int pellan_stub_start_calls(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  return stubStartCalls;
}

int pellan_stub_stop_calls(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  return stubStopCalls;
}

int pellan_stub_unstopped_clients(void) {
  std::lock_guard<std::mutex> lock(stubMutex);
  int count = 0;
  for (const StubContext* context : stubContexts) count += static_cast<int>(context->unstopped.size());
  return count;
}

void* pellan_init(const char* identifier, const char*, const char*, const char*) {
  std::lock_guard<std::mutex> lock(stubMutex);
  stubLastIdentifier = identifier == nullptr ? "" : identifier;
  if (stubRefuseInit) return nullptr;
  auto* context = new StubContext;
  stubContexts.insert(context);
  stubNewest = context;
  return context;
}

int32_t pellan_free(void* raw) {
  auto* context = static_cast<StubContext*>(raw);
  std::lock_guard<std::mutex> lock(stubMutex);
  // The set is searched by address before anything is read through the pointer, so null or an
  // already freed context gives an error code.
  if (stubContexts.erase(context) == 0) return PELLAN_INVALID_PARAMETER;
  if (stubNewest == context) stubNewest = nullptr;
  // Events not released by the application go with the context (the stub has one context at a time in use).
  for (PellanEventNative* event : stubEvents) stubReleaseEvent(event);
  stubEvents.clear();
  delete context;
  return PELLAN_OK;
}

// The text belongs to the context and lasts until another failure is recorded or the context is
// freed; it must not go to pellan_free_string.
const char* pellan_get_last_error(void* raw) {
  auto* context = static_cast<StubContext*>(raw);
  return context->lastError.empty() ? nullptr : context->lastError.c_str();
}

void pellan_free_string(char* text) { std::free(text); }

int32_t pellan_set_event_handler(void* raw, PellanEventCallback callback, void*) {
  auto* context = static_cast<StubContext*>(raw);
  std::lock_guard<std::recursive_mutex> handlerLock(stubHandlerMutex);
  std::lock_guard<std::mutex> lock(stubMutex);
  context->handler = callback;
  return PELLAN_OK;
}

int32_t pellan_free_event(void*, PellanEventNative* event) {
  std::lock_guard<std::mutex> lock(stubMutex);
  // A second release of the same event finds nothing in the set and gives an error code instead of
  // freeing twice.
  if (stubEvents.erase(event) == 0) return PELLAN_INVALID_PARAMETER;
  stubReleaseEvent(event);
  return PELLAN_OK;
}

int32_t pellan_client_create(void* raw, const char* workspace_dir, const char* ignore_directories, char** client_id) {
  auto* context = static_cast<StubContext*>(raw);
  int32_t status = 0;
  if (stubFailure(context, &status)) return status;
  std::lock_guard<std::mutex> lock(stubMutex);
  stubLastIgnored = ignore_directories;
  const std::string id = "client-" + std::to_string(++context->nextClient);
  context->clients[id] = workspace_dir;
  context->unstopped.insert(id);
  *client_id = stubCopy(id);
  return PELLAN_OK;
}

int32_t pellan_client_start(void* raw, const char* client_id) {
  auto* context = static_cast<StubContext*>(raw);
  int32_t status = 0;
  if (stubFailure(context, &status)) return status;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(stubMutex);
    // A refused start returns before the counter, so pellan_stub_start_calls leaves it out, and
    // the client stays in unstopped until it is stopped.
    if (stubStartFailStatus != 0) {
      context->lastError = stubStartFailMessage;
      return stubStartFailStatus;
    }
    ++stubStartCalls;
    const auto client = context->clients.find(client_id);
    if (client == context->clients.end()) return PELLAN_INVALID_PARAMETER;
    context->running[client_id] = true;
    folder = client->second;
  }
  // Sent after stubMutex is released, since stubDeliver locks it again and it is not recursive.
  // The handler gets the event before the start call returns.
  stubDeliver(context, "pellan.knowledge.status",
              "{\"running\":true,\"scanning\":true,\"processing\":false,\"pendingCount\":0,\"clientId\":" +
                  stubJsonText(client_id) + ",\"workspaceDir\":" + stubJsonText(folder) + ",\"sequence\":1}");
  return PELLAN_OK;
}

int32_t pellan_client_stop(void* raw, const char* client_id) {
  auto* context = static_cast<StubContext*>(raw);
  int32_t status = 0;
  if (stubFailure(context, &status)) return status;
  // The wait comes before the lock and the counter: a held stop shows up as a waiting call, and as
  // a stop only after the gate opens.
  stubWaitWhileHeld();
  std::lock_guard<std::mutex> lock(stubMutex);
  ++stubStopCalls;
  context->running[client_id] = false;
  context->unstopped.erase(client_id);
  return PELLAN_OK;
}

int32_t pellan_index_status(void* raw, const char* client_id, char** out) {
  auto* context = static_cast<StubContext*>(raw);
  int32_t status = 0;
  if (stubFailure(context, &status)) return status;
  // There is no wait at the gate here, so status still answers while stops and searches are held.
  std::lock_guard<std::mutex> lock(stubMutex);
  const auto client = context->clients.find(client_id);
  if (client == context->clients.end()) return PELLAN_INVALID_PARAMETER;
  const bool running = context->running[client_id];
  *out = stubCopy(std::string("{\"running\":") + (running ? "true" : "false") +
                  ",\"indexedFileCount\":3,\"indexedChunkCount\":12,\"indexedEmbeddingCount\":12,\"extra\":1," +
                  "\"workspaceDir\":" + stubJsonText(client->second) + "}");
  return PELLAN_OK;
}

int32_t pellan_search(void* raw, const char* client_id, const char* query, const char* options, char** out) {
  auto* context = static_cast<StubContext*>(raw);
  int32_t status = 0;
  if (stubFailure(context, &status)) return status;
  stubWaitWhileHeld();
  std::lock_guard<std::mutex> lock(stubMutex);
  // The client is looked up after the gate opens. The answer below pastes the options in
  // unescaped, so they must be valid JSON; its results mix an object with the bare number 7, and
  // it has no pendingCount, so readers must cope with both.
  if (context->clients.count(client_id) == 0) return PELLAN_INVALID_PARAMETER;
  *out = stubCopy("{\"status\":\"ok\",\"query\":" + stubJsonText(query) + ",\"options\":" + options +
                  ",\"results\":[{\"path\":\"a.pdf\",\"page\":3,\"score\":0.8,\"snippet\":\"x\"},7],"
                  "\"indexedFileCount\":3,\"indexedChunkCount\":12}");
  return PELLAN_OK;
}

}  // extern "C"
