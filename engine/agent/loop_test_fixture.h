#pragma once

// A session, a provider registry pointing at a local chat-completions stand-in, and a tool registry, for tests
// that drive an AgentLoop end to end.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_event.h"
#include "agent/agent_loop.h"
#include "model/database.h"
#include "model/message.h"
#include "model/session_manager.h"
#include "providers/openai_provider.h"
#include "providers/provider_registry.h"
#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik::testing {

// Collects events as a loop or the engine delivers them, from any thread; `hook` (when set) sees each event as it
// is delivered, on the emitting thread, and may act on the loop (answer an approval, request a stop).
class EventRecorder {
 public:
  AgentEventCallback Callback() {
    return [this](const AgentEvent& event) {
      Add(event);
      if (hook) hook(event);
    };
  }

  void Add(const AgentEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::vector<AgentEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The payload "type" of every event, in order.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const AgentEvent& event : events()) kinds.push_back(event.payload.value("type", ""));
    return kinds;
  }

  // The payloads of every event whose own `type` (not the payload's) is `type`.
  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> payloads;
    for (const AgentEvent& event : events()) {
      if (event.type == type) payloads.push_back(event.payload);
    }
    return payloads;
  }

  // Waits for an event whose payload holds every member of `match`; returns its payload, or null on time-out.
  nlohmann::json WaitFor(const nlohmann::json& match, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    nlohmann::json found;
    changed_.wait_for(lock, limit, [&] {
      for (const AgentEvent& event : events_) {
        bool all = true;
        for (const auto& [key, value] : match.items()) {
          if (!event.payload.contains(key) || event.payload[key] != value) all = false;
        }
        if (all) {
          found = event.payload;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The payloads of every event whose kind is `kind`.
  std::vector<nlohmann::json> OfKind(const std::string& kind) const {
    std::vector<nlohmann::json> payloads;
    for (const auto& event : events()) {
      if (event.payload.value("type", "") == kind) payloads.push_back(event.payload);
    }
    return payloads;
  }

  // "kind" or "kind:phase" / "kind:status" for each event, in order.
  std::vector<std::string> Trace() const {
    std::vector<std::string> trace;
    for (const auto& event : events()) {
      const auto& payload = event.payload;
      std::string entry = payload.value("type", "");
      if (payload.contains("phase")) entry += ":" + payload["phase"].get<std::string>();
      if (entry == "message_end") entry += ":" + payload.value("reason", "");
      trace.push_back(entry);
    }
    return trace;
  }

  std::function<void(const AgentEvent&)> hook;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentEvent> events_;
};

class AgentLoopFixture : public ::testing::Test {
 protected:
  AgentLoopFixture() {
    database_ = std::make_shared<Database>(dir_ / "engine.db", log_.logger());
    sessions_ = std::make_shared<SessionManager>(log_.logger(), database_, dir_ / "base");
    std::filesystem::create_directories(dir_ / "work");
    session_id_ = sessions_->CreateSession("test", dir_ / "work").id;

    providers_ = std::make_shared<ProviderRegistry>(log_.logger());
    providers_->RegisterFactory("fake", [](const ProviderEntry& entry, const std::shared_ptr<spdlog::logger>& logger) {
      auto provider = std::make_shared<OpenAIProvider>(entry.api_key, entry.base_url, entry.timeout, logger);
      provider->set_backoff_wait([](std::chrono::milliseconds, const std::function<bool()>&) { return true; });
      return provider;
    });
    SetModel(ModelDefinition{});

    tools_ = std::make_shared<ToolRegistry>(log_.logger(), dir_ / "base", nullptr, "test-engine");
    RegisterReadTool(*tools_);
    RegisterShellTools(*tools_);
  }

  // Configures the one model of the stand-in provider as "fake/m1", with `model`'s other settings.
  void SetModel(ModelDefinition model) {
    model.id = "m1";
    ProviderEntry entry;
    entry.id = "fake";
    entry.base_url = server_.BaseUrl();
    entry.api_key = "test-key";
    entry.models = {model};
    providers_->SetProviderEntry(entry);
  }

  std::shared_ptr<AgentLoop> MakeLoop(AgentLoopDefinition definition = {}) {
    return std::make_shared<AgentLoop>("main", session_id_, (dir_ / "work").string(), definition, tools_, providers_,
                                       sessions_, log_.logger());
  }

  // Where the session's sub-agent transcripts go.
  std::filesystem::path SubagentsDir() const { return dir_ / "base" / "projects" / "work" / session_id_ / "subagents"; }

  // The context of a call "call_agent" made in the session's working folder with model "fake/m1"; `events`
  // (when set) receives what the call emits.
  ToolRegistry::ToolContext AgentCallContext(EventRecorder* events = nullptr) {
    ToolRegistry::ToolContext context;
    context.session_id = session_id_;
    context.working_dir = (dir_ / "work").string();
    context.model = "fake/m1";
    context.tool_call_id = "call_agent";
    context.session_manager = sessions_;
    context.tool_registry = tools_;
    context.provider_registry = providers_;
    context.logger = log_.logger();
    if (events) context.emit_event = events->Callback();
    return context;
  }

  // Stores `text` as the session's new user message, as the agent does, and runs the loop on it.
  AgentResponse Run(AgentLoop& loop, const std::string& text, EventRecorder& events) {
    auto input = std::make_shared<UserMessage>(text);
    sessions_->AppendMessage(session_id_, input);
    std::vector<std::shared_ptr<Message>> messages = sessions_->GetHistory(session_id_, -1);
    return loop.ProcessMessageStream(std::move(messages), "You are a test.", "fake/m1", events.Callback());
  }

  TempDir dir_;
  LogCapture log_;
  FakeChatServer server_;
  std::shared_ptr<Database> database_;
  std::shared_ptr<SessionManager> sessions_;
  std::shared_ptr<ProviderRegistry> providers_;
  std::shared_ptr<ToolRegistry> tools_;
  std::string session_id_;
};

}  // namespace borvik::testing
