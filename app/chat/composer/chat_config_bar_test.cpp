// The configuration bar's menus: which popup may open, what each lists, and what each row writes, in order.
#include "chat/composer/chat_config_bar.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_platform_ports.h"
#include "chat/core/chat_send_configuration.h"
#include "chat/core/held_chat_case_context.h"
#include "common/fake_file_picker.h"
#include "common/message_bar_service.h"
#include "account/experts/expert_holders.h"
#include "navigation/navigation_state.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

// Members are built in the order written and destroyed in reverse, so bar goes before config, and
// both go before the holders their ports point to. Keep the holders above them when adding one. A
// test makes its own fixture, so nothing carries over from one test to the next.
struct BarFixture {
  testing::VirtualClock clock;
  ChatModelCache cache;
  ExpertHolders experts;
  CaseHolders cases;
  ChatHolders chat;
  NavigationState navigation;
  HeldChatCaseContext caseContext{cases, chat};
  FakeFilePicker files;
  ChatFilePicker picker{files};
  MessageBarService messages{clock};
  // Stands in for the stored thinking levels: the thinkingLevels port reads it and setLevel writes
  // it, so a level chosen through the bar shows at the next read.
  QMap<QString, QString> levels;
  // busy and draft are read through lambdas when the bar asks, so a test may change them after the
  // bar is built.
  bool busy = false;
  bool draft = true;
  QStringList tracked;
  std::unique_ptr<ChatSendConfiguration> config;
  std::unique_ptr<ChatConfigBar> bar;

  BarFixture() {
    ChatSendConfiguration::Ports ports;
    // m1 lists three levels including "off" and m2 lists none, which gives the tests one model
    // with a flyout and one without.
    ports.storedModelList = [] {
      return QStringLiteral(R"([{"id":"m1","name":"深度","supportedThinkingLevels":["off","low","high"]},
                                {"id":"m2","name":"快速"}])");
    };
    // The reference carries a provider prefix, while the list and the levels use the bare id "m1".
    // The first model row is still expected to be selected.
    ports.runtimeModelRef = [] { return std::optional<QString>("openai-compatible/m1"); };
    ports.thinkingLevels = [this] { return levels; };
    ports.setThinkingLevel = [this](QString model, QString level) { return setLevel(this, model, level); };
    ports.track = [this](QString event, nlohmann::ordered_json) { tracked << event; };
    ports.experts = &experts;
    ports.cases = &caseContext;
    config = std::make_unique<ChatSendConfiguration>(cache, ports, true);
    // Runs the load to its end before a test body starts, so the model rows can be read at once.
    testing::runTask(config->loadConfig());
    // e2 has no title, so its row has to fall back to the name.
    experts.setExperts({{"e1", "婚姻专家", "王律师", ""}, {"e2", "", "刑辩", ""}});
    // The blanks around c1's folder show that it is trimmed when chosen. Two of the three names
    // hold 合同, one at its start and one in its middle.
    cases.setCases({{"c1", "合同纠纷", " /cases/c1 ", {}}, {"c2", "劳动合同仲裁", "", {}}, {"c3", "房产", "", {}}});
    ChatConfigBar::Ports barPorts{.experts = &experts, .cases = &cases, .chat = &chat, .navigation = &navigation, .picker = &picker, .messages = &messages};
    barPorts.busy = [this] { return busy; };
    barPorts.isDraft = [this] { return draft; };
    barPorts.isShown = [] { return true; };
    bar = std::make_unique<ChatConfigBar>(*config, barPorts);
  }
  // Takes the strings by value, so the coroutine's own frame holds them rather than references to
  // a caller's temporaries.
  static QCoro::Task<bool> setLevel(BarFixture* f, QString model, QString level) {
    f->levels[model] = level;
    co_return true;
  }
};

TEST(ChatConfigBarTest, WhichPopupOpens) {
  struct Case {
    const char* name;
    bool busy, draft;
    int popup;
    int open;
  };
  const Case cases[] = {
      {"expert", false, true, ChatConfigBar::ExpertPopup, ChatConfigBar::ExpertPopup},
      {"model of a session", false, false, ChatConfigBar::ModelPopup, ChatConfigBar::ModelPopup},
      {"folder of a draft", false, true, ChatConfigBar::FolderPopup, ChatConfigBar::FolderPopup},
      {"folder of a session", false, false, ChatConfigBar::FolderPopup, ChatConfigBar::None},
      {"expert while busy", true, true, ChatConfigBar::ExpertPopup, ChatConfigBar::None},
      {"model while busy", true, false, ChatConfigBar::ModelPopup, ChatConfigBar::None},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, so that toggle starts with no popup open and can only open one,
    // not close it.
    BarFixture f;
    f.busy = c.busy;
    f.draft = c.draft;
    f.bar->toggle(c.popup);
    EXPECT_EQ(f.bar->openPopup(), c.open) << c.name;
  }
}

TEST(ChatConfigBarTest, ToggleClosesAndOpeningStartsClean) {
  BarFixture f;
  f.bar->toggle(ChatConfigBar::FolderPopup);
  f.bar->setFolderQuery("合同");
  // Toggling another popup while one is open replaces it. Only toggling the same one again, as
  // below, closes it.
  f.bar->toggle(ChatConfigBar::ModelPopup);
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::ModelPopup);
  f.bar->hoverModel(0);
  f.bar->toggle(ChatConfigBar::ModelPopup);
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  // The hover on row 0 is gone with the popup; -1 means no row.
  EXPECT_EQ(f.bar->hoveredModelIndex(), -1);
  f.bar->toggle(ChatConfigBar::FolderPopup);
  EXPECT_EQ(f.bar->folderQuery(), QString());
  // All three cases are back. Had the query 合同 survived, two would be listed.
  EXPECT_EQ(f.bar->caseRows().size(), 3);
}

TEST(ChatConfigBarTest, ExpertRowsChoiceAndBrowse) {
  BarFixture f;
  // One recent id is enough to narrow the list to e2, although e1 comes first in it. Without a
  // recent id both would be recommended.
  f.experts.addRecent("e2");
  const QVariantList rows = f.bar->expertRows();
  ASSERT_EQ(rows.size(), 1);  // the recently summoned, found in the list
  EXPECT_EQ(rows[0].toMap()["title"], "刑辩");
  EXPECT_EQ(rows[0].toMap()["subtitle"], "");  // no title: the name alone
  // 170 + 50 for the single row.
  EXPECT_EQ(f.bar->expertDesiredHeight(), 220);
  f.bar->toggle(ChatConfigBar::ExpertPopup);
  f.bar->chooseExpert("e2");
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  EXPECT_EQ(f.bar->selectedExpertId(), "e2");
  f.bar->toggle(ChatConfigBar::ExpertPopup);
  // An empty id takes the choice back.
  f.bar->chooseExpert("");
  EXPECT_EQ(f.bar->selectedExpertId(), "");
  f.bar->toggle(ChatConfigBar::ExpertPopup);
  f.bar->browseAllExperts();
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  EXPECT_EQ(f.navigation.currentNavigation(), NavigationItem::expert);
}

TEST(ChatConfigBarTest, FolderQueryFiltersAndHighlights) {
  BarFixture f;
  f.bar->toggle(ChatConfigBar::FolderPopup);
  // The blanks must not count as part of the query, or neither name would match.
  f.bar->setFolderQuery(" 合同 ");
  const QVariantList rows = f.bar->caseRows();
  ASSERT_EQ(rows.size(), 2);
  // The second row is c2: 劳动合同仲裁 splits into 劳动, 合同 and 仲裁, and only the middle run is matched.
  const QVariantList runs = rows[1].toMap()["runs"].toList();
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[1].toMap()["text"], "合同");
  EXPECT_TRUE(runs[1].toMap()["matched"].toBool());
  EXPECT_EQ(f.bar->folderDesiredHeight(), 137 + 64);
  f.bar->setFolderQuery("无此案件");
  EXPECT_TRUE(f.bar->caseRows().isEmpty());
  // 137 + 40, the height with no case listed.
  EXPECT_EQ(f.bar->folderDesiredHeight(), 177);
}

TEST(ChatConfigBarTest, CaseRowSelectsTheCaseAndItsFolder) {
  BarFixture f;
  f.bar->toggle(ChatConfigBar::FolderPopup);
  // One choice closes the popup, selects and expands the case, moves to its chat and takes over
  // its folder.
  f.bar->chooseCase("c1");
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  EXPECT_EQ(f.cases.selectedCaseId(), std::optional<QString>("c1"));
  EXPECT_EQ(f.navigation.currentNavigation(), NavigationItem::caseChat);
  EXPECT_TRUE(f.cases.expandedCaseIds().contains("c1"));
  EXPECT_EQ(f.config->selectedFolder(), std::optional<QString>("/cases/c1"));
  EXPECT_FALSE(f.bar->defaultFolderSelected());
  // A case without a folder: none is chosen.
  f.bar->toggle(ChatConfigBar::FolderPopup);
  // The folder of c1 is still chosen here, so this shows that it is dropped rather than kept for
  // the next case.
  f.bar->chooseCase("c2");
  EXPECT_EQ(f.config->selectedFolder(), std::nullopt);
}

TEST(ChatConfigBarTest, DefaultRowClearsTheCaseAndRaisesTheReset) {
  BarFixture f;
  f.cases.setSelectedCaseId("c1");
  f.navigation.setCurrentNavigation(NavigationItem::caseChat);
  // A numbered draft key, so that the return to the plain "__draft__" can be seen.
  f.chat.setSessionKey("__draft__:3");
  int resets = 0;
  QObject::connect(&f.chat, &ChatHolders::draftWorkspaceResetRequested, [&resets] { ++resets; });
  f.bar->toggle(ChatConfigBar::FolderPopup);
  f.bar->chooseDefaultFolder();
  EXPECT_EQ(f.cases.selectedCaseId(), std::nullopt);
  EXPECT_EQ(f.navigation.currentNavigation(), NavigationItem::chat);
  EXPECT_EQ(f.chat.sessionKey(), "__draft__");
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(f.bar->defaultFolderSelected());
}

TEST(ChatConfigBarTest, PickedFolderIsChosenOnlyWhenItExists) {
  BarFixture f;
  QTemporaryDir dir;
  f.files.folderAnswer = dir.path();
  ASSERT_TRUE(testing::runTask(f.bar->pickLocal()).finished);
  EXPECT_EQ(f.config->selectedFolder(), std::optional<QString>(dir.path()));
  // Never created, so the pick is refused with a message and the folder chosen before stays.
  f.files.folderAnswer = dir.filePath("gone");
  ASSERT_TRUE(testing::runTask(f.bar->pickLocal()).finished);
  EXPECT_EQ(f.config->selectedFolder(), std::optional<QString>(dir.path()));
  EXPECT_EQ(f.messages.text(), "Cannot access workspace.");
  // Lets the message run out first; otherwise the check after the cancelled pick could not tell an
  // old message from a new one.
  f.clock.advance(std::chrono::milliseconds(4000));
  EXPECT_FALSE(f.messages.isShowing());
  f.files.folderAnswer.clear();  // cancelled
  ASSERT_TRUE(testing::runTask(f.bar->pickLocal()).finished);
  EXPECT_FALSE(f.messages.isShowing());
}

TEST(ChatConfigBarTest, ModelRowsFlyoutAndThinkingSwitch) {
  BarFixture f;
  f.bar->toggle(ChatConfigBar::ModelPopup);
  const QVariantList rows = f.bar->modelRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].toMap()["selected"].toBool());
  EXPECT_FALSE(f.bar->flyout().isValid());
  f.bar->hoverModel(1);  // cannot think: no flyout
  EXPECT_FALSE(f.bar->flyout().isValid());
  EXPECT_EQ(f.bar->flyoutHeight(), -1);
  f.bar->hoverModel(0);
  QVariantMap flyout = f.bar->flyout().toMap();
  EXPECT_TRUE(flyout["on"].toBool());
  ASSERT_EQ(flyout["levels"].toList().size(), 2);
  EXPECT_TRUE(flyout["levels"].toList()[0].toMap()["selected"].toBool());  // "low", the first that is not off
  // 127 plus 64 for the two levels listed, "low" and "high"; "off" is the switch, not a row.
  EXPECT_EQ(f.bar->flyoutHeight(), 127 + 64);
  f.bar->switchThinking(false);  // stays open, the flyout follows the stored level
  EXPECT_EQ(f.levels["m1"], "off");
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::ModelPopup);
  EXPECT_FALSE(f.bar->flyout().toMap()["on"].toBool());
  // With thinking off the level rows no longer add to the height.
  EXPECT_EQ(f.bar->flyoutHeight(), 84);
  // Switching on goes back to the first level that is not "off". Unlike the switch, choosing a
  // level closes the popup.
  f.bar->switchThinking(true);
  EXPECT_EQ(f.levels["m1"], "low");
  f.bar->chooseThinkingLevel("high");
  EXPECT_EQ(f.levels["m1"], "high");
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  f.bar->toggle(ChatConfigBar::ModelPopup);
  f.bar->chooseModel("m2");
  EXPECT_EQ(f.bar->openPopup(), ChatConfigBar::None);
  EXPECT_EQ(f.config->selectedModelId(), "m2");
}

}  // namespace
}  // namespace dorvane
