/*
 * Checks how ChatSendConfiguration chooses the model, thinking level, expert, role text and
 * working folder of a send. ConfigFixture plays the ports, the case context and the send target at
 * once: create() wires it in, and calls that come back to it are recorded in log and configs. The
 * tests mostly compare the whole log, so the order of tracking, storing and sending is checked as
 * well as the values. Fixture fields may be changed between steps, because the ports read them
 * when called. Steps build on the state left by earlier ones, so their order inside a test
 * matters.
 */
#include "chat/core/chat_send_configuration.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

// Answers with text, or throws when fail is set. readRoleMarkdown is a coroutine, so the exception
// is kept in its task and comes out where that task is awaited, not at the call.
class FakeRoles final : public ExpertRoleSource {
 public:
  QCoro::Task<QString> readRoleMarkdown(Expert expert) override {
    reads << expert.id;
    if (fail) throw std::runtime_error("download failed");
    co_return QString(text);  // a copy: QCoro 0.8 moves from a co_returned lvalue
  }
  void startEnsureRoleMarkdown(const Expert& expert) override { ensured << expert.id; }
  QString text;
  bool fail = false;
  QStringList reads, ensured;
};

// The screen's surroundings: holders, stores, the cases and the screen with its controller, recorded.
struct ConfigFixture final : ChatCaseContext, ChatSendTarget {
  ChatModelCache cache;
  ExpertHolders experts;
  FakeRoles roles;
  // m1 takes images and has three thinking levels. m2 has nothing but an id, so it covers a model
  // without image input and without a level to choose.
  QString storedList = R"([{"id":"m1","name":"One","input":["text","image"],"supportedThinkingLevels":["off","low","high"]},
                           {"id":"m2"}])";
  // The model id is the part after the slash. It names the second model of the list, so a load
  // that just took the first would be noticed.
  std::optional<QString> runtimeRef = QString("openai-compatible/m2");
  QMap<QString, QString> levels;
  std::optional<QString> defaultPrompt;
  std::optional<CaseInfo> chosenCase, sessionCase;
  QMap<QString, QString> caseSessionFolders;
  bool shown = true;
  bool sendAnswer = true;
  int folders = 0;
  QStringList log;
  QList<ChatSessionConfig> configs;
  // Declared last so that it is destroyed first: it works on the cache, holders and roles above,
  // which must outlive it.
  std::unique_ptr<ChatSendConfiguration> config;

  // The ports capture this, so a fixture must not be copied or moved once create has run.
  void create(bool draftScreen = true) {
    ChatSendConfiguration::Ports ports;
    ports.storedModelList = [this] { return storedList; };
    ports.runtimeModelRef = [this] { return runtimeRef; };
    ports.thinkingLevels = [this] { return levels; };
    // The lambda is a plain function that hands on the task of a static coroutine. A coroutine
    // lambda would reach its captures through the lambda object, which may be gone when it
    // resumes; a parameter lives in the coroutine's own frame.
    ports.setThinkingLevel = [this](QString model, QString level) -> QCoro::Task<bool> {
      return setLevel(this, model, level);
    };
    ports.storeSelectedModelId = [this](QString id) { return store(this, id); };
    ports.track = [this](QString event, nlohmann::ordered_json properties) {
      log << event + " " + QString::fromStdString(properties.dump());
    };
    ports.experts = &experts;
    ports.roles = &roles;
    ports.defaultPromptText = [this] { return defaultPrompt; };
    // Counts up with each call, so a path that still ends in _1 shows that no second folder was
    // made.
    ports.newDefaultFolder = [this] { return QString("/home/u/Dorvane/20260105_%1").arg(++folders); };
    ports.cases = this;
    ports.target = this;
    config = std::make_unique<ChatSendConfiguration>(cache, ports, draftScreen);
  }

  std::optional<QString> selectedCaseId() const override {
    return chosenCase ? std::optional(chosenCase->id) : std::nullopt;
  }
  std::optional<CaseInfo> selectedCase() const override { return chosenCase; }
  std::optional<CaseInfo> currentSessionCase() const override { return sessionCase; }
  // The key must match exactly, so a padded id is found only if the caller trims it first.
  std::optional<QString> caseSessionFolder(const QString& id) const override {
    return caseSessionFolders.contains(id) ? std::optional(caseSessionFolders[id]) : std::nullopt;
  }
  void markSessionListStale() override { log << "stale"; }

  bool isShown() const override { return shown; }
  QString sessionIdForTracking() const override { return QString("__draft__:1"); }
  void setControllerConfig(ChatSessionConfig c) override { configs << c; }
  QCoro::Task<bool> sendMessage(ChatInputPayload payload) override { return sent(this, payload); }
  QCoro::Task<bool> retryLastRun(ChatSessionConfig c) override { return retried(this, c); }
  // Writes the level back into levels, which the thinkingLevels port reads, so the next choice is
  // compared with this one.
  static QCoro::Task<bool> setLevel(ConfigFixture* f, QString model, QString level) {
    f->log << "setLevel " + model + " " + level;
    f->levels[model] = level;
    co_return true;
  }
  // Logs the id but leaves runtimeRef alone: after a switch the fixture still names the old model
  // as the stored one.
  static QCoro::Task<void> store(ConfigFixture* f, QString id) {
    f->log << "store " + id;
    co_return;
  }
  static QCoro::Task<bool> sent(ConfigFixture* f, ChatInputPayload payload) {
    f->log << "send " + payload.text;
    co_return f->sendAnswer;
  }
  static QCoro::Task<bool> retried(ConfigFixture* f, ChatSessionConfig c) {
    f->log << "retry " + c.workspaceDir.value_or("");
    co_return true;
  }
};

// The result is dereferenced unchecked, so the text must be one that buildChatInputPayload makes a
// payload of.
ChatInputPayload textPayload(const QString& text) { return *buildChatInputPayload(text, {}); }

TEST(ChatSendConfigurationTest, LoadsModelsAndSharesTheStart) {
  ConfigFixture f;
  f.create();
  // Loading itself neither tracks nor stores: the log compared after the switch holds the two
  // lines of the switch and nothing else.
  testing::runTask(f.config->loadConfig());
  EXPECT_EQ(f.config->selectedModelId(), "m2");
  EXPECT_EQ(f.cache.startModelId, "m2");
  EXPECT_EQ(f.configs.last().modelId, "m2");
  EXPECT_FALSE(f.config->selectedModelSupportsImage());
  // The id is trimmed before it is looked up, and the switch is tracked before the new id is
  // stored.
  testing::runTask(f.config->selectModel(" m1 "));
  EXPECT_EQ(f.log, QStringList({R"(vellomir_session_model_switch {"vellomir_from_model":"m2","vellomir_to_model":"m1"})",
                                "store m1"}));
  EXPECT_TRUE(f.config->selectedModelSupportsImage());
  EXPECT_EQ(f.config->selectedModelLabel(), "One");
  f.log.clear();
  // Choosing the model that is already selected, or a blank id, is no switch and leaves no trace.
  testing::runTask(f.config->selectModel("m1"));
  testing::runTask(f.config->selectModel("  "));
  EXPECT_TRUE(f.log.isEmpty());

  // A new screen after the switch starts with m1.
  ConfigFixture g;
  // Copying the cache carries the start model over. g's runtimeRef still names m2 and loadConfig
  // has not run yet, so m1 must come from the cache.
  g.cache = f.cache;
  g.create();
  EXPECT_EQ(g.config->selectedModelId(), "m1");
  // A stored model that is no longer listed: the first.
  g.runtimeRef = QString("openai-compatible/gone");
  testing::runTask(g.config->loadConfig());
  EXPECT_EQ(g.config->selectedModelId(), "m1");
  // Removed meanwhile: nothing stored.
  g.shown = false;
  g.storedList = "[]";
  testing::runTask(g.config->loadConfig());
  EXPECT_EQ(g.config->models().size(), 2);
}

TEST(ChatSendConfigurationTest, ThinkingLevelChoices) {
  ConfigFixture f;
  f.create();
  testing::runTask(f.config->loadConfig());
  struct Case {
    const char* model;
    const char* level;
    bool accepted;
  };
  // The rows run in order on one fixture, and each accepted level is the current one for the next
  // row. "high" is taken once and refused when repeated; "OFF" matches "off" whatever the case, so
  // the "off" after it changes nothing. "medium" is not among m1's levels, m2 has none, and " low
  // " is trimmed.
  const Case cases[] = {{"m1", "high", true},  {"m1", "high", false}, {"m1", "OFF", true}, {"m1", "off", false},
                        {"m1", "medium", false}, {"m2", "low", false}, {"gone", "low", false}, {"", "low", false},
                        {"m1", " ", false},     {"m1", " low ", true}};
  for (const Case& c : cases) {
    f.log.clear();
    testing::runTask(f.config->selectThinkingLevel(c.model, c.level));
    EXPECT_EQ(f.log.size() == 2, c.accepted) << c.model << " " << c.level << " " << f.log.join(";").toStdString();
  }
  EXPECT_EQ(f.levels["m1"], "low");
  // The new level shows in liveModels without another loadConfig.
  EXPECT_EQ(f.config->liveModels()[0].defaultThinkingLevel, QString("low"));
}

TEST(ChatSendConfigurationTest, SendFolderOrderAndRoleText) {
  ConfigFixture f;
  f.create();
  testing::runTask(f.config->loadConfig());
  f.defaultPrompt = "  default role  ";
  f.log.clear();
  // The send is tracked first, then handed to the target, and the session list is marked stale
  // after the target took it.
  EXPECT_TRUE(testing::runTask(f.config->send(textPayload("hi"))).value());
  EXPECT_EQ(f.log, QStringList({R"(vellomir_session_message_send {"vellomir_model_name":"m2","vellomir_session_id":"__draft__:1"})",
                                "send hi", "stale"}));
  // Kept as a copy, because the next send appends to configs and could move its elements.
  const ChatSessionConfig first = f.configs.last();
  EXPECT_EQ(first.workspaceDir, QString("/home/u/Dorvane/20260105_1"));
  EXPECT_EQ(first.roleOverride, QString("default role"));
  EXPECT_EQ(f.config->selectedFolder(), QString("/home/u/Dorvane/20260105_1"));
  testing::runTask(f.config->send(textPayload("again")));
  EXPECT_EQ(f.configs.last().workspaceDir, first.workspaceDir) << "the conversation keeps its folder";

  // A selected case's folder wins over the screen's folder.
  f.chosenCase = CaseInfo{"c1", "Case", " /cases/c1 "};
  testing::runTask(f.config->send(textPayload("case")));
  EXPECT_EQ(f.configs.last().workspaceDir, QString("/cases/c1"));

  // An expert with a role file: its text, even with a default prompt; empty or failing: no role text at all.
  ConfigFixture g;
  g.create();
  g.defaultPrompt = "default";
  const Expert withFile{.id = "e1", .name = "Expert", .roleFileUrl = "http://x/role.md"};
  g.config->selectExpert(withFile);
  // Selecting an expert starts fetching its role file at once and puts it among the recent
  // experts, before anything is sent.
  EXPECT_EQ(g.roles.ensured, QStringList({"e1"}));
  EXPECT_EQ(g.experts.recentIds(), QStringList({"e1"}));
  g.roles.text = " expert role ";
  EXPECT_EQ(testing::runTask(g.config->resolveRoleText()).value(), QString("expert role"));
  g.roles.text = "  ";
  EXPECT_EQ(testing::runTask(g.config->resolveRoleText()).value(), std::nullopt);
  g.roles.fail = true;
  EXPECT_EQ(testing::runTask(g.config->resolveRoleText()).value(), std::nullopt);
  // Without a role file the default prompt applies again, although fail is still set: nothing is
  // downloaded for this expert.
  g.config->selectExpert(Expert{.id = "e2", .name = "No file"});
  EXPECT_EQ(testing::runTask(g.config->resolveRoleText()).value(), QString("default"));
  g.config->selectExpert(std::nullopt);
  // The action depends on what was selected before: 召唤 with no expert, 切换 from one expert to
  // another, 清除 for none, which carries no id.
  EXPECT_EQ(g.log.mid(0, 3),
            QStringList({R"(vellomir_session_expert_select {"vellomir_expert_action":"召唤","vellomir_expert_id":"e1"})",
                         R"(vellomir_session_expert_select {"vellomir_expert_action":"切换","vellomir_expert_id":"e2"})",
                         R"(vellomir_session_expert_select {"vellomir_expert_action":"清除"})"}));
  EXPECT_EQ(g.configs.last().expertId, std::nullopt);

  // A screen removed while the configuration is built sends nothing.
  g.shown = false;
  g.log.clear();
  EXPECT_FALSE(testing::runTask(g.config->send(textPayload("x"))).value());
  EXPECT_TRUE(g.log.isEmpty());
}

TEST(ChatSendConfigurationTest, FolderChoicesCasesAndRetry) {
  ConfigFixture f;
  f.create();
  f.config->selectWorkingDirectory(QString(" /picked "));
  EXPECT_EQ(f.log.last(), R"(vellomir_session_workspace_select {"vellomir_workspace_action":"打开本地","vellomir_workspace_path":"/picked"})");
  EXPECT_EQ(f.configs.last().workspaceDir, QString("/picked"));
  // The default folder clears the choice; the next send makes a new folder.
  f.config->selectWorkingDirectory(std::nullopt);
  EXPECT_EQ(f.log.last(), R"(vellomir_session_workspace_select {"vellomir_workspace_action":"新建"})");
  // Still number 1: neither the picked folder nor clearing it asked for a new default folder.
  EXPECT_EQ(f.config->resolveWorkingDirectoryForSend(), "/home/u/Dorvane/20260105_1");
  // A retry does not make its folder the selected one.
  testing::runTask(f.config->retry());
  // The retry reuses the default folder made just before; a fresh one would end in _2.
  EXPECT_EQ(f.log.last(), "retry /home/u/Dorvane/20260105_1");
  EXPECT_EQ(f.config->selectedFolder(), std::nullopt);
  EXPECT_EQ(f.config->defaultFolder(), QString("/home/u/Dorvane/20260105_1"));
  f.config->resetDraftWorkspaceToDefault();
  EXPECT_EQ(f.config->effectiveWorkingDirectory(), std::nullopt);

  // Selecting a case on the draft screen puts its folder in; a session screen takes the case list's folder.
  f.chosenCase = CaseInfo{"c1", "Case", "/cases/c1"};
  f.config->selectWorkingDirectory(QString("/x"));
  // With a case selected, a picked folder is tracked under the case action together with the case
  // id.
  EXPECT_EQ(f.log.last(), R"(vellomir_session_workspace_select {"vellomir_workspace_action":"案件任务","vellomir_workspace_path":"/x","vellomir_case_id":"c1"})");
  f.config->applySelectedCaseWorkspace("__draft__");
  EXPECT_EQ(f.config->selectedFolder(), QString("/cases/c1"));

  ConfigFixture s;
  s.caseSessionFolders["s-1"] = " /recorded ";
  s.create(false);
  // Both the session id and the recorded folder are trimmed: " s-1 " finds the key "s-1", and "
  // /recorded " becomes "/recorded".
  s.config->applySelectedCaseWorkspace(" s-1 ");
  EXPECT_EQ(s.config->selectedFolder(), QString("/recorded"));
  ConfigFixture d;
  d.caseSessionFolders["s-1"] = "/recorded";
  d.create(true);
  d.config->applySelectedCaseWorkspace("s-1");
  EXPECT_EQ(d.config->selectedFolder(), std::nullopt) << "a draft screen never takes it";
}

TEST(ChatSendConfigurationTest, ExpertHandOffAndPrefill) {
  ConfigFixture f;
  f.create();
  QSignalSpy prefills(f.config.get(), &ChatSendConfiguration::prefillChanged);
  f.config->consumePendingDraftIfNeeded();
  EXPECT_EQ(prefills.count(), 0);
  f.experts.setPendingDraftPrompt(QString("  ask this  "));
  f.config->consumePendingDraftIfNeeded();
  EXPECT_EQ(f.experts.pendingDraftPrompt(), QString("  ask this  ")) << "a prompt without an expert stays";
  f.experts.setPendingDraftExpert(Expert{.id = "e1", .name = "One"});
  // The expert releases the waiting prompt: both are taken from the holders, and the prompt is
  // trimmed on its way into the prefill.
  f.config->consumePendingDraftIfNeeded();
  EXPECT_EQ(f.config->selectedExpert()->id, "e1");
  EXPECT_EQ(f.config->prefillText(), QString("ask this"));
  EXPECT_EQ(prefills.count(), 1);
  EXPECT_FALSE(f.experts.pendingDraftExpert());
  EXPECT_FALSE(f.experts.pendingDraftPrompt());
  EXPECT_TRUE(f.log.isEmpty()) << "the store has recorded the summon";
  f.experts.setPendingDraftExpert(Expert{.id = "e2", .name = "Two"});
  f.config->consumePendingDraftIfNeeded();
  // A hand-off without a prompt removes the prefill of the one before, which is the second signal.
  EXPECT_EQ(f.config->prefillText(), std::nullopt);
  testing::runTask(f.config->send(textPayload("x")));
  EXPECT_EQ(prefills.count(), 2) << "no prefill: the send leaves it";
  // Setting the prefill is the third signal, and the send that clears it the fourth.
  f.config->setPrefill(QString("chip"));
  testing::runTask(f.config->send(textPayload("x")));
  EXPECT_EQ(prefills.count(), 4);
}

}  // namespace
}  // namespace dorvane
