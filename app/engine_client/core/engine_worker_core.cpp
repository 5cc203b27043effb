/*
 * Turns worker requests into calls on the engine's C interface and posts the answers to a shared
 * output. handle() either answers at once with what dispatch() returns or, for a message, queues a
 * turn whose thread posts the reply later. An initialize request must come first: it creates the
 * engine context and opens the port that carries engine events to the same output. A non-zero
 * engine status becomes an exception, which handle() logs and posts as a failed reply. At shutdown
 * the turns are ended before the context is freed, because they use its pointer from other
 * threads.
 */
#include "engine_client/core/engine_worker_core.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "borvik.h"
#include "common/c_text.h"
#include "engine_client/core/engine_library.h"
#include "engine_client/core/event_port_registry.h"
#include "engine_client/core/worker_error.h"

namespace dorvane::engine {
namespace {

using json = nlohmann::json;
using Text = EngineWorkerCore::Text;

EngineLibrary& library() { return EngineLibrary::instance(); }

void log(std::string_view prefix, std::string_view text) {
  // A string_view need not end in a null character, so both parts are printed with an explicit
  // length.
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(text.size()),
               text.data());
}

// An optional text for the engine: absent or empty becomes a null pointer.
CString optionalCString(const Text& text) { return text && !text->empty() ? makeCString(*text) : CString(); }
// The same rule for a plain string. automationUpdate() relies on it: a key missing from the
// request becomes an empty string in dispatch() and a null pointer here.
CString optionalCString(const std::string& text) { return text.empty() ? CString() : makeCString(text); }

void checkStatus(int32_t status, std::string_view failure) {
  // Zero is the one status that counts as success; positive and negative values both throw.
  if (status != 0) throw EngineError::plain(statusFailure(failure, status));
}

// Runs `body`, turning any failure into a plain error whose message is `wrap` followed by the failure's text.
template <typename Body>
auto wrapped(std::string_view wrap, Body&& body) -> decltype(body()) {
  try {
    // Returning the call directly also works when the body returns nothing, so one template serves
    // the methods with a result and those without. Prefixes go on the outside: a refused rename
    // reads "Rename session failed: " and then the text of the inner "Failed to rename session"
    // error.
    return body();
  } catch (const std::exception& error) {
    throw EngineError::plain(std::string(wrap) + errorTextForm(error));
  }
}

// The text the engine handed out through an out-parameter, released back to the engine; `fallback` for null.
std::string takeText(char* text, std::string_view fallback) {
  // With a null text there is nothing to release, so the engine's free function is not called.
  if (text == nullptr) return std::string(fallback);
  // The copy has to be complete before the next line, which ends the life of the engine's buffer.
  std::string copy = cStringToText(text);
  library().freeString()(text);
  return copy;
}

// The objects of an array, moved out of it: a history's lines hold whole written files.
// The JSON the engine handed out through an out-parameter (`fallback` for null), read where it lies and then
// released: a history holds whole written files, which a copy would hold once more.
json takeJson(char* text, std::string_view fallback) {
  if (text == nullptr) return json::parse(fallback);
  // parse() throws on malformed text, and the owner releases the buffer on that path as well as on
  // the normal one. The parsed value holds its own strings, so it does not depend on the buffer
  // after the return.
  const std::unique_ptr<char, void (*)(char*)> owned(text, library().freeString());
  return json::parse(std::string_view(text));
}

// Takes the value as its own copy, so moving elements out leaves the caller's document untouched.
// Elements of another kind are dropped: [{"id":1}, null, 3] becomes [{"id":1}], and a value that
// is not an array becomes [].
json objectsOf(json value) {
  json objects = json::array();
  if (!value.is_array()) return objects;
  for (json& element : value) {
    if (element.is_object()) objects.push_back(std::move(element));
  }
  return objects;
}

// The objects of the array under `key` of a decoded list document; empty when the shape is different.
json listUnder(const json& document, const char* key) {
  if (!document.is_object()) return json::array();
  // Looked up with find(), because operator[] on a const document requires the key to exist.
  const auto found = document.find(key);
  return found == document.end() ? json::array() : objectsOf(*found);
}

// Reads a request's data map; a required key that is absent or of another kind fails the request.
class DataReader {
 public:
  // Keeps a reference and no copy, so a reader must not outlive the request whose data it reads.
  explicit DataReader(const json& data) : data_(data) {}

  std::string text(const char* key) const {
    const json* value = find(key);
    // A JSON null fails here like an absent key; an empty string passes, since only the kind is
    // checked.
    if (value == nullptr || !value->is_string()) throw invalid(key);
    return value->get<std::string>();
  }
  Text optionalText(const char* key) const {
    const json* value = find(key);
    // Absent and null mean the same, "not given". A value of the wrong kind still fails the
    // request and is not taken as absent, so a caller's mistake does not silently turn into a
    // default.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw invalid(key);
    return value->get<std::string>();
  }
  int64_t integer(const char* key) const {
    const std::optional<int64_t> value = optionalInteger(key);
    if (!value) throw invalid(key);
    return *value;
  }
  std::optional<int64_t> optionalInteger(const char* key) const {
    const json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    // Accepts whole-number JSON values, signed or unsigned. A number written as 3.0 is a
    // floating-point value and is refused.
    if (!value->is_number_integer()) throw invalid(key);
    return value->get<int64_t>();
  }
  bool boolean(const char* key) const {
    const std::optional<bool> value = optionalBoolean(key);
    if (!value) throw invalid(key);
    return *value;
  }
  std::optional<bool> optionalBoolean(const char* key) const {
    const json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_boolean()) throw invalid(key);
    return value->get<bool>();
  }

 private:
  const json* find(const char* key) const {
    // Data that is not an object behaves like an empty map: required keys fail and optional ones
    // read as absent. Requests that read no keys, such as sessionList, therefore work without a
    // map.
    if (!data_.is_object()) return nullptr;
    const auto found = data_.find(key);
    // The pointer leads into the request's own data; the readers above copy the value out before
    // they return.
    return found == data_.end() ? nullptr : &*found;
  }
  static EngineError invalid(const char* key) {
    // Names the key but not the value, so request contents do not reach the log or the reply
    // through this message.
    return EngineError::plain(std::string("Invalid request data: \"") + key + "\"");
  }

  const json& data_;
};

// One message turn, run on the session's turn thread.
TurnOutcome runTurn(borvik_context* context, const std::string& message, const std::string& model,
                    const Text& sessionId, const Text& expertId, const Text& roleOverride) {
  // The function reports failure through its outcome and lets no standard exception out, since it
  // runs on a turn thread, outside the try block of handle().
  try {
    const CString session = optionalCString(sessionId);
    const CString text = makeCString(message);
    const CString modelText = makeCString(model);
    const CString expert = optionalCString(expertId);
    const CString role = optionalCString(roleOverride);
    // Zeroed first, so a field the engine leaves unset is null or zero and not random memory.
    borvik_agent_response_t response{};
    library().load();
    const int32_t status = library().sessionProcessMessage()(context, session.get(), text.get(), modelText.get(),
                                                             expert.get(), role.get(), &response);
    if (status != 0) return TurnOutcome::failed(statusFailure("Agent processing failed", status));
    json result = json::object();
    // The texts are copied into the result before they are handed back to the engine below;
    // reversing the two steps would read released memory.
    result["content"] = cStringToText(response.content);
    result["sessionId"] = cStringToText(response.session_id);
    result["tokenUsage"] = response.total_tokens;
    result["stopReason"] = cStringToText(response.stop_reason);
    result["isApiError"] = response.is_api_error;
    const auto freeString = library().freeString();
    freeString(response.content);
    freeString(response.session_id);
    freeString(response.stop_reason);
    return TurnOutcome::succeeded(std::move(result));
  } catch (const std::exception& error) {
    return TurnOutcome::failed(compactError(errorTextForm(error), "Message processing failed"));
  }
}

// The error text a failed turn is answered with: the turn's own error, compacted as the worker passes it on.
std::string turnErrorText(const std::string& error) {
  // Guarantees some text after "Exception: " even when the turn gave no reason.
  const std::string message = error.empty() ? "unknown error" : error;
  const std::string wrapped = compactError("Exception: " + message, "Message processing failed");
  return compactError("Exception: " + wrapped);
}

}  // namespace

// Only stores its arguments. The library is opened and the context created when an initialize
// request arrives, so a failure there can be answered as a normal reply.
EngineWorkerCore::EngineWorkerCore(std::shared_ptr<WorkerOutput> output, EngineWorkerOptions options)
    : output_(std::move(output)), options_(options) {}

EngineWorkerCore::~EngineWorkerCore() {
  // After a shutdown request the work is already done and is not repeated. Otherwise the
  // destructor ends the turns and releases the context itself, and may block for the configured
  // turn wait.
  if (!shut_down_) shutdown();
}

// Gives a request its answer in one of three ways: a signal for shutdown, a reply from here, or a
// reply from a turn thread. Standard exceptions from the steps below end in the catch block, so a
// bad request costs one failed reply and the core goes on to the next.
void EngineWorkerCore::handle(const WorkerRequest& request) {
  try {
    // Handled before the initialize check, so a worker that was never initialized can still be
    // shut down.
    if (request.type == WorkerRequestType::shutdown) {
      shutdown();
      output_->postSignal(WorkerSignal::shutDown);
      return;
    }
    if (request.type == WorkerRequestType::initialize) {
      handleInitialize(request.data);
      output_->postReply(WorkerReply::succeeded(request.requestId, json::object()));
      return;
    }
    // Tells a caller that sent no initialize request apart from one whose initialize request
    // failed; the second passes here and meets requireContext() instead.
    if (!received_initialize_) throw EngineError::state("Worker not initialized");
    if (request.type == WorkerRequestType::sessionProcessMessage) {
      const DataReader data(request.data);
      // The keys are read here, before the turn is queued, so a missing "message" or "model" is
      // answered at once by the catch block.
      sessionProcessMessage(request.requestId, data.text("message"), data.text("model"),
                            data.optionalText("sessionId"), data.optionalText("expertId"),
                            data.optionalText("roleOverride"));
      return;  // answered from the turn's thread
    }
    // dispatch() has to finish before a success reply exists, so an exception inside it leaves the
    // failed reply as the only one.
    output_->postReply(WorkerReply::succeeded(request.requestId, dispatch(request)));
  } catch (const std::exception& error) {
    const std::string text = compactError(errorTextForm(error));
    log("[isolate] Error handling message: ", text);
    output_->postReply(WorkerReply::failed(request.requestId, text));
  }
}

void EngineWorkerCore::reapIdleSessionWorker(const std::string& key) { turns_.endIfIdle(key); }

void EngineWorkerCore::handleInitialize(const json& data) {
  // Set before anything can fail. After a failed start, later requests then report "Borvik is not
  // initialized" and no longer "Worker not initialized".
  received_initialize_ = true;
  // A start after a shutdown makes the core live again, so the destructor has to clean up once
  // more.
  shut_down_ = false;
  // A second request after a successful one changes nothing. After a failed one it tries again rather than
  // reporting success for an engine that is not there.
  if (initialized_) return;
  const DataReader reader(data);
  initialize(reader.optionalText("identifier"), reader.optionalText("baseDir"), reader.optionalText("workspaceDir"),
             reader.optionalText("dbFile"));
  // Comes second because the port is registered on the context that initialize() creates.
  setEventPort();
}

// Maps the request type to a method and wraps the result in the object the reply carries. Where
// several keys are read as arguments of one call, C++ does not fix their order of evaluation, so
// with two bad keys either one may be named in the error.
json EngineWorkerCore::dispatch(const WorkerRequest& request) {
  const DataReader data(request.data);
  switch (request.type) {
    case WorkerRequestType::setModelConfig:
      setModelConfig(data.text("modelProviderJson"));
      return {{"configured", true}};
    case WorkerRequestType::sessionCreate:
      return {{"sessionId", sessionCreate(data.optionalText("workspaceDir"), data.optionalText("displayName"))}};
    case WorkerRequestType::sessionGetHistory:
      // Without "maxMessages" the limit passed on is -1. "maxInputBytes" stays optional, because
      // its presence decides which engine function is called.
      return {{"historyText", sessionGetHistory(data.text("sessionId"), data.optionalInteger("maxMessages").value_or(-1),
                                                data.optionalInteger("maxInputBytes"))}};
    case WorkerRequestType::sessionGetToolInput:
      return {{"inputsText", sessionGetToolInput(data.text("sessionId"), data.text("toolCallId"))}};
    case WorkerRequestType::sessionDestroy:
      sessionDestroy(data.text("sessionId"));
      return json::object();
    case WorkerRequestType::sessionRename:
      sessionRename(data.text("sessionId"), data.text("displayName"));
      return json::object();
    case WorkerRequestType::sessionList:
      return {{"sessionInfo", sessionList()}};
    case WorkerRequestType::automationStart:
      automationStart();
      return {{"started", true}};
    case WorkerRequestType::automationStop:
      automationStop();
      return {{"stopped", true}};
    case WorkerRequestType::automationAdd:
      return {{"jobId", automationAdd(data.optionalText("name"), data.text("schedule"), data.text("message"),
                                      data.optionalText("model"), data.text("workspaceDir"))}};
    case WorkerRequestType::automationRemove:
      automationRemove(data.text("jobId"));
      return {{"removed", true}};
    case WorkerRequestType::automationList:
      return {{"jobs", automationList()}};
    case WorkerRequestType::automationSessionList:
      return {{"sessions", automationSessionList()}};
    case WorkerRequestType::automationUpdate:
      // Missing texts become empty strings, which the method passes to the engine as null
      // pointers. A missing "enabled" is sent as true, so a caller that wants a job to stay
      // disabled has to send false with the update.
      automationUpdate(data.text("jobId"), data.optionalText("name").value_or(""),
                       data.optionalText("schedule").value_or(""), data.optionalText("prompt").value_or(""),
                       data.optionalText("model").value_or(""), data.optionalText("workspaceDir").value_or(""),
                       data.optionalBoolean("enabled").value_or(true));
      return {{"updated", true}};
    case WorkerRequestType::registerMcpService:
      registerMcpService(data.text("serviceConfigJson"));
      return {{"registered", true}};
    case WorkerRequestType::skillAdd:
      skillAdd(data.text("directory"));
      return {{"added", true}};
    case WorkerRequestType::skillRemove:
      skillRemove(data.text("directory"));
      return {{"removed", true}};
    case WorkerRequestType::skillSetEnabled:
      skillSetEnabled(data.text("identifier"), data.boolean("enabled"));
      return {{"updated", true}};
    case WorkerRequestType::skillsList:
      // The decoded document is the reply itself, with its own keys, unlike the job and plugin
      // lists, which are placed under one key.
      return skillsList();
    case WorkerRequestType::skillsReload:
      skillsReload();
      return {{"reloaded", true}};
    case WorkerRequestType::pluginAdd:
      pluginAdd(data.text("manifestJson"), data.optionalText("basePath"));
      return {{"added", true}};
    case WorkerRequestType::pluginRemove:
      pluginRemove(data.text("name"));
      return {{"removed", true}};
    case WorkerRequestType::pluginSetEnabled:
      pluginSetEnabled(data.text("name"), data.boolean("enabled"));
      return {{"updated", true}};
    case WorkerRequestType::pluginList:
      return {{"plugins", pluginList()}};
    case WorkerRequestType::pluginsReload:
      pluginsReload();
      return {{"reloaded", true}};
    case WorkerRequestType::sessionStop:
      sessionStop(data.optionalText("sessionId"));
      return {{"stopped", true}};
    case WorkerRequestType::sessionStopAll:
      sessionStopAll();
      return {{"stoppedAll", true}};
    case WorkerRequestType::sessionSetApproval:
      sessionSetApproval(data.text("sessionId"), data.text("toolCallId"), data.integer("decision"));
      return {{"success", true}};
    case WorkerRequestType::sessionSetToolUserResponse:
      sessionSetToolUserResponse(data.text("sessionId"), data.text("toolCallId"), data.text("responseText"));
      return {{"success", true}};
    case WorkerRequestType::setPythonBinary:
      setPythonBinary(data.integer("type"), data.optionalText("version"), data.optionalText("path"),
                      data.optionalText("venvDir"));
      return {{"configured", true}};
    case WorkerRequestType::setNodeBinary:
      setNodeBinary(data.integer("type"), data.optionalText("version"), data.optionalText("path"),
                    data.optionalText("workspaceDir"));
      return {{"configured", true}};
    case WorkerRequestType::pluginSetSkillEnabled:
      pluginSetSkillEnabled(data.text("pluginName"), data.text("skillName"), data.boolean("enabled"));
      return {{"updated", true}};
    case WorkerRequestType::pluginSetMcpServerEnabled:
      pluginSetMcpServerEnabled(data.text("pluginName"), data.text("serverName"), data.boolean("enabled"));
      return {{"updated", true}};
    // handle() deals with these three before it calls dispatch(). Naming them, with no default
    // branch, lets a compiler warn when a new request type has no case.
    case WorkerRequestType::initialize:
    case WorkerRequestType::shutdown:
    case WorkerRequestType::sessionProcessMessage:
      break;
  }
  // Also reached by a number that was cast to the enum but matches none of its names.
  throw EngineError::plain("Unknown request type " + std::to_string(static_cast<int>(request.type)));
}

void EngineWorkerCore::requireContext() const {
  // Methods call this before they touch the engine. A live context also shows that the library was
  // loaded, so the function lookups that follow can still fail for a function the library does not
  // export, but not for a missing load.
  if (!initialized_ || context_ == nullptr) throw EngineError::state("Borvik is not initialized");
}

// ---- start and end ------------------------------------------------------------------------------------------

void EngineWorkerCore::initialize(const Text& identifier, const Text& baseDir, const Text& workspaceDir,
                                  const Text& dbFile) {
  // handleInitialize() returns early in this case; the check protects the existing context from
  // being overwritten by another caller.
  if (initialized_) throw EngineError::state("Borvik is already initialized");
  try {
    library().load();
    // The identifier is null only when absent; an empty one is passed as it is.
    const CString id = identifier ? makeCString(*identifier) : CString();
    const CString base = optionalCString(baseDir);
    const CString workspace = optionalCString(workspaceDir);
    const CString database = optionalCString(dbFile);
    // The C strings are locals of this block, so their pointers stay valid for the whole call.
    context_ = library().init()(id.get(), base.get(), workspace.get(), database.get());
    if (context_ == nullptr) throw EngineError::plain("Failed to initialize Borvik context");
    // Set last, so the flag is true only together with a context that is not null.
    initialized_ = true;
  } catch (const std::exception& error) {
    // Resets the state so that a later request can try again. No context exists on this path,
    // since nothing after a successful init() throws, and a wait of zero keeps the failed reply
    // from being held up.
    disposeResources(std::chrono::milliseconds(0));
    throw EngineError::plain("Borvik initialization failed: " + errorTextForm(error));
  }
}

void EngineWorkerCore::setEventPort() {
  requireContext();
  // Zero stands for "no port", so an open port is kept and not opened twice.
  if (event_port_ != 0) return;
  // The callback holds its own share of the output and not a pointer to this object, so an event
  // that arrives late does not reach into a destroyed core.
  std::shared_ptr<WorkerOutput> output = output_;
  // The port is opened before the engine hears of it, because the engine needs its number and may
  // post to it as soon as it is registered.
  event_port_ = EventPortRegistry::instance().open([output](std::string_view text) { output->postEvent(text); });
  int32_t status = -1;
  try {
    status = library().setNativeEventPort()(context_, EventPortRegistry::api(), event_port_);
  } catch (...) {
    // Both failure paths close the port and reset the number. Otherwise a port the engine never
    // accepted would stay open, and the check above would take it for a working one.
    EventPortRegistry::instance().close(event_port_);
    event_port_ = 0;
    throw;
  }
  if (status != 0) {
    EventPortRegistry::instance().close(event_port_);
    event_port_ = 0;
    throw EngineError::plain(statusFailure("Failed to set event port", status));
  }
}

void EngineWorkerCore::shutdown() {
  // Set first, so the destructor does not repeat the sequence even if a step below fails.
  shut_down_ = true;
  try {
    // Running turns end at their next stop check instead of running to their end.
    if (context_ != nullptr) {
      // Has its own handler so that a failed stop is logged and the resources are still released.
      // The turns then get no early stop and may use up the whole wait.
      try {
        library().sessionStopAll()(context_);
      } catch (const std::exception& error) {
        log("[isolate] Warning: Error stopping sessions: ", errorTextForm(error));
      }
    }
    // The wait is bounded; a turn that outlasts it decides below whether the context may be freed.
    disposeResources(options_.shutdownTurnWait);
  } catch (const std::exception& error) {
    log("[isolate] Warning: Error freeing context: ", errorTextForm(error));
  }
}

void EngineWorkerCore::disposeResources(std::chrono::milliseconds turnWait) {
  // Ended first, while the context is still whole, because a running turn holds its raw pointer.
  const bool turnsReturned = turns_.endAll(turnWait);
  // Clearing the member before the engine calls below means that a failure in them cannot leave a
  // pointer that a second call would free again.
  borvik_context* context = std::exchange(context_, nullptr);
  initialized_ = false;
  if (context != nullptr && event_port_ != 0) {
    try {
      // The engine is told to forget the port before the port is closed, and this needs the
      // context, so it also comes before the context is freed.
      library().setNativeEventPort()(context, nullptr, 0);
    } catch (...) {
      // The port is closed below in any case; events posted to it then go nowhere.
    }
  }
  if (event_port_ != 0) {
    EventPortRegistry::instance().close(event_port_);
    event_port_ = 0;
  }
  if (context == nullptr) return;
  // Freeing now would pull the memory from under the thread that is still inside the engine.
  // Leaving the context allocated costs memory but keeps that thread's pointer valid.
  if (!turnsReturned) {
    log("[isolate] Warning: ", "a message turn is still running in the engine; the engine context is not freed");
    return;
  }
  library().freeContext()(context);
}

// ---- sessions and messages ----------------------------------------------------------------------------------

void EngineWorkerCore::sessionProcessMessage(int64_t requestId, std::string message, std::string model,
                                             Text sessionId, Text expertId, Text roleOverride) {
  requireContext();
  const bool hasSessionId = sessionId && !sessionId->empty();
  // Copied out before sessionId is moved into the closure below. A message without a session id,
  // or with an empty one, gets a fresh key of its own, as there is no session to queue it under.
  const std::string key = hasSessionId ? *sessionId : turns_.allocateEphemeralKey();
  // The turn gets its own copy of the pointer, so it does not read context_, which
  // disposeResources() may clear from another thread. That copy is the reason the context must
  // outlive the turn.
  borvik_context* context = context_;
  std::shared_ptr<WorkerOutput> output = output_;
  turns_.enqueue(
      key, hasSessionId,
      [context, message = std::move(message), model = std::move(model), sessionId = std::move(sessionId),
       expertId = std::move(expertId), roleOverride = std::move(roleOverride)] {
        return runTurn(context, message, model, sessionId, expertId, roleOverride);
      },
      [output, requestId](TurnOutcome outcome, const std::string& idleKey) {
        WorkerReply reply = outcome.success ? WorkerReply::succeeded(requestId, std::move(outcome.result))
                                            : WorkerReply::failed(requestId, turnErrorText(outcome.error));
        // Added to both kinds of reply, so the receiver gets the key after a failed turn too.
        reply.idleKey = idleKey;
        output->postReply(std::move(reply));
      });
}

std::string EngineWorkerCore::sessionCreate(const Text& workspaceDir, const Text& displayName) {
  requireContext();
  // The closure runs before wrapped() returns, which is why it may capture the arguments by
  // reference.
  return wrapped("New session failed: ", [&] {
    const CString name = optionalCString(displayName);
    const CString workspace = optionalCString(workspaceDir);
    char* id = nullptr;
    // The engine takes the name before the workspace, the reverse of this method's parameters.
    // Both are texts, so a swap would compile without complaint.
    checkStatus(library().sessionCreate()(context_, name.get(), workspace.get(), &id), "Failed to create new session");
    return takeText(id, "");
  });
}

void EngineWorkerCore::sessionDestroy(const std::string& sessionId) {
  requireContext();
  wrapped("Delete session failed: ", [&] {
    const CString id = makeCString(sessionId);
    checkStatus(library().sessionDestroy()(context_, id.get()), "Failed to delete session");
  });
  // Reached only when the engine has deleted the session. If it refuses, the exception leaves the
  // session's turns as they were, so the session stays usable.
  turns_.end(sessionId);
}

void EngineWorkerCore::sessionRename(const std::string& sessionId, const std::string& displayName) {
  requireContext();
  wrapped("Rename session failed: ", [&] {
    const CString id = makeCString(sessionId);
    // An empty name is passed as an empty text and not as null, unlike in sessionCreate().
    const CString name = makeCString(displayName);
    checkStatus(library().sessionRename()(context_, id.get(), name.get()), "Failed to rename session");
  });
}

json EngineWorkerCore::sessionList() {
  requireContext();
  return wrapped("List sessions failed: ", [&] {
    char* text = nullptr;
    checkStatus(library().sessionList()(context_, &text), "Failed to list sessions");
    json decoded = takeJson(text, "{}");
    // A null text gives {}, which is an object and is returned as it is, without a "sessions" key.
    // A document of another kind is replaced by one with an empty "sessions" array.
    return decoded.is_object() ? decoded : json{{"sessions", json::array()}};
  });
}

// Handed on as the engine's text: a history can hold a tool call's argument of tens of megabytes, which a parse
// here would read once more, on the thread every other request waits for.
std::string EngineWorkerCore::sessionGetHistory(const std::string& sessionId, int64_t maxMessages,
                                                std::optional<int64_t> maxInputBytes) {
  requireContext();
  return wrapped("Get history failed: ", [&] {
    const CString id = optionalCString(sessionId);
    char* text = nullptr;
    const auto limit = static_cast<int32_t>(maxMessages);
    // The presence of a byte limit picks the preview function; zero is a limit too. The limit is
    // clamped before it is narrowed to 32 bits: -5 becomes 0 and 3000000000 becomes 2147483647,
    // where a bare cast could turn a large limit negative.
    const int32_t status =
        maxInputBytes ? library().sessionGetHistoryPreview()(context_, id.get(), limit,
                                                             static_cast<int32_t>(std::clamp<int64_t>(
                                                                 *maxInputBytes, 0, INT32_MAX)),
                                                             &text)
                      : library().sessionGetHistory()(context_, id.get(), limit, &text);
    checkStatus(status, "Failed to get history");
    // The fallback is the text of an empty JSON array, so a caller that parses the answer gets an
    // empty history and no parse error.
    return takeText(text, "[]");
  });
}

std::string EngineWorkerCore::sessionGetToolInput(const std::string& sessionId, const std::string& toolCallId) {
  requireContext();
  return wrapped("Get tool input failed: ", [&] {
    const CString id = optionalCString(sessionId);
    const CString callId = makeCString(toolCallId);
    char* text = nullptr;
    checkStatus(library().sessionGetToolInput()(context_, id.get(), callId.get(), &text), "Failed to get tool input");
    // Returned as text without a parse, like the history, since a single tool input can be just as
    // large.
    return takeText(text, "[]");
  });
}

// Can be handled while a message is being processed, because the turn runs on its own thread. The
// reply says that the engine accepted the stop, not that the turn has ended; the turn posts its
// own reply when it returns.
void EngineWorkerCore::sessionStop(const Text& sessionId) {
  requireContext();
  wrapped("Agent stop failed: ", [&] {
    // A missing or empty id is not refused here but reaches the engine as a null pointer.
    const CString id = optionalCString(sessionId);
    checkStatus(library().sessionStop()(context_, id.get()), "Failed to stop agent");
  });
}

void EngineWorkerCore::sessionStopAll() {
  requireContext();
  // Unlike the same call in shutdown(), a failure here is reported to the caller and not just
  // logged.
  wrapped("Agent stop all failed: ",
          [&] { checkStatus(library().sessionStopAll()(context_), "Failed to stop all sessions"); });
}

void EngineWorkerCore::sessionSetApproval(const std::string& sessionId, const std::string& toolCallId,
                                          int64_t decision) {
  requireContext();
  wrapped("Set approval response failed: ", [&] {
    const CString id = makeCString(sessionId);
    const CString call = makeCString(toolCallId);
    // The decision is passed on as a number without a check against known values, so accepting or
    // refusing it is up to the engine.
    checkStatus(library().sessionSetApproval()(context_, id.get(), call.get(), static_cast<int32_t>(decision)),
                "Failed to set approval response");
  });
}

void EngineWorkerCore::sessionSetToolUserResponse(const std::string& sessionId, const std::string& toolCallId,
                                                  const std::string& responseText) {
  requireContext();
  wrapped("Set tool response failed: ", [&] {
    const CString id = makeCString(sessionId);
    const CString call = makeCString(toolCallId);
    // An empty answer is passed as an empty text, so it stays different from a null pointer.
    const CString answer = makeCString(responseText);
    checkStatus(library().sessionSetToolUserResponse()(context_, id.get(), call.get(), answer.get()),
                "Failed to set tool response");
  });
}

// ---- configuration ------------------------------------------------------------------------------------------

void EngineWorkerCore::setModelConfig(const std::string& providerJson) {
  requireContext();
  wrapped("Model config update failed: ", [&] {
    // The JSON text is not parsed here. A malformed configuration shows up as a status from the
    // engine.
    const CString config = makeCString(providerJson);
    checkStatus(library().setModelConfig()(context_, config.get()), "Failed to set model config");
  });
}

void EngineWorkerCore::setNodeBinary(int64_t type, const Text& version, const Text& path, const Text& workspaceDir) {
  requireContext();
  const CString versionText = optionalCString(version);
  const CString pathText = optionalCString(path);
  const CString workspace = optionalCString(workspaceDir);
  // Called without wrapped(), so the caller sees the bare "Failed to set Node binary" text with no
  // outer prefix. Clients that compare error texts would notice a change here.
  checkStatus(library().setNodeBinary()(context_, static_cast<int32_t>(type), versionText.get(), pathText.get(),
                                        workspace.get()),
              "Failed to set Node binary");
}

void EngineWorkerCore::setPythonBinary(int64_t type, const Text& version, const Text& path, const Text& venvDir) {
  requireContext();
  const CString versionText = optionalCString(version);
  const CString pathText = optionalCString(path);
  const CString venv = optionalCString(venvDir);
  // The last argument is the virtual environment folder, where setNodeBinary() passes a workspace
  // folder; the other arguments follow the same order.
  checkStatus(library().setPythonBinary()(context_, static_cast<int32_t>(type), versionText.get(), pathText.get(),
                                          venv.get()),
              "Failed to set Python binary");
}

void EngineWorkerCore::registerMcpService(const std::string& serviceJson) {
  requireContext();
  wrapped("MCP service registration failed: ", [&] {
    const CString service = makeCString(serviceJson);
    // The engine judges the description, as with the model configuration; this method reads none
    // of its fields.
    checkStatus(library().mcpRegisterService()(context_, service.get()), "Failed to register MCP service");
  });
}

// ---- automation ---------------------------------------------------------------------------------------------

void EngineWorkerCore::automationStart() {
  requireContext();
  wrapped("Start automation scheduler failed: ",
          [&] { checkStatus(library().automationStart()(context_), "Failed to start automation scheduler"); });
}

void EngineWorkerCore::automationStop() {
  requireContext();
  wrapped("Stop automation scheduler failed: ",
          [&] { checkStatus(library().automationStop()(context_), "Failed to stop automation scheduler"); });
}

std::string EngineWorkerCore::automationAdd(const Text& name, const std::string& schedule, const std::string& message,
                                            const Text& model, const std::string& workspaceDir) {
  requireContext();
  // The C strings are made outside wrapped(), so a failure to create one is reported without the
  // "Add automation job failed: " prefix. They live until the method returns, which covers the
  // engine call inside the closure.
  const CString nameText = optionalCString(name);
  const CString scheduleText = makeCString(schedule);
  const CString prompt = makeCString(message);
  const CString modelText = optionalCString(model);
  // The workspace is required for a new job and is passed even when empty. In automationUpdate()
  // an empty one becomes null.
  const CString workspace = makeCString(workspaceDir);
  return wrapped("Add automation job failed: ", [&] {
    char* id = nullptr;
    checkStatus(library().automationAdd()(context_, nameText.get(), scheduleText.get(), prompt.get(), modelText.get(),
                                          workspace.get(), &id),
                "Failed to add automation job");
    return takeText(id, "");
  });
}

void EngineWorkerCore::automationUpdate(const std::string& jobId, const std::string& name, const std::string& schedule,
                                        const std::string& prompt, const std::string& model,
                                        const std::string& workspaceDir, bool enabled) {
  requireContext();
  // The job id alone is passed as it is. For the five texts after it, empty and absent look the
  // same to the engine, so a caller cannot use this method to pass an empty text on.
  const CString id = makeCString(jobId);
  const CString nameText = optionalCString(name);
  const CString scheduleText = optionalCString(schedule);
  const CString promptText = optionalCString(prompt);
  const CString modelText = optionalCString(model);
  const CString workspace = optionalCString(workspaceDir);
  wrapped("Update automation job failed: ", [&] {
    checkStatus(library().automationUpdate()(context_, id.get(), nameText.get(), scheduleText.get(), promptText.get(),
                                             modelText.get(), workspace.get(), enabled),
                "Failed to update automation job");
  });
}

void EngineWorkerCore::automationRemove(const std::string& jobId) {
  requireContext();
  const CString id = makeCString(jobId);
  wrapped("Remove automation job failed: ",
          [&] { checkStatus(library().automationRemove()(context_, id.get()), "Failed to remove automation job"); });
}

json EngineWorkerCore::automationList() {
  requireContext();
  return wrapped("List automation jobs failed: ", [&] {
    char* text = nullptr;
    checkStatus(library().automationList()(context_, &text), "Failed to list automation jobs");
    // A null text and a document without "jobs" both give []. A document
    // {"jobs":[{"id":"a"},null]} gives [{"id":"a"}], so callers can treat the elements as objects
    // without checking.
    return listUnder(takeJson(text, R"({"jobs":[]})"), "jobs");
  });
}

json EngineWorkerCore::automationSessionList() {
  requireContext();
  return wrapped("List automation sessions failed: ", [&] {
    char* text = nullptr;
    checkStatus(library().automationSessionList()(context_, &text), "Failed to list automation sessions");
    // The fallback and the lookup have to use the same key; with different ones a null text would
    // still give an empty list, but real entries would be lost.
    return listUnder(takeJson(text, R"({"sessions":[]})"), "sessions");
  });
}

// ---- skills and plugins -------------------------------------------------------------------------------------

json EngineWorkerCore::skillsList() {
  requireContext();
  char* text = nullptr;
  checkStatus(library().skillsList()(context_, &text), "Failed to list skills");
  // The fallback holds both lists, so a null text still gives a reader the two keys it looks for.
  // A document that is not an object is reduced to {} without them.
  json decoded = takeJson(text, R"({"directories":[],"skills":[]})");
  return decoded.is_object() ? decoded : json::object();
}

void EngineWorkerCore::skillAdd(const std::string& directory) {
  requireContext();
  const CString folder = makeCString(directory);
  // A refusal reaches the caller without an outer prefix, as in the other skill methods, while
  // most plugin methods add one through wrapped().
  checkStatus(library().skillAdd()(context_, folder.get()), "Failed to add skill directory");
}

void EngineWorkerCore::skillRemove(const std::string& directory) {
  requireContext();
  const CString folder = makeCString(directory);
  checkStatus(library().skillRemove()(context_, folder.get()), "Failed to remove skill directory");
}

void EngineWorkerCore::skillSetEnabled(const std::string& identifier, bool enabled) {
  requireContext();
  const CString id = makeCString(identifier);
  // The flag is passed as an explicit 1 or 0, as in the plugin methods below; automationUpdate()
  // passes its bool directly.
  checkStatus(library().skillSetEnabled()(context_, id.get(), enabled ? 1 : 0), "Failed to set skill enabled state");
}

void EngineWorkerCore::skillsReload() {
  requireContext();
  checkStatus(library().skillsReload()(context_), "Failed to reload skills");
}

void EngineWorkerCore::pluginAdd(const std::string& manifestJson, const Text& basePath) {
  requireContext();
  const CString manifest = makeCString(manifestJson);
  // The base path is optional and becomes null when absent or empty, while the manifest is passed
  // on unread.
  const CString base = optionalCString(basePath);
  wrapped("Plugin add failed: ",
          [&] { checkStatus(library().pluginAdd()(context_, manifest.get(), base.get()), "Failed to add plugin"); });
}

void EngineWorkerCore::pluginRemove(const std::string& name) {
  requireContext();
  const CString plugin = makeCString(name);
  wrapped("Plugin remove failed: ",
          [&] { checkStatus(library().pluginRemove()(context_, plugin.get()), "Failed to remove plugin"); });
}

void EngineWorkerCore::pluginSetEnabled(const std::string& name, bool enabled) {
  requireContext();
  const CString plugin = makeCString(name);
  wrapped("Plugin set enabled failed: ", [&] {
    checkStatus(library().pluginSetEnabled()(context_, plugin.get(), enabled ? 1 : 0),
                "Failed to set plugin enabled state");
  });
}

void EngineWorkerCore::pluginSetSkillEnabled(const std::string& pluginName, const std::string& skillName,
                                             bool enabled) {
  requireContext();
  const CString plugin = makeCString(pluginName);
  const CString skill = makeCString(skillName);
  // The plugin comes before the skill. Both are plain texts, so only the order tells the engine
  // which is which.
  checkStatus(library().pluginSetSkillEnabled()(context_, plugin.get(), skill.get(), enabled ? 1 : 0),
              "Failed to set plugin skill enabled state");
}

void EngineWorkerCore::pluginSetMcpServerEnabled(const std::string& pluginName, const std::string& serverName,
                                                 bool enabled) {
  requireContext();
  const CString plugin = makeCString(pluginName);
  const CString server = makeCString(serverName);
  // Has the same shape as the skill switch above, with a server name in second place and likewise
  // no outer prefix.
  checkStatus(library().pluginSetMcpServerEnabled()(context_, plugin.get(), server.get(), enabled ? 1 : 0),
              "Failed to set plugin MCP server enabled state");
}

json EngineWorkerCore::pluginList() {
  requireContext();
  return wrapped("List plugins failed: ", [&] {
    char* text = nullptr;
    checkStatus(library().pluginsList()(context_, &text), "Failed to list plugins");
    // Only the entries under "plugins" are returned; other keys of the engine's document are
    // dropped, and dispatch() puts the list under a "plugins" key again.
    return listUnder(takeJson(text, R"({"plugins":[]})"), "plugins");
  });
}

void EngineWorkerCore::pluginsReload() {
  requireContext();
  wrapped("Plugins reload failed: ",
          [&] { checkStatus(library().pluginsReload()(context_), "Failed to reload plugins"); });
}

}  // namespace dorvane::engine
