/*
 * Builds a working engine in a temporary folder for each test: database, sessions, tools, a
 * provider entry that points at the fake server, and an Agent whose events go to a recorder. A
 * test queues replies on the server, drives the Agent, then reads the events, stored sessions,
 * requests and log back through the protected members.
 */
#pragma once

// An Agent over a local chat-completions stand-in that serves one model, "openai/m1", for tests that drive the
// engine from the Agent down.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "agent/agent.h"
#include "agent/loop_test_fixture.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/tool_registry.h"

namespace borvik::testing {

class AgentFixture : public ::testing::Test {
 protected:
  // Sessions work in `workspace_name` below the test folder; `model_name` is the model's display name.
  AgentFixture(std::string workspace_name, std::string model_name) : workspace_name_(std::move(workspace_name)) {
    database_ = std::make_shared<Database>(dir_ / "engine.db", log_.logger());
    sessions_ = std::make_shared<SessionManager>(log_.logger(), database_, dir_.path());
    tools_ = std::make_shared<ToolRegistry>(log_.logger(), dir_.path(), nullptr, "test-engine");
    providers_ = std::make_shared<ProviderRegistry>(log_.logger());
    providers_->RegisterBuiltinFactories();
    // The provider id and the model id together form the name jobs use: "openai" and "m1" answer
    // to "openai/m1".
    ProviderEntry entry;
    entry.id = "openai";
    entry.base_url = server_.BaseUrl();
    entry.api_key = "test-key";
    ModelDefinition model;
    model.id = "m1";
    model.name = std::move(model_name);
    model.provider = "openai";
    entry.models.push_back(model);
    providers_->SetProviderEntry(entry);
    std::filesystem::create_directories(workspace());
    agent_ = MakeAgent(events_.Callback());
  }

  // A second Agent made here shares the database, sessions, tools and providers with the first;
  // only the callback is its own.
  std::shared_ptr<Agent> MakeAgent(AgentEventCallback callback) {
    return std::make_shared<Agent>(dir_.path(), database_, providers_, sessions_, tools_, std::move(callback),
                                   log_.logger());
  }

  std::filesystem::path workspace() const { return dir_ / workspace_name_; }
  // Expects the id of a stored session, since the lookup result is dereferenced directly.
  std::string Status(const std::string& id) const { return sessions_->GetSession(id)->status; }

  // Members are destroyed in reverse order, so the fixture lets go of the Agent before the stores,
  // recorder, server and folder it works on.
  std::string workspace_name_;
  TempDir dir_;
  LogCapture log_;
  FakeChatServer server_;
  EventRecorder events_;
  std::shared_ptr<Database> database_;
  std::shared_ptr<SessionManager> sessions_;
  std::shared_ptr<ToolRegistry> tools_;
  std::shared_ptr<ProviderRegistry> providers_;
  std::shared_ptr<Agent> agent_;
};

}  // namespace borvik::testing
