/*
 * Runs the knowledge-index library on one thread fed by one queue. send() and close() add requests
 * and the library's callback adds event records; run() takes them in order and posts replies and
 * events to the owner. initialize creates the library context that the other requests need, and
 * shutdown releases it and ends the loop. Event records belong to the library and are handed back
 * from the worker's thread while the context exists.
 */
#include "cases/knowledge/core/pellan_worker.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "common/c_text.h"

namespace dorvane {
namespace {

// The worker of each native listener slot. The library's callback carries no user data, so each listener is a
// function of its own that finds its worker here. A slot is emptied only after the library has confirmed that the
// handler is removed and no call of it is running.
std::array<std::atomic<PellanWorker*>, PellanWorker::kListenerSlots> pellanListenerWorkers{};
// Serialises claiming and emptying slots between workers. The callback does not take it; it relies
// on the atomic pointer alone.
std::mutex pellanListenerSlotsMutex;

// The request helpers report bad input by throwing; handle() turns the text into the failure
// reply. The returned reference points into `data`.
const nlohmann::json& pellanRequiredMember(const nlohmann::json& data, const char* name) {
  const auto found = data.find(name);
  if (found == data.end()) throw std::runtime_error(std::string("Missing request field: ") + name);
  return *found;
}

std::string pellanRequiredText(const nlohmann::json& data, const char* name) {
  const nlohmann::json& value = pellanRequiredMember(data, name);
  if (!value.is_string()) throw std::runtime_error(std::string("Request field is not a text: ") + name);
  return value.get<std::string>();
}

// A missing or null field gives an empty map, which is passed to the library as "{}"; a value of
// another kind is an error.
nlohmann::json pellanOptionalMap(const nlohmann::json& data, const char* name) {
  const auto found = data.find(name);
  if (found == data.end() || found->is_null()) return nlohmann::json::object();
  if (!found->is_object()) throw std::runtime_error(std::string("Request field is not a map: ") + name);
  return *found;
}

}  // namespace

// Each Slot value yields a function with its own address, which is how a call without user data
// still tells whose event it is.
template <int Slot>
void PellanWorker::nativeListener(PellanEventNative* event, void*) {
  queueNativeEvent(Slot, event);
}

// Runs on whichever thread the library calls from, so it only queues the pointer; decoding and
// release happen later on the worker's thread.
void PellanWorker::queueNativeEvent(int slot, PellanEventNative* event) {
  PellanWorker* worker = pellanListenerWorkers[slot].load(std::memory_order_acquire);
  if (worker == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(worker->mutex_);
    worker->queue_.push_back(NativeEvent{event});
  }
  worker->wake_.notify_one();
}

// The thread holds its own shared_ptr, so the worker lives until run() returns even if the caller
// drops its copy. The caller must join or detach the returned thread before destroying it, and
// `library` must outlive the worker.
PellanWorker::Started PellanWorker::start(PellanFFI& library, Post post) {
  auto worker = std::make_shared<PellanWorker>(library, std::move(post));
  std::thread thread([worker] { worker->run(); });
  return {std::move(worker), std::move(thread)};
}

PellanWorker::PellanWorker(PellanFFI& library, Post post) : library_(library), post_(std::move(post)) {}

PellanWorker::~PellanWorker() = default;

// A message that fromMap cannot read is dropped without a reply.
void PellanWorker::send(nlohmann::json message) {
  std::optional<PellanWorkerMessage> request = PellanWorkerMessage::fromMap(message);
  if (!request) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(*request));
  }
  wake_.notify_one();
}

void PellanWorker::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return;
    // The flag and the shutdown request are set under one lock, so a second close() queues
    // nothing. Requests still waiting ahead of the shutdown are then skipped by run().
    closing_ = true;
    queue_.push_back(PellanWorkerMessage{PellanMessageType::shutdown, nlohmann::json::object(), 0});
  }
  wake_.notify_one();
}

// Posts "ready" before taking the first item and "ended" after the last, so the owner can tell
// when the thread no longer handles anything.
void PellanWorker::run() {
  post_({{"type", "ready"}});
  for (;;) {
    Item item;
    bool closing = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
      // Copied under the same lock that takes the item. With [search, shutdown] queued by close(),
      // the search is skipped; one already inside the library still finishes and posts its reply.
      closing = closing_;
    }
    // Events are handled after close() as well, since their records still have to go back to the
    // library.
    if (auto* native = std::get_if<NativeEvent>(&item)) {
      handleNativeEvent(native->event);
      continue;
    }
    const auto& request = std::get<PellanWorkerMessage>(item);
    if (closing && request.type != PellanMessageType::shutdown) continue;  // its caller has been answered
    if (!handle(request)) break;
  }
  post_({{"type", "ended"}});
}

// Returns false only for shutdown, which has no reply of its own. Any standard exception from
// another request becomes its failure reply, and the loop goes on.
bool PellanWorker::handle(const PellanWorkerMessage& message) {
  if (message.type == PellanMessageType::shutdown) {
    shutdown();
    return false;
  }
  nlohmann::json reply;
  try {
    reply = pellanSuccessReply(message.requestId, dispatch(message));
  } catch (const std::exception& error) {
    reply = pellanFailureReply(message.requestId, error.what());
  }
  // Posted outside the try, so an exception from posting cannot produce a second reply to the same
  // request.
  post_(std::move(reply));
  return true;
}

// Fields are read before requireContext(), so a malformed request is reported as such even before
// initialize. The CString locals stay in scope until the library call that uses their pointers has
// returned.
nlohmann::json PellanWorker::dispatch(const PellanWorkerMessage& message) {
  const nlohmann::json& data = message.data;
  switch (message.type) {
    case PellanMessageType::initialize:
      initialize(data);
      return nlohmann::json::object();
    case PellanMessageType::createClient:
      return createClient(data);
    case PellanMessageType::start: {
      const CString id = makeCString(pellanRequiredText(data, "clientId"));
      requireContext();
      callResult(library_.clientStart()(context_, id.get()));
      return nlohmann::json::object();
    }
    case PellanMessageType::stop: {
      const CString id = makeCString(pellanRequiredText(data, "clientId"));
      requireContext();
      callResult(library_.clientStop()(context_, id.get()));
      return nlohmann::json::object();
    }
    case PellanMessageType::search: {
      const CString id = makeCString(pellanRequiredText(data, "clientId"));
      const CString query = makeCString(pellanRequiredText(data, "query"));
      const nlohmann::json& options = pellanRequiredMember(data, "options");
      if (!options.is_object()) throw std::runtime_error("Request field is not a map: options");
      const CString optionsText = makeCString(options.dump());
      requireContext();
      return callJson([&](char** out) {
        return library_.search()(context_, id.get(), query.get(), optionsText.get(), out);
      });
    }
    case PellanMessageType::status: {
      const CString id = makeCString(pellanRequiredText(data, "clientId"));
      requireContext();
      return callJson([&](char** out) { return library_.indexStatus()(context_, id.get(), out); });
    }
    case PellanMessageType::shutdown:
      // handle() deals with shutdown before dispatching, so reaching this is treated like an
      // unknown request.
      break;
  }
  throw std::runtime_error("Unknown Pellan request");
}

void PellanWorker::initialize(const nlohmann::json& data) {
  // A second initialize succeeds without effect: its settings are not read while a context exists.
  if (context_ != nullptr) return;
  const CString identifier = makeCString(pellanRequiredText(data, "identifier"));
  const CString fileParser = makeCString(pellanOptionalMap(data, "fileParserProviderConfig").dump());
  const CString embedding = makeCString(pellanOptionalMap(data, "embeddingProviderConfig").dump());
  const CString reranker = makeCString(pellanOptionalMap(data, "rerankerProviderConfig").dump());
  library_.loadLibrary();
  void* context = library_.init()(identifier.get(), fileParser.get(), embedding.get(), reranker.get());
  if (context == nullptr) throw std::runtime_error("Failed to initialize Pellan: pellan_init returned no context");
  // Set before the handler is registered, because registerEventHandler() and lastError() both need
  // the context.
  context_ = context;
  try {
    registerEventHandler();
  } catch (...) {
    // A context without its event handler is of no use: release it, so a later initialize starts afresh.
    library_.free()(context_);
    context_ = nullptr;
    throw;
  }
}

nlohmann::json PellanWorker::createClient(const nlohmann::json& data) {
  const CString folder = makeCString(pellanRequiredText(data, "workspaceDir"));
  nlohmann::json ignored = nlohmann::json::array();
  if (const auto list = data.find("ignoreDirectories"); list != data.end() && !list->is_null()) {
    if (!list->is_array()) throw std::runtime_error("Request field is not a list: ignoreDirectories");
    for (const nlohmann::json& item : *list) {
      // Entries that are not texts are left out: ["a", 3, "b"] becomes ["a", "b"]. Without a list
      // the library gets "[]".
      if (item.is_string()) ignored.push_back(item);
    }
  }
  const CString ignoredText = makeCString(ignored.dump());
  if (context_ == nullptr) throw std::runtime_error("Pellan is not initialized");
  // Zeroed, so the slot reads as null when the library writes no text into it.
  auto* slot = static_cast<char**>(std::calloc(1, sizeof(char*)));
  if (slot == nullptr) throw std::bad_alloc();
  const std::int32_t status = library_.createClient()(context_, folder.get(), ignoredText.get(), slot);
  char* text = *slot;
  std::free(slot);
  std::string id = cStringToText(text);
  // The id is already copied, and the text goes back before the status is checked, so a failed
  // call returns its text too.
  if (text != nullptr) library_.freeString()(text);
  if (status != PELLAN_OK) {
    std::string message = "Failed to create Pellan client: " + pellanStatusText(status);
    if (const std::string detail = lastError(); !detail.empty()) message += ": " + detail;
    throw std::runtime_error(message);
  }
  return {{"clientId", std::move(id)}};
}

// The order matters: remove the handler so that no new events come, empty the slot, return the
// queued records, and only then free the context they need.
void PellanWorker::shutdown() {
  if (context_ == nullptr) return;
  library_.setEventHandler()(context_, nullptr, nullptr);
  closeListener();
  // The records already queued go back to the library while its context still exists.
  std::deque<Item> rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock and released after it, so no library call is made while the queue
    // is locked.
    rest.swap(queue_);
  }
  for (Item& item : rest) {
    if (auto* native = std::get_if<NativeEvent>(&item)) releaseEvent(native->event);
  }
  library_.free()(context_);
  context_ = nullptr;
}

void PellanWorker::registerEventHandler() {
  if (context_ == nullptr) throw std::runtime_error("Pellan is not initialized");
  // Gives up a slot still held, so a worker never occupies two.
  closeListener();
  static constexpr std::array<PellanEventCallback, kListenerSlots> listeners = {
      &nativeListener<0>, &nativeListener<1>, &nativeListener<2>, &nativeListener<3>,
      &nativeListener<4>, &nativeListener<5>, &nativeListener<6>, &nativeListener<7>};
  {
    std::lock_guard<std::mutex> lock(pellanListenerSlotsMutex);
    for (int slot = 0; slot < kListenerSlots; ++slot) {
      if (pellanListenerWorkers[slot].load(std::memory_order_relaxed) == nullptr) {
        // Searching and claiming share one lock, so two workers cannot take the same slot. The
        // slot is filled before the library learns of the listener, so an event arriving at once
        // already finds its worker.
        pellanListenerWorkers[slot].store(this, std::memory_order_release);
        listenerSlot_ = slot;
        break;
      }
    }
  }
  if (listenerSlot_ < 0) throw std::runtime_error("Failed to register Pellan event handler: no free listener");
  const std::int32_t status = library_.setEventHandler()(context_, listeners[listenerSlot_], nullptr);
  if (status != PELLAN_OK) {
    // The slot is given back for other workers; the context stays, so lastError() still works, and
    // initialize() frees it when the exception arrives.
    closeListener();
    std::string message = "Failed to register Pellan event handler: " + pellanStatusText(status);
    if (const std::string detail = lastError(); !detail.empty()) message += ": " + detail;
    throw std::runtime_error(message);
  }
}

// -1 means that no slot is held, which makes a repeated call do nothing.
void PellanWorker::closeListener() {
  if (listenerSlot_ < 0) return;
  std::lock_guard<std::mutex> lock(pellanListenerSlotsMutex);
  pellanListenerWorkers[listenerSlot_].store(nullptr, std::memory_order_release);
  listenerSlot_ = -1;
}

// Everything needed is copied or parsed before releaseEvent(), since the record's texts must not
// be read after it. Events of other types are released without being posted.
void PellanWorker::handleNativeEvent(PellanEventNative* event) {
  if (event == nullptr) return;
  const std::string type = cStringToText(event->event_type);
  if (type != kPellanStatusEventType) {
    releaseEvent(event);
    return;
  }
  nlohmann::json message;
  try {
    nlohmann::json payload = nlohmann::json::parse(cStringToText(event->payload));
    // The owner always gets a map: a payload of [1, 2] becomes {"data": [1, 2]}.
    if (!payload.is_object()) payload = nlohmann::json{{"data", std::move(payload)}};
    message = {{"type", "event"}, {"eventType", type}, {"payload", std::move(payload)}};
  } catch (const std::exception& error) {
    // A payload that cannot be parsed is reported as an error message instead of leaving the
    // function, so the record is still released below.
    message = {{"type", "eventError"}, {"error", error.what()}};
  }
  releaseEvent(event);
  post_(std::move(message));
}

void PellanWorker::releaseEvent(PellanEventNative* event) {
  if (context_ != nullptr) library_.freeEvent()(context_, event);
}

void PellanWorker::requireContext() const {
  if (context_ == nullptr) throw std::runtime_error("Pellan is not initialized");
}

std::string PellanWorker::lastError() {
  if (context_ == nullptr) return {};
  return cStringToText(library_.getLastError()(context_));
}

// An invalid parameter gives "Pellan call failed: invalid parameter (code: N)", followed by the
// library's own detail when it has one.
void PellanWorker::callResult(std::int32_t status) {
  if (status == PELLAN_OK) return;
  std::string message =
      "Pellan call failed: " + pellanStatusText(status) + " (code: " + std::to_string(status) + ")";
  if (const std::string detail = lastError(); !detail.empty()) message += ": " + detail;
  throw std::runtime_error(message);
}

nlohmann::json PellanWorker::callJson(const std::function<std::int32_t(char**)>& call) {
  auto* slot = static_cast<char**>(std::calloc(1, sizeof(char*)));
  if (slot == nullptr) throw std::bad_alloc();
  std::int32_t status = PELLAN_ERROR;
  try {
    status = call(slot);
  } catch (...) {
    // The callback also looks the function up, which throws if the library does not export it; the
    // slot must not leak then.
    std::free(slot);
    throw;
  }
  char* text = *slot;
  std::free(slot);
  std::string decoded = cStringToText(text);
  if (text != nullptr) library_.freeString()(text);
  // Checked only after the text is returned and before parsing, so a failed call reports its
  // status and not a JSON error.
  callResult(status);
  nlohmann::json result = nlohmann::json::parse(decoded);
  if (!result.is_object()) throw std::runtime_error("Pellan answered JSON that is not an object");
  return result;
}

}  // namespace dorvane
