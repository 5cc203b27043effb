#include <algorithm>
#include <cmath>

#include <QJsonDocument>
#include <QPointer>
#include <QQuickWindow>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "conversation/approval_countdown.h"
#include "timeline/chat_timeline_model.h"
#include "common/fake_clipboard.h"
#include "common/fake_url_opener.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "timeline/entry_item_registry.h"
#include "timeline/timeline_actions.h"
#include "timeline/timeline_test_entries.h"
#include "timeline/tool_call_group_model.h"
#include "timeline/tool_renderer_registry.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;
using namespace timeline_testing;
using namespace std::chrono_literals;

constexpr char kFolder[] = "timeline";

// Covers a heading, bold text, a link, a table and two code blocks. The json block has neither its
// closing brace nor its closing fence, as in a reply that is still being written, and its label is
// expected to end in dots.
constexpr char kReply[] = R"(## 审查结论

根据《民法典》第**五百八十五条**，约定的违约金过分高于造成的损失的，当事人可以请求人民法院或者仲裁机构予以适当减少。参见 [裁判文书网](https://wenshu.court.gov.cn)。

```python
def cap(loss):
    return loss * 1.3
```

| 条款 | 风险 |
|:--|:-:|
| 违约金 | 高 |

```json
{"status": "审查中")";

// Answers true without doing anything, for a countdown whose decision no test makes.
QCoro::Task<bool> decideNothing(BorvikApprovalDecisionValue) { co_return true; }

// The callId is derived from the id, so call 3 has the callId call-3, the name by which an
// approval refers to it.
ToolCallItem call(QString id, QString name, ToolCallStatus status, QVariant input, std::optional<QString> result,
                  bool isError = false) {
  ToolCallItem c;
  c.id = id;
  c.callId = QStringLiteral("call-") + id;
  c.toolName = std::move(name);
  c.status = status;
  c.input = std::move(input);
  c.resultContent = std::move(result);
  c.isError = isError;
  return c;
}

class ChatTimelineRenderTest : public ::testing::Test {
 protected:
  // The scene holds plain pointers to the fixture's objects. The screen must therefore go before
  // them, which it does as a local of the test. A test that passes its own actions has to declare
  // them before the screen.
  std::unique_ptr<RenderedScreen> load(QSize size, TimelineActions* withActions = nullptr) {
    auto screen = RenderedScreen::loadQml(R"qml(
      import QtQuick
      import Dorvane
      Rectangle {
        color: "white"
        property alias timeline: timeline
        ChatTimelineView {
          id: timeline
          objectName: "timeline"
          anchors.fill: parent
          timelineModel: entriesModel
          actions: timelineActions
          toolRenderers: toolViews
        }
      }
    )qml", {.size = size,
            .contextObjects = {{"entriesModel", &model}, {"timelineActions", withActions ? withActions : &actions},
                                {"toolViews", &toolViews}}});
    return screen;
  }
  QObject* timeline(RenderedScreen& screen) { return screen.find("timeline"); }

  // The message is given as parts, an attached file and then the text, so the view has to draw
  // both.
  ChatEntryPtr userWithAttachment() {
    return std::make_shared<const UserMessageEntry>(
        fields("u1", {.round = 1}), QString(), QList<AttachmentRef>{},
        QList<UserMessagePart>{UserMessagePart::ofAttachment({QStringLiteral("/案件/劳动合同.pdf"), AttachmentKind::file}),
                               UserMessagePart::ofText(QStringLiteral("请审查这份合同里的违约金条款，是否过高？"))});
  }
  // Three calls in one of two states. With approval, Bash is still running but already marked as
  // an error and has no result, and Write waits for a decision. Without, Bash has failed with a
  // message and Write is completed without a result.
  ChatEntryPtr toolGroup(bool withApproval) {
    QList<ToolCallItem> calls = {
        call("1", "Read", ToolCallStatus::completed, QVariantMap{{"file_path", "/案件/劳动合同.pdf"}},
             QStringLiteral("第一条 甲方聘用乙方……\n第二条 违约金为月工资的三倍。")),
        call("2", "Bash", withApproval ? ToolCallStatus::streaming : ToolCallStatus::error, QStringLiteral("ls /案件"),
             withApproval ? std::nullopt : std::optional<QString>(QStringLiteral("ls: 无法访问")), true),
        call("3", "Write", withApproval ? ToolCallStatus::awaitingApproval : ToolCallStatus::completed,
             QVariantMap{{"file_path", "/案件/意见.md"}}, std::nullopt),
    };
    return std::make_shared<const ToolCallGroupEntry>(fields("g1", {.round = 1}), QStringLiteral("Read"), calls,
                                                      withApproval);
  }

  testing::VirtualClock clock{QDateTime(QDate(2026, 1, 5), QTime(18, 0), Qt::UTC)};
  FakeClipboard clipboard;
  FakeUrlOpener opener;
  std::vector<QString> tracked;
  // Holds pointers to the clipboard, the opener and the clock, and a callback that fills tracked,
  // so all four are declared before it.
  TimelineActions actions{{.clipboard = &clipboard,
                           .opener = &opener,
                           .clock = &clock,
                           .track = [this](QString event, QString, nlohmann::ordered_json) { tracked.push_back(event); },
                           .sessionKey = [] { return QStringLiteral("s-1"); }}};
  ChatTimelineModel model;
  ToolRendererRegistry toolViews;
  void SetUp() override { toolViews.setUrlOpener(&opener); }
};

// A group of `count` Glob calls, the last `running` of them still running.
ChatEntryPtr globGroup(int count, int running) {
  QList<ToolCallItem> calls;
  for (int i = 0; i < count; ++i) {
    // The running calls are the last ones: with 1000 calls and 2 running, indices 0 to 997 are
    // completed, and 998 and 999 stream without a result.
    const bool done = i < count - running;
    // The number in the pattern starts at 1 and is followed by a dash, so a search for call 1 does
    // not also match call 10.
    calls.append(call(QString::number(i + 1), "Glob", done ? ToolCallStatus::completed : ToolCallStatus::streaming,
                      QVariantMap{{"pattern", QStringLiteral("**/证据-%1-*.pdf").arg(i + 1)}},
                      done ? std::optional<QString>(QStringLiteral("No files found")) : std::nullopt));
  }
  return std::make_shared<const ToolCallGroupEntry>(fields("g1", {.round = 1}), QStringLiteral("Glob"), calls,
                                                    running > 0);
}

TEST_F(ChatTimelineRenderTest, EveryEntryKindAtBothWidthClasses) {
  // Expansion is kept in the actions under a key of kind, entry id and, for a tool call, call id.
  // It can be set before any view exists, and both screens loaded below start with these two open.
  actions.toggleExpanded(QStringLiteral("tool-call:g1:1"));
  actions.toggleExpanded(QStringLiteral("thinking:t1"));
  // The eight entries make three blocks: everything from the user message to the card, the note
  // alone, and the second message with its placeholder.
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      userWithAttachment(),
      std::make_shared<const ThinkingEntry>(fields("t1"), QStringLiteral("用户问违约金是否过高。先读合同，再对照第五百八十五条。"), false),
      toolGroup(false),
      std::make_shared<const AssistantReplyEntry>(fields("r1", {.conversationId = QStringLiteral("conv-1")}),
                                                  QString::fromUtf8(kReply), false),
      card("c1"),
      note("n1", SystemMessageType::userCancelled),
      user("u2", QStringLiteral("继续")),
      placeholder("p2", {.round = 2}),
  }));
  // The narrow layout ends at 719 and the wide one begins at 720, so these two widths test both
  // sides of the change.
  for (const int width : {719, 720}) {
    auto screen = load({width, 1500});
    ASSERT_TRUE(screen->isReady());
    EXPECT_EQ(screen->findAll("timelineBlock").size(), 3);
    EXPECT_EQ(screen->property("timelineList", "cacheBuffer").toInt(), 4800);  // 4 x 1500, at most 4800
    EXPECT_EQ(screen->text("userMessageText"), QStringLiteral("请审查这份合同里的违约金条款，是否过高？"));
    EXPECT_EQ(screen->findAll("toolCallItem").size(), 3);
    EXPECT_EQ(screen->findAll("toolPanel_code").size(), 2);  // the expanded Read call's input and output
    // None of the group's calls waits for a decision here, so the approval place under a call
    // stays hidden.
    EXPECT_FALSE(screen->item("toolCallApproval")->isVisible());
    QStringList labels;
    for (QObject* label : screen->findAll("markdownCodeLabel")) labels << label->property("text").toString();
    EXPECT_EQ(labels, (QStringList{"python", "json ..."}));  // a closed and an open code block
    EXPECT_EQ(screen->text("resultCardTitle"), QStringLiteral("卡片 c1"));
    EXPECT_EQ(screen->text("systemMessageText"), QStringLiteral("Generation stopped."));
    EXPECT_EQ(screen->text("streamingText"), QStringLiteral("正在生成"));
    EXPECT_EQ(screen->text("thinkingText"), QStringLiteral("用户问违约金是否过高。先读合同，再对照第五百八十五条。"));
    // The round is finished with reply text: its action bar; the running round has none.
    QList<QObject*> bars = screen->findAll("roundActionBar");
    ASSERT_EQ(bars.size(), 3);  // one a row, shown only under the finished round
    EXPECT_TRUE(qobject_cast<QQuickItem*>(bars[0])->isVisible());
    EXPECT_FALSE(qobject_cast<QQuickItem*>(bars[1])->isVisible());
    EXPECT_FALSE(qobject_cast<QQuickItem*>(bars[2])->isVisible());
    EXPECT_TRUE(screen->item("resultCardOutputLink")->isVisible());

    // The block column: 695 wide under 720 (12 px padding), at most 860 from 720 on (24 px padding).
    QQuickItem* block = screen->item("timelineBlock");
    // At 719 the padding takes 24, which leaves 695 for both values. At 720 contentWidth is the
    // upper limit of 860, while the frame gets what the window leaves: 720 - 48 = 672.
    EXPECT_EQ(timeline(*screen)->property("contentWidth").toDouble(), width == 719 ? 695 : 860);
    EXPECT_EQ(block->property("frameWidth").toDouble(), width == 719 ? 695 : 672);
    // Nothing spills past the column.
    for (QObject* o : screen->findAll("markdownBlock")) {
      auto* item = qobject_cast<QQuickItem*>(o);
      // The right edge is compared in window coordinates, so nesting and margins count: at most
      // 707.5 at width 719 and 696.5 at width 720, the half pixel being room for rounding.
      EXPECT_LE(item->mapToScene(QPointF(item->width(), 0)).x(), width - (width >= 720 ? 24 : 12) + 0.5);
    }
    screen->save(kFolder, QStringLiteral("every_entry_kind_%1").arg(width));
  }
}

TEST_F(ChatTimelineRenderTest, TheApprovalCardSitsUnderItsCall) {
  // Bound to call-3, the callId of the Write call that toolGroup leaves waiting. It is declared
  // before the screen because the view holds a plain pointer to it.
  ApprovalCountdown countdown(QStringLiteral("approval-1"), QStringLiteral("call-3"), decideNothing, clock);
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{user("u1", QStringLiteral("写一份意见")), toolGroup(true)}));
  auto screen = load({900, 520});
  ASSERT_TRUE(screen->isReady());
  timeline(*screen)->setProperty("approvalCountdown", QVariant::fromValue<QObject*>(&countdown));
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> cards = screen->findAll("toolCallApproval");
  // Each call item has a place for a card, so three are found. Only the third may be visible, and
  // only that one may have built the card's contents.
  ASSERT_EQ(cards.size(), 3);
  EXPECT_FALSE(qobject_cast<QQuickItem*>(cards[0])->isVisible());
  EXPECT_FALSE(qobject_cast<QQuickItem*>(cards[1])->isVisible());
  EXPECT_TRUE(qobject_cast<QQuickItem*>(cards[2])->isVisible());
  EXPECT_EQ(screen->findAll("approvalTitle").size(), 1) << "only the waiting call has a card, not a hidden one a call";
  // Header colours: the erroneous running call red, the waiting call amber.
  const QList<QObject*> icons = screen->findAll("toolCallIcon");
  EXPECT_EQ(icons[0]->property("color").value<QColor>(), QColor("#667085"));
  EXPECT_EQ(icons[1]->property("color").value<QColor>(), QColor("#D92D20"));
  EXPECT_EQ(icons[2]->property("color").value<QColor>(), QColor("#B54708"));
  // The completed Read call stands still, and the running Bash call shimmers even though it is
  // already marked as an error.
  EXPECT_FALSE(screen->findAll("toolCallHeader")[0]->property("shimmering").toBool());
  EXPECT_TRUE(screen->findAll("toolCallHeader")[1]->property("shimmering").toBool());
  screen->save(kFolder, "tool_group_approval");

  // While replaying no card is shown.
  timeline(*screen)->setProperty("replaying", true);
  ASSERT_TRUE(screen->waitForFrame());
  for (QObject* card : screen->findAll("toolCallApproval")) EXPECT_FALSE(qobject_cast<QQuickItem*>(card)->isVisible());
  EXPECT_TRUE(screen->findAll("approvalTitle").isEmpty());
}

// Calls as the engine reports them, each drawn by its tool's own view: shut, they are one header line each; open,
// each shows its view's panels, and a search result opens through the screen's opener.
TEST_F(ChatTimelineRenderTest, ToolGroupDrawsEachCallWithItsToolView) {
  // Parses the input as JSON into a variant, so the tool views get nested maps, numbers and
  // strings.
  const auto json = [](const char* text) { return QJsonDocument::fromJson(text).toVariant(); };
  // One call for each kind of view: a file read, an edit, a shell command that failed, a text
  // search, a web search with two results, and a tool with no name of its own in the view, still
  // running.
  QList<ToolCallItem> calls = {
      call("1", "Read", ToolCallStatus::completed, json(R"({"file_path": "/案件/合同.md", "offset": 10, "limit": 2})"),
           QStringLiteral("    10\t第三条 付款\n    11\t甲方应于收货后 30 日内付款。")),
      call("2", "Edit", ToolCallStatus::completed,
           json(R"({"file_path": "/案件/合同.md", "old_string": "违约金为合同总价的 30%", "new_string": "违约金为合同总价的 20%"})"),
           QStringLiteral(R"({"ok":true,"replacements":1})")),
      call("3", "Bash", ToolCallStatus::error, json(R"({"command": "cat 缺失.txt", "description": "查看文件"})"),
           QStringLiteral("Error: Command exited 1: cat: 缺失.txt: No such file or directory"), true),
      call("4", "Grep", ToolCallStatus::completed, json(R"({"pattern": "违约", "path": "/案件", "output_mode": "content"})"),
           QStringLiteral("合同.md:12:违约金为合同总价的 20%")),
      call("5", "WebSearch", ToolCallStatus::completed, json(R"({"query": "违约金 调整"})"),
           QStringLiteral(R"({"pageItems":[{"title":"本地文件","link":"file:///etc/passwd"},{"title":"违约金过高的认定","link":"https://court.example/a"}]})")),
      call("6", "mcp__files__list", ToolCallStatus::streaming, json(R"({"dir": "/"})"), std::nullopt),
  };
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      user("u1", QStringLiteral("改一下违约金")),
      std::make_shared<const ToolCallGroupEntry>(fields("g1", {.round = 1}), QStringLiteral("Read"), calls, false)}));
  auto screen = load({720, 1240});
  ASSERT_TRUE(screen->isReady());
  ASSERT_EQ(screen->findAll("toolCallItem").size(), 6);
  QStringList titles;
  for (QObject* title : screen->findAll("toolHeaderTitle")) titles << title->property("text").toString();
  ASSERT_EQ(titles.size(), 6);
  EXPECT_TRUE(titles[0].contains(QStringLiteral("已读取"))) << titles[0].toStdString();
  EXPECT_TRUE(titles[0].contains(QStringLiteral("/案件/合同.md"))) << titles[0].toStdString();
  EXPECT_TRUE(titles[5].contains(QStringLiteral("mcp__files__list"))) << titles[5].toStdString();
  // A shut call builds no panels at all, so the web search's results are missing, not just hidden.
  EXPECT_TRUE(screen->findAll("toolSearchResults").isEmpty());
  screen->save(kFolder, "tool_group_views_shut");

  for (const char* id : {"1", "2", "3", "4", "5", "6"}) actions.toggleExpanded(QStringLiteral("tool-call:g1:") + id);
  ASSERT_TRUE(screen->waitForFrame());
  // Opening all six gives one diff for Edit, one shell card for Bash and one result list for
  // WebSearch. The Grep output does not count as a result list.
  EXPECT_EQ(screen->findAll("toolDiffPreview").size(), 1);
  EXPECT_EQ(screen->findAll("toolShellCard").size(), 1);
  EXPECT_EQ(screen->findAll("toolSearchResults").size(), 1);
  screen->save(kFolder, "tool_group_views_open");

  const QList<QObject*> rows = screen->findAll("toolSearchResultRow");
  ASSERT_EQ(rows.size(), 2);
  // Both results are clicked. The first has a file link and the second an https link, and only the
  // second may arrive at the opener.
  for (QObject* row : rows) {
    auto* item = qobject_cast<QQuickItem*>(row);
    // The click needs window coordinates, so the middle of the row is mapped from the item to the
    // scene.
    QTest::mouseClick(screen->window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  EXPECT_EQ(opener.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://court.example/a"))});
}

TEST_F(ChatTimelineRenderTest, ActionBarWithAndWithoutTheOutputLink) {
  const auto round = [](bool withCard) {
    std::vector<ChatEntryPtr> entries = {user("u1", QStringLiteral("帮我总结")),
                                         reply("r1", QStringLiteral("总结如下：双方约定的违约金偏高。"), false,
                                               {.conversationId = QStringLiteral("conv-9")})};
    if (withCard) entries.push_back(card("c1"));
    return ChatEntryList(entries);
  };
  // The run without a card comes last on purpose for what follows: the copy menu below is tested
  // on the model this loop leaves behind.
  for (const bool withCard : {true, false}) {
    model.setEntries(round(withCard));
    auto screen = load({720, 300});
    ASSERT_TRUE(screen->isReady());
    EXPECT_TRUE(screen->item("roundActionBar")->isVisible());
    // The link depends on the round holding a result card, while the bar itself needs only the
    // finished reply.
    EXPECT_EQ(screen->item("resultCardOutputLink")->isVisible(), withCard);
    if (withCard) {
      EXPECT_EQ(screen->text("resultCardOutputLinkText"), QStringLiteral("输出结果(1)"));
    }
    screen->save(kFolder, withCard ? "action_bar_with_output_link" : "action_bar");
  }

  // The copy menu: the content, then the conversation id.
  auto screen = load({720, 300});
  ASSERT_TRUE(screen->isReady());
  screen->click("roundCopyButton");
  // The menu is a popup of the button (a list delegate's part, outside the root's object tree).
  QObject* menu = screen->item("roundCopyButton")->findChild<QObject*>(QStringLiteral("roundCopyMenu"));
  ASSERT_NE(menu, nullptr);
  // The popup takes a moment to open. Clicking one of its items before opened is true could miss
  // it.
  ASSERT_TRUE(testing::waitUntil([&] { return menu->property("opened").toBool(); }));
  ASSERT_TRUE(screen->waitForFrame());
  screen->save(kFolder, "action_bar_copy_menu");
  screen->click("roundCopyItem_content");
  EXPECT_EQ(clipboard.written, QStringList{QStringLiteral("总结如下：双方约定的违约金偏高。")});
  EXPECT_EQ(screen->item("roundCopyButton")->property("toolTip").toString(), QStringLiteral("已复制"));
  // The button's changed hint is timed by the virtual clock, so moving that on by two seconds
  // brings the old hint back without a real wait.
  clock.advance(2s);
  EXPECT_EQ(screen->item("roundCopyButton")->property("toolTip").toString(), QStringLiteral("复制"));
  EXPECT_EQ(tracked, std::vector<QString>{QStringLiteral("vellomir_session_content_copy")});
}

TEST_F(ChatTimelineRenderTest, FeedbackOpensPrefilledAndTracksTheSubmission) {
  std::vector<FeedbackRequest> opened;
  // The test takes the place of the dialog: showing it only records the request, and the test
  // calls onSubmitted itself later. The vector is declared first because the callback refers to
  // it.
  TimelineActions withDialog{{.clock = &clock,
                              .track = [this](QString event, QString, nlohmann::ordered_json) { tracked.push_back(event); },
                              .sessionKey = [] { return QStringLiteral("s-1"); },
                              .sessionId = [] { return QStringLiteral("engine-session-1"); },
                              .workspaceDir = [] { return QStringLiteral("/work/案件"); },
                              .showFeedbackDialog = [&](FeedbackRequest request) { opened.push_back(request); }}};
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      user("u1", QStringLiteral("帮我总结")),
      reply("r1", QStringLiteral(" 总结如下。 "), false, {.conversationId = QStringLiteral("conv-9")})}));
  auto screen = load({720, 520}, &withDialog);
  ASSERT_TRUE(screen->isReady());
  screen->click("roundFeedbackButton");
  ASSERT_EQ(opened.size(), 1u);
  // The reply's text as the round shows it; the log bundle is the engine session's transcript.
  EXPECT_EQ(opened[0].prefillContent, QStringLiteral("总结如下。"));
  EXPECT_EQ(opened[0].workspaceDir, QStringLiteral("/work/案件"));
  EXPECT_EQ(opened[0].sessionId, std::optional<QString>(QStringLiteral("engine-session-1")));
  ASSERT_TRUE(opened[0].onSubmitted);
  opened[0].onSubmitted(QStringLiteral("结论不完整"));
  // Exactly one event for opening and submitting together.
  EXPECT_EQ(tracked, std::vector<QString>{QStringLiteral("vellomir_session_feedback")});
}

TEST_F(ChatTimelineRenderTest, HistorySkeleton) {
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{user("u1")}));
  auto screen = load({720, 520});
  ASSERT_TRUE(screen->isReady());
  // The model already holds an entry, yet the list must be hidden: the loading flag decides, not
  // whether there is something to show.
  timeline(*screen)->setProperty("loadingHistory", true);
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_TRUE(screen->item("historyLoading")->isVisible());
  EXPECT_FALSE(screen->item("timelineList")->isVisible());
  EXPECT_EQ(screen->findAll("skeletonLine").size(), 6);
  EXPECT_EQ(screen->findAll("skeletonUserBubble").size(), 2);
  screen->save(kFolder, "history_skeleton");
  // A replay shows its entries instead.
  timeline(*screen)->setProperty("replaying", true);
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_FALSE(screen->item("historyLoading")->isVisible());
}

// Delegates are compared by address before and after a stream. An equal address means the same
// item was kept, so its state was not lost to a rebuild.
TEST_F(ChatTimelineRenderTest, StreamingKeepsTheEntriesDelegates) {
  ChatEntryList entries(std::vector<ChatEntryPtr>{user("u1"), thinking("t1"), reply("r1", QStringLiteral("第一"), true)});
  model.setEntries(entries);
  auto screen = load({720, 600});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->property("timelineList", "cacheBuffer").toInt(), 2400);  // 4 x 600
  const QList<QObject*> before = screen->findAll("timelineEntry");
  ASSERT_EQ(before.size(), 3);
  auto* registry = qobject_cast<EntryItemRegistry*>(timeline(*screen)->property("entryItems").value<QObject*>());
  ASSERT_NE(registry, nullptr);
  // The registry's key is chat-entry- followed by the entry id, and it must lead to the very item
  // the view shows for the reply.
  EXPECT_EQ(registry->itemFor(QStringLiteral("chat-entry-r1")), before[2]);

  // Both deltas arrive without a frame between them, as they can when text comes faster than the
  // window draws.
  for (const QString& text : {QStringLiteral("第一段"), QStringLiteral("第一段\n\n第二段")}) {
    entries = entries.withLast(reply("r1", text, true));
    model.setEntries(entries);
  }
  // Two things change in one update: the reply finishes and a new user message starts the next
  // round. The first row must keep its three delegates while a second row is added.
  entries = entries.withLast(reply("r1", QStringLiteral("第一段\n\n第二段"), false)).appended(user("u2"));
  model.setEntries(entries);
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> after = screen->findAll("timelineEntry");
  ASSERT_EQ(after.size(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_TRUE(screen->item("roundActionBar")->isVisible());

  // Copying the user message.
  QQuickItem* copy = screen->item("userMessageCopy");
  QTest::mouseMove(screen->window(), copy->mapToScene(QPointF(12, 12)).toPoint());
  // The message's actions fade in under the pointer, so the click waits until they are practically
  // opaque.
  ASSERT_TRUE(testing::waitUntil([&] { return screen->item("userMessageActions")->opacity() > 0.99; }));
  screen->click("userMessageCopy");
  EXPECT_EQ(clipboard.written, QStringList{QStringLiteral("问题")});
}

// A reply that asked for a thousand Glob calls: the group builds items only for the calls within a screen of the
// visible part, places them one header apart, keeps its items while it grows, and builds the calls the reader
// scrolls to.
TEST_F(ChatTimelineRenderTest, ALargeToolGroupBuildsOnlyTheCallsNearTheView) {
  // The calls have a fixed height while shut, so the group can know its full height and where a
  // call belongs without building it. The test checks this at the top, after growth, after a
  // scroll and with one call open.
  constexpr int kCalls = 1000;
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{user("u1", QStringLiteral("把证据目录里的文件都找出来")),
                                                           globGroup(kCalls, 2)}));
  auto screen = load({720, 760});
  ASSERT_TRUE(screen->isReady());
  const auto items = [&screen] {
    QList<QQuickItem*> shown;
    for (QObject* o : screen->findAll("toolCallItem")) {
      auto* item = qobject_cast<QQuickItem*>(o);
      // An item the group has dropped can still be found by name until it is deleted, but it no
      // longer has a parent item.
      if (item->parentItem()) shown << item;  // not one the group has let go
    }
    std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return shown;
  };
  const auto titleOf = [](QQuickItem* item) {
    return item->findChild<QObject*>(QStringLiteral("toolHeaderTitle"))->property("text").toString();
  };
  // Items follow one another a shut header apart (34 px), in call order.
  const auto expectStacked = [&titleOf](const QList<QQuickItem*>& shown, int firstCall) {
    for (int i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i]->y(), shown[0]->y() + 34 * i) << i;
      EXPECT_TRUE(titleOf(shown[i]).contains(QStringLiteral("证据-%1-").arg(firstCall + i + 1)))
          << titleOf(shown[i]).toStdString();
    }
  };

  QList<QQuickItem*> shown = items();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_LT(shown.size(), 100) << "items for the calls within a screen of the view, not for all " << kCalls;
  expectStacked(shown, 0);
  QQuickItem* list = screen->item("timelineList");
  QQuickItem* area = screen->item("toolCallArea");
  EXPECT_EQ(area->height(), 34.0 * kCalls) << "the group is as high as all its calls";
  screen->save(kFolder, "tool_group_large_top");

  // The group grows and its last calls finish: the items stay, none is built again.
  const QPointer<QQuickItem> firstItem = shown[0];
  // The group goes from 1000 calls with 2 running to 1001 calls, all finished, so old calls change
  // and a new one comes in the same update.
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{user("u1", QStringLiteral("把证据目录里的文件都找出来")),
                                                           globGroup(kCalls + 1, 0)}));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(items().value(0), firstItem.data());
  EXPECT_EQ(area->height(), 34.0 * (kCalls + 1));

  // Scrolled to the middle of the group: the calls there are built, the first ones are gone.
  const qreal areaTop = area->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
  list->setProperty("contentY", areaTop + 34 * 500);
  ASSERT_TRUE(screen->waitForFrame());
  shown = items();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_LT(shown.size(), 100);
  EXPECT_TRUE(firstItem.isNull() || !firstItem->parentItem()) << "the first call is far above the view";
  // All calls are still shut, so the position divided by 34 gives the index of the first built
  // call.
  const int firstShown = qRound(shown[0]->y() / 34);
  EXPECT_LE(firstShown, 500);
  // The sum is the index just past the last built call. 760 / 34 is 22 in whole numbers, so the
  // built calls have to reach at least index 522, past the bottom of the view.
  EXPECT_GE(shown.size() + firstShown, 500 + 760 / 34) << "the visible calls are built";
  expectStacked(shown, firstShown);
  screen->save(kFolder, "tool_group_large_middle");

  // Opening one call pushes the calls below it down by its panels.
  QQuickItem* opened = shown[500 - firstShown + 2];
  actions.toggleExpanded(QStringLiteral("tool-call:g1:") + QString::number(500 + 2 + 1));
  ASSERT_TRUE(screen->waitForFrame());
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_GT(opened->height(), 34);
  shown = items();
  // The built items may have changed with the new height, so the opened one is looked up again and
  // must have a neighbour below it.
  const int at = static_cast<int>(shown.indexOf(opened));
  ASSERT_GE(at, 0);
  ASSERT_LT(at + 1, shown.size());
  EXPECT_EQ(shown[at + 1]->y(), opened->y() + opened->height());
  // The group now has 1001 calls. One is open and the other 1000 are shut, which gives 34 * 1000
  // plus the height of the open one.
  EXPECT_EQ(area->height(), 34.0 * kCalls + opened->height());
  screen->save(kFolder, "tool_group_large_opened");
}

// A reopened conversation's list jumps while its rows are measured, from the end of a long group back to its start:
// only the calls where it lands get items, not every call between the two places.
TEST_F(ChatTimelineRenderTest, AJumpAcrossALargeToolGroupBuildsOnlyTheCallsWhereItLands) {
  constexpr int kCalls = 2000;
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{user("u1", QStringLiteral("把证据目录里的文件都找出来")),
                                                           globGroup(kCalls, 0)}));
  auto screen = load({720, 760});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* list = screen->item("timelineList");
  QQuickItem* area = screen->item("toolCallArea");
  ToolCallGroupModel* calls = nullptr;
  // Climbs from the call area through its parents and looks only at the direct children of each,
  // so it finds this group's model without depending on which item owns it.
  for (QQuickItem* at = area; at && !calls; at = at->parentItem()) {
    calls = at->findChild<ToolCallGroupModel*>(QString(), Qt::FindDirectChildrenOnly);
  }
  ASSERT_TRUE(calls);
  int built = 0;
  // Adds up the rows the model takes in over time, not those present at the end: rows 10 to 14
  // count as 5. Calls built on the way and dropped again would therefore show up in the sum.
  QObject::connect(calls, &QAbstractItemModel::rowsInserted, calls,
                   [&built](const QModelIndex&, int first, int last) { built += last - first + 1; });
  const auto jumpTo = [&](qreal contentY) {
    list->setProperty("contentY", contentY);
    ASSERT_TRUE(screen->waitForFrame());
    ASSERT_TRUE(screen->waitForFrame());
  };

  // The lowest position a reader can scroll to, where the bottom of the content meets the bottom
  // of the view.
  jumpTo(list->property("contentHeight").toReal() - list->height());
  // endCall is one past the last built call, so it equals the number of calls when the end is
  // reached.
  EXPECT_EQ(calls->endCall(), kCalls) << "the last calls are built";
  EXPECT_LT(built, 100);
  // Starts afresh, so that the next limit measures only the jump back to the top.
  built = 0;
  jumpTo(0);
  EXPECT_EQ(calls->firstCall(), 0) << "the first calls are built";
  EXPECT_LT(built, 100) << "items for the calls where the list landed, not for all " << kCalls;
  EXPECT_LT(screen->findAll("toolCallItem").size(), 100);
  screen->save(kFolder, "tool_group_large_jumped_back");
}

TEST_F(ChatTimelineRenderTest, ThinkingIsOpenWhileStreamingAndThenAsTheUserLeftIt) {
  const auto thinkingEntry = [](bool streaming) {
    return std::make_shared<const ThinkingEntry>(fields("t1"), QStringLiteral("先看合同第三条。"), streaming);
  };
  ChatEntryList entries(std::vector<ChatEntryPtr>{user("u1"), thinkingEntry(true)});
  model.setEntries(entries);
  auto screen = load({720, 400});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(screen->item("thinkingBody")->isVisible());
  // The user collapses it while it streams: it stays open until the stream ends.
  actions.toggleExpanded(QStringLiteral("thinking:t1"));
  actions.toggleExpanded(QStringLiteral("thinking:t1"));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_TRUE(screen->item("thinkingBody")->isVisible());
  model.setEntries(entries.withLast(thinkingEntry(false)));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_FALSE(screen->item("thinkingBody")->isVisible());
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(screen->findAll("plainTextChunk").size(), 0);  // nothing of the text is built while it is shut
  // A click on the header goes through the same stored state as toggleExpanded, so it can be read
  // back under the entry's key.
  screen->click("thinkingHeader");
  EXPECT_TRUE(actions.isExpanded(QStringLiteral("thinking:t1")));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_TRUE(screen->item("thinkingBody")->isVisible());
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> pieces = screen->findAll("plainTextChunk");
  // The text is short enough for one piece, which must then hold all of it.
  ASSERT_EQ(pieces.size(), 1);
  EXPECT_EQ(pieces[0]->property("text").toString(), QStringLiteral("先看合同第三条。"));
}

// A long thinking opened from the history is shut and builds none of its text, wherever its box stands: a piece
// built under a shut box that followed its end was measured, moved the end, and so built the next piece, through
// the whole text. Opened, it shows the text where the box stands.
TEST_F(ChatTimelineRenderTest, AShutThinkingBuildsNoneOfItsTextWhereverItsBoxStands) {
  QString text;
  // Adds numbered lines until the text passes 400,000 characters. The number stands twice in each
  // line, and one arg call fills both places.
  for (int i = 1; text.size() < 400'000; ++i) text += QStringLiteral("第 %1 步：先核对合同第 %1 条的付款期限。\n").arg(i);
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      user("u1"), std::make_shared<const ThinkingEntry>(fields("t1"), text, false)}));
  auto screen = load({720, 480});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* flick = nullptr;
  // The scrolling box has no object name to look for, so it is recognised among the body's
  // children by its class.
  for (QQuickItem* child : screen->item("thinkingBody")->childItems()) {
    if (child->inherits("QQuickFlickable")) flick = child;
  }
  ASSERT_NE(flick, nullptr);
  // Top, middle and end of the range the box can scroll over, each checked with the box still
  // shut.
  for (const double at : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(at);
    flick->setProperty("contentY", at * (flick->property("contentHeight").toDouble() - flick->height()));
    // Two frames for each position, so that a piece built in the first one would have time to be
    // measured and to draw in others.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(screen->waitForFrame());
    EXPECT_EQ(screen->findAll("plainTextChunk").size(), 0);
  }

  flick->setProperty("contentY", 0);
  screen->click("thinkingHeader");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> pieces = screen->findAll("plainTextChunk");
  ASSERT_GE(pieces.size(), 1);
  // The whole text would take many pieces. The upper limit shows that opening the box builds only
  // those around its visible part.
  EXPECT_LE(pieces.size(), 4);
  EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(),
                          [&](QObject* piece) { return text.startsWith(piece->property("text").toString()); }));
  screen->save(kFolder, "thinking_long_finished_opened");
}

// A thinking of hundreds of kilobytes streams into its box in pieces: the box opened while it streams goes to its
// end, holds a few text items wherever it is scrolled to, and shows the text there.
TEST_F(ChatTimelineRenderTest, ALongThinkingFollowsItsEndAndBuildsOnlyWhatItShows) {
  QString text;
  for (int i = 1; text.size() < 400'000; ++i) {
    text += QStringLiteral("第 %1 步：先核对合同第 %1 条的付款期限，再对照《民法典》第五百八十五条判断违约金是否过高。"
                           "Then check the invoice dated 2025-03-%2.\n").arg(i).arg(i % 28 + 1, 2, 10, QChar(u'0'));
  }
  const auto thinkingEntry = [](const QString& content, bool streaming) {
    return std::make_shared<const ThinkingEntry>(fields("t1"), content, streaming);
  };
  // Only the first 300,000 characters are there when the box is built. The rest is kept back to
  // stream in further below.
  ChatEntryList entries(std::vector<ChatEntryPtr>{user("u1"), thinkingEntry(text.first(300'000), true)});
  model.setEntries(entries);
  auto screen = load({720, 480});  // the whole box, its end included
  ASSERT_TRUE(screen->isReady());
  QQuickItem* body = screen->item("thinkingBody");
  QQuickItem* flick = nullptr;
  for (QQuickItem* child : body->childItems()) {
    if (child->inherits("QQuickFlickable")) flick = child;
  }
  ASSERT_NE(flick, nullptr);
  // Allows less than a pixel of difference, since heights and positions are fractional numbers.
  const auto atEnd = [&] {
    return std::abs(flick->property("contentY").toDouble() -
                    (flick->property("contentHeight").toDouble() - flick->height())) < 1;
  };
  const auto built = [&] { return screen->findAll("plainTextChunk").size(); };
  const auto reachesEnd = [&] {
    // The end moves as the pieces near it are built and measured, so one frame may not be enough.
    // A frame is made before each look.
    return testing::waitUntil([&] {
      screen->waitForFrame();
      return atEnd();
    });
  };
  EXPECT_DOUBLE_EQ(flick->height(), 260);
  // The pieces built reach over the visible part (once those built for a new position are measured, a frame or
  // two later), and each one shown holds a part of the text.
  const auto expectCovered = [&] {
    const auto extent = [&] {
      // The start values make an empty box fail: with no pieces the lowest stays far below any
      // position, so nothing counts as covered.
      double lowest = 1e18, highest = 0;
      for (QObject* piece : screen->findAll("plainTextChunk")) {
        auto* item = qobject_cast<QQuickItem*>(piece);
        // The position is read from the piece's parent, which is what the box places, and the
        // height from the piece itself.
        lowest = std::min(lowest, item->parentItem()->y());
        highest = std::max(highest, item->parentItem()->y() + item->height());
      }
      return std::pair{lowest, highest};
    };
    const auto covers = [&] {
      const double top = flick->property("contentY").toDouble();
      const auto [lowest, highest] = extent();
      // Within a pixel: the box's content height is the text's rounded up to a whole pixel.
      return lowest - 1 <= top && highest + 1 >= top + flick->height();
    };
    EXPECT_TRUE(testing::waitUntil([&] {
      screen->waitForFrame();
      return covers();
    })) << "pieces from " << extent().first << " to " << extent().second << ", box from "
        << flick->property("contentY").toDouble();
    const double top = flick->property("contentY").toDouble();
    for (QObject* piece : screen->findAll("plainTextChunk")) {
      auto* item = qobject_cast<QQuickItem*>(piece);
      const double y = item->parentItem()->y();
      // A piece just outside the visible part may be built as well. Only those that touch the
      // visible part are checked for their text.
      if (y <= top + flick->height() && y + item->height() >= top) {
        EXPECT_TRUE(text.contains(item->property("text").toString()));
      }
    }
  };
  EXPECT_TRUE(reachesEnd());
  EXPECT_LE(built(), 4);
  expectCovered();
  screen->save(kFolder, "thinking_long_end");
  // More text streams in, delta by delta: still a few items, and the box shows all of it.
  for (qsizetype end = 310'000; end < text.size() + 10'000; end += 10'000) {
    // Each delta replaces the last entry of the original two-entry list with a longer version of
    // the same thinking, so the entry keeps its id and its box.
    model.setEntries(entries.withLast(thinkingEntry(text.first(std::min(end, text.size())), true)));
    ASSERT_TRUE(screen->waitForFrame());
  }
  EXPECT_LE(built(), 4);
  // The box offers the full text although only a few pieces of it exist as items.
  EXPECT_EQ(screen->text("thinkingText"), text);
  // Scrolled to its middle: the pieces there are built, and stand where the text's lines fall.
  flick->setProperty("contentY", flick->property("contentHeight").toDouble() / 2);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(screen->waitForFrame());
  EXPECT_LE(built(), 4);
  expectCovered();
  screen->save(kFolder, "thinking_long_middle");
}

}  // namespace
}  // namespace dorvane
