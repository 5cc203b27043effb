// The chat destination's view with fake screens: every kept conversation keeps its one screen object (and its
// scroll position and typed text) while others are shown, promotion keeps it, and deleting the shown
// conversation shows the draft at once.
#include <memory>

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "chat/composer/chat_composer.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/fake_frame_scheduler.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

// What a chat screen gives its view, with a count of history loads (a real screen loads once per session id).
class FakeChatScreen : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isDraftView READ isDraftView CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QObject* composer READ composer CONSTANT)
  Q_PROPERTY(QObject* timeline READ timeline CONSTANT)
  Q_PROPERTY(QString modelChipLabel READ modelChipLabel CONSTANT)
  Q_PROPERTY(bool rightSidebarVisible READ rightSidebarVisible NOTIFY rightSidebarChanged)

 public:
  FakeChatScreen(QString sessionRef, bool isDraft) : sessionRef_(std::move(sessionRef)), isDraft_(isDraft) {
    ChatComposer::Config config;
    config.canSend = true;
    composer_ = std::make_unique<ChatComposer>(ChatComposer::Ports{}, config);
    std::vector<ChatEntryPtr> list;
    for (int i = 0; i < 60; ++i) list.push_back(testing::replyEntry(QString("r%1").arg(i), QString("第 %1 段回复").arg(i)));
    entries_.setEntries(ChatEntryList(list));
  }
  bool isDraftView() const { return isDraft_ && !promoted_; }
  QString title() const { return sessionRef_; }
  QObject* composer() const { return composer_.get(); }
  QObject* timeline() { return &entries_; }
  QString modelChipLabel() const { return QStringLiteral("模型 B"); }
  void activated(const QString& sessionRef) {
    sessionRef_ = sessionRef;
    if (!isDraftView() && !loaded_.contains(sessionRef)) {
      loaded_.insert(sessionRef);
      ++historyLoads;
    }
  }
  void promote() { promoted_ = true; }
  void setEntries(const std::vector<ChatEntryPtr>& entries) { entries_.setEntries(ChatEntryList(entries)); }
  bool rightSidebarVisible() const { return rightSidebar_; }
  void showRightSidebar() {
    rightSidebar_ = true;
    emit rightSidebarChanged();
  }

  int historyLoads = 0;

 signals:
  void rightSidebarChanged();

 private:
  QString sessionRef_;
  bool isDraft_;
  bool promoted_ = false;
  bool rightSidebar_ = false;
  QSet<QString> loaded_;
  std::unique_ptr<ChatComposer> composer_;
  ChatTimelineModel entries_;
};

class FakeScreens : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QObject* screenFor(int viewKey, const QString& sessionRef, const QString&, bool isDraft) {
    auto& screen = screens[viewKey];
    if (!screen) {
      screen = std::make_unique<FakeChatScreen>(sessionRef, isDraft);
      // Handed to QML without a parent: keep it ours, or the garbage collector takes it.
      QQmlEngine::setObjectOwnership(screen.get(), QQmlEngine::CppOwnership);
      ++created;
    }
    refs[viewKey] = sessionRef;
    return screen.get();
  }
  Q_INVOKABLE void activated(int viewKey) {
    if (screens.count(viewKey)) screens[viewKey]->activated(refs[viewKey]);
  }

  std::map<int, std::unique_ptr<FakeChatScreen>> screens;
  std::map<int, QString> refs;
  int created = 0;
};

struct HostViewFixture {
  ChatWorkspaceHost::HostInputs inputs;
  FakeFrameScheduler frames;
  std::unique_ptr<ChatWorkspaceHost> host;
  FakeScreens screens;

  HostViewFixture() {
    ChatWorkspaceHost::Ports ports;
    ports.readInputs = [this] { return inputs; };
    ports.writeSessionKey = [this](const QString& key) { inputs.sessionKey = key; };
    host = std::make_unique<ChatWorkspaceHost>(ports, frames);
    host->start();
  }
  void open(const QString& key) {
    inputs.sessionKey = key;
    host->rebuild();
  }
  // The host's view over this host and its screens, in a window of 1000 × 700.
  std::unique_ptr<testing::RenderedScreen> loadView() {
    return testing::RenderedScreen::load(
        "ChatWorkspaceHostView",
        {.size = {1000, 700},
         .properties = {{"host", QVariant::fromValue<QObject*>(host.get())},
                        {"screens", QVariant::fromValue<QObject*>(&screens)}}});
  }
};

// Items by the visual tree, which is what the Repeater and the Loaders build.
void collect(QQuickItem* item, QList<QQuickItem*>& out) {
  out.append(item);
  for (QQuickItem* c : item->childItems()) collect(c, out);
}

QQuickItem* child(QQuickItem* screen, const QString& name) {
  if (!screen) return nullptr;
  QList<QQuickItem*> all;
  collect(screen, all);
  for (QQuickItem* item : all) {
    if (item->objectName() == name) return item;
  }
  return nullptr;
}

QQuickItem* shownScreen(testing::RenderedScreen& view) {
  QList<QQuickItem*> all;
  collect(qobject_cast<QQuickItem*>(view.root()), all);
  for (QQuickItem* item : all) {
    if (item->objectName().startsWith("chatScreen_") && item->isVisible()) return item;
  }
  return nullptr;
}

TEST(ChatWorkspaceHostViewTest, KeepsEachScreenAlive) {
  HostViewFixture f;
  auto view = f.loadView();
  ASSERT_TRUE(view->isReady());
  QQuickItem* draft = shownScreen(*view);
  ASSERT_NE(draft, nullptr);
  EXPECT_TRUE(child(draft, "welcomePage")->isVisible());

  f.open("A");
  view->waitForFrame();
  QQuickItem* a = shownScreen(*view);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, draft);
  auto* screenA = qobject_cast<ChatComposer*>(f.screens.screens[f.host->entryFor("A")->viewKey]->composer());
  screenA->setText("A 的未发送文字");
  auto* listA = child(a, "timelineList");
  ASSERT_NE(listA, nullptr);
  view->waitForFrame();
  listA->setProperty("contentY", 900);
  view->waitForFrame();

  f.open("B");
  view->waitForFrame();
  QQuickItem* b = shownScreen(*view);
  ASSERT_NE(b, a);
  EXPECT_FALSE(a->isVisible());

  f.open("A");
  view->waitForFrame();
  EXPECT_EQ(shownScreen(*view), a) << "the same screen object";
  EXPECT_EQ(listA->property("contentY").toDouble(), 900);
  EXPECT_EQ(child(a, "composerField")->property("text").toString(), "A 的未发送文字");
  EXPECT_EQ(child(child(a, "modelChip"), "chipLabel")->property("text").toString(), "模型 B");
  EXPECT_EQ(f.screens.screens[f.host->entryFor("A")->viewKey]->historyLoads, 1) << "no second history load";
  EXPECT_EQ(f.screens.created, 3);
  view->save("chat", "host_conversation_a_again");

  // Promotion of the draft keeps its screen object.
  f.open("__draft__");
  view->waitForFrame();
  QQuickItem* shownDraft = shownScreen(*view);
  ASSERT_EQ(shownDraft, draft);
  f.screens.screens[f.host->entryFor("__draft__")->viewKey]->promote();
  f.host->handleSessionPromoted("__draft__:1", "s-new");
  view->waitForFrame();
  EXPECT_EQ(shownScreen(*view), draft);
  EXPECT_EQ(f.inputs.sessionKey, "s-new");
  EXPECT_EQ(f.screens.created, 3);

  // Deleting the shown conversation shows the draft at once; its screen goes with the reloaded list.
  f.inputs.engineSessionIds = QList<QString>{"A", "B", "s-new"};
  f.open("__draft__");
  view->waitForFrame();
  QQuickItem* fresh = shownScreen(*view);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, draft);
  EXPECT_TRUE(child(fresh, "welcomePage")->isVisible());
  f.inputs.engineSessionIds = QList<QString>{"A", "B"};
  f.host->rebuild();
  view->waitForFrame();
  EXPECT_FALSE(f.host->entryFor("s-new"));
  EXPECT_EQ(shownScreen(*view), fresh);

  // The case destination without a case shows the guide; the screens stay alive behind it.
  f.inputs.navigation = NavigationItem::caseChat;
  f.host->rebuild();
  view->waitForFrame();
  EXPECT_TRUE(view->item("emptyCaseGuide")->isVisible());
  EXPECT_EQ(shownScreen(*view), nullptr);
  f.inputs.selectedCaseId = "c1";
  f.host->rebuild();
  view->waitForFrame();
  EXPECT_EQ(shownScreen(*view), fresh);
}

// The rows of a timeline list: each row item with its place and size, the list's width and content height.
QStringList rowsOf(QQuickItem* list) {
  QStringList rows{QStringLiteral("width %1, content %2").arg(list->width()).arg(list->property("contentHeight").toDouble())};
  for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    rows << QStringLiteral("%1 %2: %3+%4 x %5")
                .arg(quintptr(row), 0, 16)
                .arg(row->property("index").toInt())
                .arg(row->y())
                .arg(row->height())
                .arg(row->width());
  }
  return rows;
}

// The list's rows (its delegates, not its header and footer) as rowsOf gives them; those the viewport shows with
// `inViewOnly`.
QStringList blockRows(QQuickItem* list, bool inViewOnly) {
  const double top = list->property("contentY").toDouble();
  const double bottom = top + list->height();
  QStringList rows;
  for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    if (row->objectName() != QStringLiteral("timelineBlock")) continue;
    if (inViewOnly && (row->y() + row->height() <= top || row->y() >= bottom)) continue;
    rows << QStringLiteral("%1 %2: %3+%4 x %5")
                .arg(quintptr(row), 0, 16)
                .arg(row->property("index").toInt())
                .arg(row->y())
                .arg(row->height())
                .arg(row->width());
  }
  rows.sort();
  return rows;
}

// A kept conversation that is hidden keeps the rows in view as they are (the same row items, at the same places and
// sizes), so showing it again only draws them: nothing in a row may follow the screen's own visibility. The rows
// out of view go while it is hidden (they cost memory in every kept conversation) and come back, the same, once it
// shows again.
TEST(ChatWorkspaceHostViewTest, AHiddenScreenKeepsItsTimelineRowsInViewAsTheyAre) {
  HostViewFixture f;
  auto view = f.loadView();
  ASSERT_TRUE(view->isReady());
  f.open("A");
  view->waitForFrame();
  FakeChatScreen& screen = *f.screens.screens[f.host->entryFor("A")->viewKey];
  // Rounds with the assistant header and the action bar, a cancelled reply, a note and a tool call, beside the
  // open right sidebar.
  // Qualified: the chat tests compile together, and their own builders share these names.
  namespace tt = timeline_testing;
  std::vector<ChatEntryPtr> entries;
  for (int i = 0; i < 12; ++i) {
    const QString n = QString::number(i);
    entries.push_back(tt::user("u" + n, QStringLiteral("第 %1 个问题：合同第七条怎么理解？").arg(i)));
    entries.push_back(tt::thinking("t" + n));
    entries.push_back(tt::reply("r" + n, QStringLiteral("第 %1 段回复：出租人须书面通知承租人，并给予三十日的宽限期。").arg(i),
                                false, {.conversationId = "conv-" + n}));
  }
  entries.push_back(tt::reply("cancelled", QStringLiteral("[Request interrupted by user]")));
  entries.push_back(tt::note("n"));
  entries.push_back(tt::tools("g"));
  screen.setEntries(entries);
  screen.showRightSidebar();
  view->waitForFrame();
  view->waitForFrame();
  QQuickItem* a = shownScreen(*view);
  QQuickItem* list = child(a, "timelineList");
  ASSERT_NE(list, nullptr);
  list->setProperty("contentY", 600);
  view->waitForFrame();
  view->waitForFrame();
  // A timeline made as its screen is shown builds the rows around its view in steps, as one shown again does.
  ASSERT_TRUE(testing::waitUntil([&] {
    view->waitForFrame();
    return list->property("cacheBuffer").toInt() == list->property("fullBuffer").toInt();
  }, std::chrono::seconds(10)));
  const QStringList rows = rowsOf(list);
  ASSERT_GT(rows.size(), 5);
  EXPECT_TRUE(child(a, "roundActionBar")->isVisible());
  const QStringList inView = blockRows(list, true);
  ASSERT_GE(inView.size(), 2);
  // Places and sizes without the items.
  const auto placesOf = [](QStringList rows) {
    for (QString& row : rows) row = row.section(QLatin1Char(' '), 1);
    rows.sort();
    return rows;
  };
  const QStringList allPlaces = placesOf(blockRows(list, false));
  ASSERT_GT(allPlaces.size(), inView.size());

  f.open("B");
  view->waitForFrame();
  view->waitForFrame();
  ASSERT_FALSE(a->isVisible());
  EXPECT_EQ(blockRows(list, false), inView) << "hidden: only the rows in view";

  f.open("A");
  view->waitForFrame();
  ASSERT_EQ(shownScreen(*view), a);
  EXPECT_EQ(blockRows(list, true), inView) << "shown again";
  // The rows around the view come back as they were (new items, the same places and sizes).
  EXPECT_TRUE(testing::waitUntil([&] {
    view->waitForFrame();
    return placesOf(blockRows(list, false)) == allPlaces;
  }, std::chrono::seconds(10))) << placesOf(blockRows(list, false)).join(" | ").toStdString() << "\n"
                                << allPlaces.join(" | ").toStdString();
  EXPECT_EQ(blockRows(list, true), inView) << "filled around";
}

}  // namespace
}  // namespace dorvane

#include "chat_workspace_host_view_test.moc"
