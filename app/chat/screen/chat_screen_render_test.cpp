// The chat screen's views drawn offscreen in their states; each PNG goes to screens/chat.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "conversation/approval_countdown.h"
#include "chat/composer/chat_config_bar.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_send_configuration.h"
#include "account/experts/expert_holders.h"
#include "navigation/navigation_state.h"
#include "testing/task_runner.h"
#include "chat/composer/chat_composer.h"
#include "chat/composer/chat_popup_placement.h"
#include "chat/composer/draft_suggestions.h"
#include "chat/screen/chat_screen_rules.h"
#include "chat/screen/question_overlay_state.h"
#include "common/fake_url_opener.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"
#include "timeline/chat_conversation_search_controller.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_actions.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;

const QString kFolder = QStringLiteral("chat");
// The question overlay at the foot of a page, its state given as "overlayState".
constexpr const char* kQuestionOverlayQml = R"(
import QtQuick
import Dorvane
Rectangle {
  color: "#F7F8FA"
  property var overlayState
  QuestionOverlay { anchors.bottom: parent.bottom; width: parent.width; state: parent.overlayState }
})";

// The variant holds a plain pointer and owns nothing, so the object has to outlive the view that
// reads it. Converting to QObject* first gives one stored type for every subclass.
QVariant object(QObject* o) { return QVariant::fromValue(o); }

// Finishes at once with an empty list, so any suggestion a test sees must have come from the
// cache.
QCoro::Task<QStringList> noSuggestions() { co_return QStringList(); }

// GoogleTest makes a new fixture object for each test, so neither the clock's time nor cached
// suggestions carry over from one test to the next.
class ChatScreenRenderTest : public ::testing::Test {
 protected:
  testing::VirtualClock clock;
  DraftSuggestionCache cache;
};

// Only a draft sets the hint text, which then becomes the field's placeholder. Without it the
// composer picks a placeholder from its own state, as ComposerStates checks.
ChatComposer::Config idleConfig(bool draft = false) {
  ChatComposer::Config config;
  config.canSend = true;
  config.supportsImage = true;
  if (draft) config.hintText = QStringLiteral("让Dorvane帮你快速翻遍法规，精准有据");
  return config;
}

// Puts the content in while the composer is idle and accepts images, and applies the wanted config
// last. A busy or replaying composer is thus reached as in a running chat, from an idle one that
// already has its content. The ports stay empty, so nothing is wired up for sending.
std::unique_ptr<ChatComposer> makeComposer(ChatComposer::Config config, const QStringList& attachments = {},
                                           const QString& text = {}) {
  ChatComposer::Config open = config;
  open.isBusy = false;
  open.replaying = false;
  open.supportsImage = true;
  auto c = std::make_unique<ChatComposer>(ChatComposer::Ports{}, open);
  if (!attachments.isEmpty()) c->appendAttachments(attachments);
  if (!text.isEmpty()) c->setText(text);
  c->setConfig(config);
  return c;
}

TEST_F(ChatScreenRenderTest, WelcomePageWithChipsAndDropOverlay) {
  // The cache is filled before the suggestions object is made. As the fetch returns nothing, the
  // four chips counted below are these four questions.
  cache.store({"劳动合同到期不续签，公司需要支付经济补偿吗？", "借款合同的诉讼时效是多久？", "如何申请财产保全？",
               "交通事故责任认定不服怎么办？"});
  DraftSuggestions suggestions(cache, noSuggestions);
  auto input = makeComposer(idleConfig(true));
  // A plain map takes the place of the screen object, and QML reads its keys like properties. A
  // key left out is undefined there, so each test lists just the parts its view needs.
  QVariantMap screen{{"isDraftView", true},
                     {"composer", object(input.get())},
                     {"suggestions", object(&suggestions)},
                     {"expertLabel", "选择专家"},
                     {"folderLabel", "选择工作空间"},
                     {"modelChipLabel", "Dorvane 法律大模型"}};
  auto view = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(view->isReady());
  EXPECT_EQ(view->text("welcomeTitle"), "Dorvane Agent 让法律更简单");
  EXPECT_EQ(view->text("draftDisclaimer"), "AI生成内容仅供参考，不构成法律意见，请咨询专业律师。");
  EXPECT_EQ(view->findAll("suggestionChip").size(), 4);
  EXPECT_EQ(view->property("composerField", "placeholderText").toString(), "让Dorvane帮你快速翻遍法规，精准有据");
  EXPECT_FALSE(view->item("sessionTitleBar")->isVisible());
  view->save(kFolder, "welcome");

  // The loaded view got its own copy of the map, so a changed key shows only in a view loaded
  // afterwards. The objects in the map are shared by both views.
  screen["showsDropOverlay"] = true;
  auto dropping = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(dropping->isReady());
  EXPECT_EQ(dropping->text("dropLimits"), "文件数量：最多 10个，文件类型：docx，doc, txt，pdf，png");
  dropping->save(kFolder, "welcome_drop_overlay");
}

// The dot under the composer turns while the suggestions load, and nothing turns once they are shown: a turning
// part, even a hidden one, makes the window draw frame after frame while the user does nothing.
TEST_F(ChatScreenRenderTest, TheSuggestionsTurnTheirDotOnlyWhileTheyLoad) {
  struct Case {
    const char* name;
    const char* source;
    QStringList running;
  };
  // Each source is the body of a QtObject with the three properties the chips read. The last
  // column is the exact list of animations allowed to run, written as type and object name; an
  // empty list means that nothing may turn.
  const Case cases[] = {
      {"loading", "property var questions: []; property bool loading: true; property bool refreshing: false",
       {QStringLiteral("QQuickRotationAnimator in draftSuggestionsLoading")}},
      {"shown", "property var questions: ['如何申请财产保全？']; property bool loading: false; property bool refreshing: false",
       {}},
  };
  for (const Case& c : cases) {
    // The fragment is pasted between the braces of the source object, so every case loads a
    // document of its own.
    const QByteArray qml = QByteArray("import QtQuick\nimport Dorvane\nDraftSuggestionChips { width: 600; source: QtObject { ") +
                           c.source + " } }";
    auto view = RenderedScreen::loadQml(qml, {.size = {600, 120}});
    ASSERT_TRUE(view->isReady()) << c.name;
    EXPECT_EQ(view->runningAnimations(), c.running) << c.name;
  }
}

// The search tests rely on these texts. "违约金" occurs once in r1 and twice in r2, but not in u1
// (which says "违约条款") or in the card, which makes the three matches behind the "1/3" counter.
// Changing a reply can change that number.
ChatEntryList conversation() {
  using namespace testing;
  return ChatEntryList(std::vector<ChatEntryPtr>{
      userEntry("u1", "帮我审查这份合同的违约条款"),
      replyEntry("r1", "好的，我先读取合同文件。合同第八条约定了违约金为合同总额的 30%，明显偏高。"),
      toolGroupEntry("g1", "call-1", "Read", ToolCallStatus::completed),
      replyEntry("r2", "根据《民法典》第五百八十五条，约定的违约金过分高于造成的损失的，可以请求适当减少。违约金条款建议修改。"),
      cardEntry("c1", "合同审查结果", "该条款偏高，建议调整至 20% 以内。", "contract_review"),
  });
}

TEST_F(ChatScreenRenderTest, ConversationWithSearchAndRetryBar) {
  ChatTimelineModel model;
  const ChatEntryList entries = conversation();
  model.setEntries(entries);
  ChatConversationSearchController search;
  search.openSearch(entries);
  search.updateQuery(QStringLiteral("违约金"), entries);
  // Three matches with the first one current. Checked before the view is loaded, so a wrong
  // counter in the picture can be told from a wrong search.
  ASSERT_EQ(search.counterText(), "1/3");
  auto input = makeComposer(idleConfig());
  QVariantMap screen{{"isDraftView", false},
                     {"title", "合同违约条款审查"},
                     {"search", object(&search)},
                     {"timeline", object(&model)},
                     {"composer", object(input.get())},
                     {"runFailed", true},
                     {"retryMessage", retryRunMessage(std::nullopt, QStringLiteral("Dorvane 法律大模型"))},
                     {"canReplay", true},
                     {"expertLabel", "合同审查专家"},
                     {"folderLabel", "张三劳动争议"},
                     {"modelChipLabel", "Dorvane 法律大模型"}};
  auto view = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(view->isReady());
  EXPECT_EQ(view->text("sessionTitle"), "合同违约条款审查");
  EXPECT_EQ(view->text("chatSearchCounter"), "1/3");
  EXPECT_EQ(view->text("retryMessage"), "模型 Dorvane 法律大模型 错误，请切换模型或重试。");
  EXPECT_FALSE(view->item("welcomePage")->isVisible());
  view->save(kFolder, "conversation_search_retry");

  // The first view is still loaded and shares this search object, so its texts were checked and
  // its picture saved before the query changes. With no match the counter reads "0/0" instead of
  // starting at 1.
  search.updateQuery(QStringLiteral("不存在的词"), entries);
  screen["runFailed"] = false;
  screen["rightSidebarVisible"] = true;
  auto empty = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(empty->isReady());
  EXPECT_EQ(empty->text("chatSearchCounter"), "0/0");
  EXPECT_FALSE(empty->item("retryRunBar")->isVisible());
  EXPECT_TRUE(empty->item("chatRightSidebar")->isVisible());
  EXPECT_FALSE(empty->item("showSidebarButton")->isVisible()) << "no button while the sidebar shows";
  empty->save(kFolder, "conversation_search_no_match");
}

// A conversation kept in the background builds only what it shows: no search bar while the search is closed, no
// question card without questions, no attachment menu before it is opened. Each comes when it is needed.
TEST_F(ChatScreenRenderTest, AConversationBuildsItsSearchBarQuestionsAndMenuOnlyWhenTheyShow) {
  ChatTimelineModel model;
  const ChatEntryList entries = conversation();
  model.setEntries(entries);
  ChatConversationSearchController search;
  auto input = makeComposer(idleConfig());
  QVariantMap screen{{"isDraftView", false},
                     {"title", "合同违约条款审查"},
                     {"search", object(&search)},
                     {"timeline", object(&model)},
                     {"composer", object(input.get())},
                     {"modelChipLabel", "Dorvane 法律大模型"}};
  auto view = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(view->isReady());
  // findAll() is used because an empty list means the part was not built at all; a visibility
  // check could not tell that from a part built and hidden.
  EXPECT_TRUE(view->findAll("chatSearchBar").isEmpty());
  EXPECT_TRUE(view->findAll("questionTitle").isEmpty());
  EXPECT_TRUE(view->findAll("attachMenu").isEmpty());
  EXPECT_TRUE(view->item("openSearchButton")->isVisible());

  // The view follows the search object itself, so the bar appears without loading the screen
  // again. One frame has to pass before the new items are there to be found.
  search.openSearch(entries);
  search.updateQuery(QStringLiteral("违约金"), entries);
  ASSERT_TRUE(view->waitForFrame());
  ASSERT_NE(view->item("chatSearchBar"), nullptr);
  EXPECT_TRUE(view->item("chatSearchBar")->isVisible());
  EXPECT_EQ(view->text("chatSearchCounter"), "1/3");
  EXPECT_FALSE(view->item("openSearchButton")->isVisible());

  view->click("attachButton");
  ASSERT_TRUE(view->waitForFrame());
  // Handled as a plain QObject, with its visible flag read by property name, so the check does not
  // need the menu to be a QQuickItem.
  QObject* menu = view->find("attachMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->property("visible").toBool());
  view->save(kFolder, "conversation_search_and_attach_menu");

  search.closeSearch();
  ASSERT_TRUE(view->waitForFrame());
  // Closing the search takes the bar away again rather than hiding it, and the button that opens
  // the search comes back.
  EXPECT_TRUE(view->findAll("chatSearchBar").isEmpty());
  EXPECT_TRUE(view->item("openSearchButton")->isVisible());
}

// The timeline draws each tool call with its tool's view, and a web-search result opens through the screen's own
// opener (only web links do).
TEST_F(ChatScreenRenderTest, ToolViewsOpenSearchResultsThroughTheScreensOpener) {
  ToolCallItem call;
  call.id = QStringLiteral("s1");
  call.callId = QStringLiteral("call-s1");
  call.toolName = QStringLiteral("WebSearch");
  call.status = ToolCallStatus::completed;
  call.input = QVariantMap{{"query", "违约金 调整"}};
  // Two results that differ in their scheme: a file link, which must not open, and an https link,
  // which must.
  call.resultContent = QStringLiteral(
      R"({"pageItems":[{"title":"本地文件","link":"file:///etc/passwd"},{"title":"违约金过高的认定","link":"https://court.example/a"}]})");
  ChatEntryFields group;
  group.id = QStringLiteral("g1");
  group.timestamp = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
  ChatTimelineModel model;
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      testing::userEntry("u1", "查一下违约金调整的规定"),
      std::make_shared<const ToolCallGroupEntry>(group, call.toolName, QList<ToolCallItem>{call}, false)}));
  FakeUrlOpener opener;
  TimelineActions actions({.opener = &opener, .clock = &clock});
  // The key is built from the group's id and the item's id, here "g1" and "s1", not from the call
  // id "call-s1". If it does not match, the call stays folded and the result rows looked for below
  // are not there.
  actions.toggleExpanded(QStringLiteral("tool-call:g1:s1"));
  auto input = makeComposer(idleConfig());
  QVariantMap screen{{"isDraftView", false},
                     {"title", "违约金检索"},
                     {"timeline", object(&model)},
                     {"composer", object(input.get())},
                     {"timelineActions", object(&actions)},
                     {"urlOpener", object(&opener)}};
  auto view = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(view->isReady());
  EXPECT_EQ(view->findAll("toolSearchQueryRow").size(), 1);
  view->save(kFolder, "conversation_tool_views");

  const QList<QObject*> rows = view->findAll("toolSearchResultRow");
  ASSERT_EQ(rows.size(), 2);
  // Both rows are clicked in their middle. mapToScene turns the row's own coordinates into the
  // window coordinates that mouseClick expects.
  for (QObject* row : rows) {
    auto* item = qobject_cast<QQuickItem*>(row);
    QTest::mouseClick(view->window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  // Comparing the whole list shows both that the file link left no entry and that the web link was
  // opened exactly once.
  EXPECT_EQ(opener.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://court.example/a"))});
}

TEST_F(ChatScreenRenderTest, ComposerStates) {
  QTemporaryDir dir;
  struct State {
    const char* name;
    bool busy, replaying;
    QStringList attachments;
    QString text;
    const char* placeholder;
  };
  // An empty placeholder means that the check is skipped: in that state the field holds text. The
  // number of attachments is also the number of chips expected.
  const State states[] = {
      {"composer_idle", false, false, {}, {}, "输入消息...（Enter 发送，Shift+Enter 换行）"},
      {"composer_with_chips", false, false, {"/cases/张三/劳动合同.docx", "/cases/张三/仲裁申请书.pdf", "/cases/张三/证据照片.png", "/cases/张三/工资流水.xlsx"},
       "请根据这些材料起草一份仲裁答辩书", ""},
      {"composer_busy", true, false, {}, {}, "正在生成，点击停止可中断"},
      {"composer_replaying", false, true, {}, {}, "正在重放历史消息"},
  };
  for (const State& s : states) {
    ChatComposer::Config config = idleConfig();
    config.isBusy = s.busy;
    config.replaying = s.replaying;
    // The composer is declared before the view, so at the end of each round the view goes first
    // and never reads a deleted composer.
    auto input = makeComposer(config, s.attachments, s.text);
    auto view = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "#F7F8FA"
  property var composer
  ChatInputBar {
    anchors.centerIn: parent
    width: parent.width
    composer: parent.composer
    leading: Row { spacing: 8; ConfigChip { icon: 59065; label: "选择专家" } ConfigChip { icon: 59062; label: "选择工作空间" } }
    trailing: ConfigChip { icon: 59102; label: "Dorvane 法律大模型"; bordered: false }
  }
})", {.size = {900, 320}, .properties = {{"composer", object(input.get())}}});
    ASSERT_TRUE(view->isReady()) << s.name;
    // Tests the first character, so an empty string literal counts as no placeholder to compare.
    if (*s.placeholder) {
      EXPECT_EQ(view->property("composerField", "placeholderText").toString(), s.placeholder) << s.name;
    }
    EXPECT_EQ(view->findAll("attachmentChip").size(), s.attachments.size()) << s.name;
    // The condition groups as (busy or replaying) ? 1 : 0. The stop button is thus expected during
    // a replay as well as during a run.
    EXPECT_EQ(view->findAll("stopButton").size(), s.busy || s.replaying ? 1 : 0) << s.name;
    view->save(kFolder, s.name);
  }
}

TEST_F(ChatScreenRenderTest, Popups) {
  auto expert = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "#F7F8FA"
  ExpertPopupContent {
    x: 20; y: 20
    selectedId: "e2"
    experts: [{id: "e1", title: "劳动争议专家", subtitle: "王律师", name: "王律师"},
              {id: "e2", title: "合同审查专家", subtitle: "李律师", name: "李律师"},
              {id: "e3", title: "知识产权", subtitle: "", name: "知识产权"}]
  }
})", {.size = {320, 380}});
  ASSERT_TRUE(expert->isReady());
  expert->save(kFolder, "popup_expert");

  auto folder = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "#F7F8FA"
  FolderPopupContent {
    x: 20; y: 20
    query: "合同"
    selectedCaseId: "c1"
    cases: [{id: "c1", name: "张三劳动合同纠纷案"}, {id: "c2", name: "合同违约：甲公司诉乙公司买卖合同纠纷一审"}]
  }
})", {.size = {300, 300}});
  ASSERT_TRUE(folder->isReady());
  EXPECT_EQ(folder->findAll("caseRow").size(), 2);
  // The match is marked with a font tag inside the title's text, so the highlight can be checked
  // without looking at pixels.
  EXPECT_TRUE(folder->findAll("popupRowTitle")[1]->property("text").toString().contains("<font color=\"#3F59FF\">合同</font>"));
  folder->save(kFolder, "popup_folder_filtered");

  // The model list with the flyout on either side of it.
  ChatPopupPlacement placement;
  // The flyout needs the chip's x + 220 + 8 + 246 to stay 8 px inside the 960 px window, so at
  // most 952. A chip at 40 gives 514 and the flyout opens on the right; one at 700 gives 1174 and
  // it goes to the left.
  for (const auto& [name, chipX] : {std::pair{"popup_model_flyout_right", 40.0}, {"popup_model_flyout_left", 700.0}}) {
    // The chip's rectangle, the window size, the list's 220 by 128 and the hovered row 1 repeat
    // the numbers in the QML below. They have to change together, or the picture shows a menu
    // placed for another layout.
    const QVariantMap where = placement.modelMenu(QRectF(chipX, 420, 160, 28), QSizeF(960, 460), 220, 128, 1, 191);
    auto menu = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "#F7F8FA"
  property var where
  property real chipX
  ConfigChip { x: chipX; y: 420; width: 160; icon: 59102; label: "深度思考模型"; bordered: false; open: true }
  ModelMenuContent {
    x: where.x; y: where.y
    placement: where
    listWidth: 220; listHeight: 128
    hoveredIndex: 1
    models: [{id: "m1", label: "Dorvane 法律大模型", selected: true}, {id: "m2", label: "深度思考模型", selected: false},
             {id: "m3", label: "通用对话模型", selected: false}]
    flyout: ({label: "深度思考模型", on: true, levels: [{level: "low", selected: false}, {level: "high", selected: true}]})
  }
})", {.size = {960, 460}, .properties = {{"where", where}, {"chipX", chipX}}});
    ASSERT_TRUE(menu->isReady()) << name;
    EXPECT_EQ(menu->findAll("intensityRow").size(), 2);
    // 500 has no meaning of its own; it only separates the two chip positions, 40 and 700.
    EXPECT_EQ(where.value("flyoutLeft").toBool(), chipX > 500) << name;
    menu->save(kFolder, name);
  }
}

// The chips open their popups in the screen view, placed by the placement rules: in a conversation the chips
// sit at the bottom, so every popup opens above its chip; a tap outside the card closes it.
TEST_F(ChatScreenRenderTest, ChipsOpenTheirPopups) {
  ChatModelCache models;
  ExpertHolders experts;
  CaseHolders cases;
  ChatHolders chat;
  NavigationState navigation;
  QMap<QString, QString> levels;
  ChatSendConfiguration::Ports ports;
  // Only m2 lists thinking levels, so it is the row to hover for the flyout. Of its three levels,
  // "off" gets no intensity row, which leaves the two rows counted below.
  ports.storedModelList = [] {
    return QStringLiteral(R"([{"id":"m1","name":"Dorvane 法律大模型"},
        {"id":"m2","name":"深度思考模型","supportedThinkingLevels":["off","low","high"]},{"id":"m3","name":"通用对话模型"}])");
  };
  ports.runtimeModelRef = [] { return std::optional<QString>("openai-compatible/m1"); };
  // Captured by reference, so the map is declared before the configuration that asks for it and
  // outlives it.
  ports.thinkingLevels = [&] { return levels; };
  ports.experts = &experts;
  ChatSendConfiguration config(models, ports, true);
  // Runs the loading task to its end, so the model list is in place before a view is built on it.
  testing::runTask(config.loadConfig());
  experts.setExperts({{"e1", "劳动争议专家", "王律师", ""}, {"e2", "合同审查专家", "李律师", ""}, {"e3", "", "知识产权", ""}});
  // Two of the three names contain "合同", so filtering by that word has to drop c3 and keep two
  // rows.
  cases.setCases({{"c1", "张三劳动合同纠纷案", "/cases/c1", {}}, {"c2", "合同违约：甲公司诉乙公司买卖合同纠纷一审", "", {}},
                  {"c3", "房屋租赁", "", {}}});
  cases.setSelectedCaseId("c1");
  ChatConfigBar::Ports barPorts{.experts = &experts, .cases = &cases, .chat = &chat, .navigation = &navigation};
  // The bar is told it belongs to a draft although the first view shows a conversation. Both views
  // below share this one bar, and the folder popup is for drafts only.
  barPorts.isDraft = [] { return true; };
  ChatConfigBar bar(config, barPorts);

  ChatTimelineModel model;
  model.setEntries(conversation());
  ChatConversationSearchController search;
  auto input = makeComposer(idleConfig());
  QVariantMap screen{{"isDraftView", false},
                     {"title", "合同违约条款审查"},
                     {"search", object(&search)},
                     {"timeline", object(&model)},
                     {"composer", object(input.get())},
                     {"configBar", object(&bar)},
                     {"expertLabel", "选择专家"},
                     {"folderLabel", "张三劳动合同纠纷案"},
                     {"modelChipLabel", "Dorvane 法律大模型"}};
  auto view = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", screen}}});
  ASSERT_TRUE(view->isReady());
  EXPECT_FALSE(view->item("popupLayer")->isVisible());

  // True when the card ends at least 8 px over the chip's top edge, with 0.1 px allowed for
  // rounding, and its bottom edge is not above the window. With a chip top at 700 the card may end
  // at 692.1 at the latest. A part that was not found gives false, so the check fails instead of
  // reading a null pointer.
  const auto above = [&](const char* popup, const char* chip) {
    QQuickItem* card = view->item(popup);
    QQuickItem* anchor = view->item(chip);
    if (!card || !anchor) return false;
    const QPointF cardBottom = card->mapToScene(QPointF(0, card->height()));
    return cardBottom.y() <= anchor->mapToScene(QPointF(0, 0)).y() - 7.9 && cardBottom.y() >= 0;
  };

  view->click("expertChip");
  ASSERT_EQ(bar.openPopup(), ChatConfigBar::ExpertPopup);
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_TRUE(above("expertPopup", "expertChip"));
  EXPECT_EQ(view->property("expertChip", "open").toBool(), true);
  view->save(kFolder, "screen_popup_expert");
  QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, QPoint(640, 20));  // outside every card
  EXPECT_EQ(bar.openPopup(), ChatConfigBar::None);

  // The working folder is chosen only in a draft: the welcome page's chip opens its popup.
  QVariantMap draft = screen;
  // A second view of the same bar, now as the welcome page. The suggestions are set to an empty
  // variant, as this test is not about them.
  draft["isDraftView"] = true;
  draft["suggestions"] = QVariant();
  auto welcome = RenderedScreen::load("ChatScreenView", {.size = {1280, 800}, .properties = {{"screen", draft}}});
  ASSERT_TRUE(welcome->isReady());
  welcome->click("folderChip");
  ASSERT_EQ(bar.openPopup(), ChatConfigBar::FolderPopup);
  bar.setFolderQuery(QStringLiteral("合同"));
  // Two frames pass between setting the query and measuring, so that the rows and the card around
  // them are laid out for the filtered list.
  ASSERT_TRUE(welcome->waitForFrame());
  ASSERT_TRUE(welcome->waitForFrame());
  EXPECT_EQ(welcome->findAll("caseRow").size(), 2);
  EXPECT_EQ(welcome->property("folderSearchField", "text").toString(), QStringLiteral("合同"));
  EXPECT_TRUE(welcome->findAll("popupRowTitle")[1]->property("text").toString().contains("<font color=\"#3F59FF\">合同</font>"));
  {
    QQuickItem* card = welcome->item("folderPopup");
    QQuickItem* chip = welcome->item("folderChip");
    ASSERT_TRUE(card && chip);
    // Both rectangles are in window coordinates. On the welcome page the card may open on either
    // side of its chip; it must not cover the chip, must keep 8 px from the top and bottom of the
    // 800 px window, and must start at the chip's left edge.
    const QRectF cardRect(card->mapToScene(QPointF(0, 0)), card->size());
    const QRectF chipRect(chip->mapToScene(QPointF(0, 0)), chip->size());
    EXPECT_FALSE(cardRect.intersects(chipRect));
    EXPECT_GE(cardRect.top(), 8);
    EXPECT_LE(cardRect.bottom(), 800 - 8);
    EXPECT_EQ(cardRect.left(), chipRect.left());
  }
  welcome->save(kFolder, "screen_popup_folder_filtered");
  // The bar is shared, so the folder popup has to be closed before the first view is used again.
  bar.close();

  view->click("modelChip");
  ASSERT_EQ(bar.openPopup(), ChatConfigBar::ModelPopup);
  // Row 1 is m2, the model with thinking levels. The hover is set on the bar directly, so the
  // result does not depend on where the mouse pointer is.
  bar.hoverModel(1);
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_EQ(view->findAll("modelRow").size(), 3);
  EXPECT_TRUE(view->item("thinkingFlyout")->isVisible());
  EXPECT_EQ(view->findAll("intensityRow").size(), 2);
  EXPECT_TRUE(above("modelMenu", "modelChip"));
  // There is room right of the list (the chip's x + 220 + 8 + 246 stays 8 px inside the window): the flyout
  // opens there; popup_model_flyout_left shows the other side.
  QQuickItem* flyout = view->item("thinkingFlyout");
  // The flyout has to begin to the right of the list's left edge and end no further than 1272,
  // which is 8 px inside the window.
  EXPECT_GT(flyout->mapToScene(QPointF(0, 0)).x(), view->item("modelList")->mapToScene(QPointF(0, 0)).x());
  EXPECT_LE(flyout->mapToScene(QPointF(flyout->width(), 0)).x(), 1280 - 8);
  view->save(kFolder, "screen_popup_model_flyout");
  QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, QPoint(640, 20));  // outside every card
  EXPECT_EQ(bar.openPopup(), ChatConfigBar::None);
  // The message is evaluated only when the check fails, that is when the list has an entry;
  // first() must not be called on an empty list.
  EXPECT_TRUE(view->qmlWarnings().isEmpty()) << view->qmlWarnings().first().toString().toStdString();
}

// Answering false is how the port reports that a decision did not get through; the countdown then
// shows as failed.
QCoro::Task<bool> answerFalse() { co_return false; }

TEST_F(ChatScreenRenderTest, ApprovalCard) {
  ApprovalCountdown failed("approval-2", "call-1", [](BorvikApprovalDecisionValue) { return answerFalse(); }, clock);
  failed.approve();
  // Gives the answer a chance to come back through the event loop before the failed flag is read.
  QCoreApplication::processEvents();
  ASSERT_TRUE(failed.failed());
  // A failed answer does not stop the countdown: after 4 s on the clock, 30 has become 26.
  clock.advance(4s);
  ASSERT_EQ(failed.remainingSeconds(), 26);
  // Made after the clock was moved, and still starts with its full 30 s: a countdown counts from
  // its own creation, not from the clock's zero.
  ApprovalCountdown atStart("approval-3", "call-1", [](BorvikApprovalDecisionValue) { return answerFalse(); }, clock);
  for (const auto& [name, countdown] : {std::pair{"approval_card_30s", &atStart}, {"approval_card_failed", &failed}}) {
    auto view = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "white"
  property var countdown
  ApprovalInlineCard { x: 20; y: 20; width: parent.width - 40; countdown: parent.countdown }
})", {.size = {720, 160}, .properties = {{"countdown", object(countdown)}}});
    ASSERT_TRUE(view->isReady()) << name;
    EXPECT_EQ(view->text("approvalCountdown"), countdown == &atStart ? "30 s" : "26 s");
    EXPECT_EQ(view->item("approvalFailed")->isVisible(), countdown == &failed);
    view->save(kFolder, name);
  }
}

QCoro::Task<void> submitNothing(QString) { co_return; }

TEST_F(ChatScreenRenderTest, QuestionPages) {
  // One question of each kind: a single choice with a header, a multiple choice, and one without
  // options, which is answered in free text only.
  const QVariant arguments = QVariantMap{{"questions", QVariantList{
      QVariantMap{{"question", "争议发生在哪个城市？"}, {"header", "管辖"},
                  {"options", QVariantList{QVariantMap{{"label", "北京"}}, QVariantMap{{"label", "上海"}}, QVariantMap{{"label", "深圳"}}}}},
      QVariantMap{{"question", "您手里有哪些证据？"}, {"multiSelect", true},
                  {"options", QVariantList{QVariantMap{{"label", "劳动合同"}}, QVariantMap{{"label", "工资流水"}}, QVariantMap{{"label", "考勤记录"}}}}},
      QVariantMap{{"question", "请简要描述争议经过"}, {"placeholder", "例如：入职时间、离职原因"}},
  }}};
  QuestionOverlayState state(arguments, submitNothing, clock);
  const struct {
    const char* name;
    int page;
  } pages[] = {{"question_single", 0}, {"question_multi", 1}, {"question_free_text", 2}};
  // The arguments are the question and the option, both counted from 0. Question 1 allows several
  // answers, so "劳动合同" and "考勤记录" both stay chosen.
  state.toggleOptionOf(1, 0);
  state.toggleOptionOf(1, 2);
  for (const auto& page : pages) {
    state.goTo(page.page);
    // The comma makes both calls the body of the if. After "上海" is chosen, the page is set to 0
    // once more, so that page 0 is the one drawn whatever the choice did to the current page.
    if (page.page == 0) state.toggleOptionOf(0, 1), state.goTo(0);
    auto view = RenderedScreen::loadQml(kQuestionOverlayQml, {.size = {900, 420}, .properties = {{"overlayState", object(&state)}}});
    ASSERT_TRUE(view->isReady()) << page.name;
    // Pages count from 0 in the state and from 1 on the screen, so page 2 reads "3/3".
    EXPECT_EQ(view->text("questionPosition"), QString("%1/3").arg(page.page + 1));
    view->save(kFolder, page.name);
  }
  // Counts questions, not options: question 0 with one choice and question 1 with two make 2, and
  // the free-text question is still open.
  EXPECT_EQ(state.answeredCount(), 2);
}

// The free-text field takes the focus when "其他补充…" opens it and when a question without options is shown, so
// the user types at once.
TEST_F(ChatScreenRenderTest, QuestionFreeTextTakesTheFocus) {
  const QVariant arguments = QVariantMap{{"questions", QVariantList{
      QVariantMap{{"question", "争议发生在哪个城市？"}, {"header", "管辖"},
                  {"options", QVariantList{QVariantMap{{"label", "北京"}}, QVariantMap{{"label", "上海"}}}}},
      QVariantMap{{"question", "请简要描述争议经过"}},
  }}};
  QuestionOverlayState state(arguments, submitNothing, clock);
  auto view = RenderedScreen::loadQml(kQuestionOverlayQml, {.size = {900, 420}, .properties = {{"overlayState", object(&state)}}});
  ASSERT_TRUE(view->isReady());
  // The first question has options, so its text field must not take the keyboard before the user
  // asks for it.
  EXPECT_FALSE(view->item("freeTextInput")->hasActiveFocus());

  view->click("otherAnswerTile");
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_TRUE(view->item("freeTextInput")->hasActiveFocus());
  // The keys go to the window, not to the field, so the text arrives only if the field really has
  // the focus.
  for (const char key : std::string("Hangzhou")) QTest::keyClick(view->window(), key);
  EXPECT_EQ(state.freeText(), "Hangzhou");
  // Typed text alone answers the question; no option was chosen.
  EXPECT_EQ(state.answeredCount(), 1);
  ASSERT_TRUE(view->waitForFrame());
  view->save(kFolder, "question_free_text_typed");

  state.goTo(1);
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_TRUE(view->item("freeTextInput")->hasActiveFocus()) << "a question without options";
  for (const char key : std::string("2023")) QTest::keyClick(view->window(), key);
  // freeText() belongs to the current page: it reads "2023" here and "Hangzhou" again after going
  // back, so each question keeps its own text.
  EXPECT_EQ(state.freeText(), "2023");
  state.goTo(0);
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_FALSE(view->item("freeTextInput")->hasActiveFocus()) << "a page change takes the focus away";
  EXPECT_EQ(state.freeText(), "Hangzhou");
}

TEST_F(ChatScreenRenderTest, ImagePreviewAboveAndBelow) {
  QTemporaryDir dir;
  QImage picture(440, 300, QImage::Format_RGB32);
  picture.fill(QColor("#9BB7FF"));
  QPainter painter(&picture);
  painter.fillRect(40, 40, 200, 120, QColor("#3F59FF"));
  // Painting has to end before the image is saved, as the painter is still attached to it until
  // then.
  painter.end();
  const QString path = dir.filePath("证据照片.png");
  ASSERT_TRUE(picture.save(path));
  ChatPopupPlacement placement;
  // Near the foot of the 480 px window, at 400, there is no room for the preview beneath the chip,
  // so it goes above. At 40 the room above is missing and it goes below.
  for (const auto& [name, chipY] : {std::pair{"image_preview_above", 400.0}, {"image_preview_below", 40.0}}) {
    const bool above = placement.previewAbove(true, chipY, 28, 480);
    // The second preview names a file that does not exist, to show the failed state. Loading it
    // makes QML print a warning, which is why warnings are allowed for this view.
    auto view = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "white"
  property string path
  property real chipY
  property bool above
  ChatInlineAttachmentChip { id: chip; x: 200; y: chipY; path: parent.path; iconName: "img"; isImage: true }
  ImageAttachmentPreview {
    path: parent.path
    x: chip.x + chip.width / 2 - width / 2
    y: parent.above ? chip.y - 8 - height : chip.y + chip.height + 8
  }
  ImageAttachmentPreview { x: 420; y: 20; path: "/no/such/picture.png" }
})", {.size = {700, 480}, .properties = {{"path", path}, {"chipY", chipY}, {"above", above}}, .allowQmlWarnings = true});
    ASSERT_TRUE(view->isReady()) << name;
    EXPECT_EQ(above, chipY > 200) << name;
    // Both pictures decode off the GUI thread: wait (bounded) until neither is loading.
    const auto loading = [&] {
      // The previews come in the order of the document: 0 is the picture saved above, 1 the
      // missing file.
      const QList<QObject*> previews = view->findAll("imagePreview");
      return previews[0]->property("loading").toBool() || previews[1]->property("loading").toBool();
    };
    // At most 200 rounds with up to 20 ms of event handling each, about 4 s besides the frames. If
    // a preview is still loading after that, the check below fails instead of the test hanging.
    for (int i = 0; i < 200 && loading(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      view->waitForFrame();
    }
    ASSERT_FALSE(loading()) << name;
    EXPECT_FALSE(view->findAll("imagePreview")[0]->property("failed").toBool());
    EXPECT_TRUE(view->findAll("imagePreview")[1]->property("failed").toBool());
    view->save(kFolder, name);
  }
}

TEST_F(ChatScreenRenderTest, RowBadges) {
  // The first four rows show one status each without hover. The last three are hovered with both
  // buttons, with delete only and with none, so the picture shows how the trailing part changes
  // with what the row allows.
  auto view = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "white"
  Column {
    x: 16; y: 12; spacing: 8
    Repeater {
      model: [
        {label: "劳动合同纠纷咨询", status: "none", time: "3分钟前", hovered: false, rename: true, del: true},
        {label: "起草起诉状", status: "streaming", time: "刚刚", hovered: false, rename: true, del: true},
        {label: "借款合同审查", status: "unread", time: "1小时前", hovered: false, rename: true, del: true},
        {label: "证据清单整理", status: "error", time: "昨天", hovered: false, rename: true, del: true},
        {label: "悬停：两个按钮", status: "unread", time: "昨天", hovered: true, rename: true, del: true},
        {label: "悬停：只有删除", status: "none", time: "2天前", hovered: true, rename: false, del: true},
        {label: "悬停：没有按钮", status: "none", time: "12-01", hovered: true, rename: false, del: false}
      ]
      delegate: Rectangle {
        required property var modelData
        width: 260; height: 36; radius: 8
        color: modelData.hovered ? "#F2F3F5" : "transparent"
        Text { x: 10; anchors.verticalCenter: parent.verticalCenter; text: modelData.label; font.family: "Noto Sans CJK SC"; font.pixelSize: 13 }
        ChatSessionRowTrailing {
          anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
          hovered: modelData.hovered; status: modelData.status; timeText: modelData.time
          canRename: modelData.rename; canDelete: modelData.del
        }
      }
    }
  }
})", {.size = {292, 310}});
  ASSERT_TRUE(view->isReady());
  // Seven rows and seven time labels: the label is built for the hovered rows too.
  EXPECT_EQ(view->findAll("rowTime").size(), 7);
  view->save(kFolder, "row_badges");
}

}  // namespace
}  // namespace dorvane
