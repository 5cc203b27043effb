// The workspace panel on screen with real folders: the tree with an open folder, the context menu, an empty
// folder, no working folder, and the section closed.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "cards/files/file_tree_model.h"
#include "cards/files/workspace_files_test_support.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// A host page that logs the panel's signals in list properties the tests can read. concat() builds
// a new array for each signal, so the property itself is reassigned. An opened file is logged as
// its path and name joined by "|".
constexpr char kPanelPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#FFFFFF"
    property var opened: []
    property var folders: []
    property var taps: []
    WorkspacePanel {
        objectName: "panel"
        anchors.fill: parent
        services: cardServices
        onFileOpened: function (path, name) { parent.opened = parent.opened.concat([path + "|" + name]) }
        onFolderOpened: function (path) { parent.folders = parent.folders.concat([path]) }
        onPathTapped: function (path) { parent.taps = parent.taps.concat([path]) }
    }
}
)";

// The panel on screen over its own services. The folder is set and its listing awaited before the
// page is loaded, so the first frame already has the rows.
struct ShownPanel {
  // Declared before the screen, so the page is destroyed while the services it refers to still
  // exist.
  testing::WorkspaceServices s;
  std::unique_ptr<RenderedScreen> screen;

  explicit ShownPanel(const QString& folder) {
    s.files.setFolder(folder);
    testing::waitForWorkspace([&] { return !s.files.tree().isLoading(); });
    screen = RenderedScreen::loadQml(kPanelPage, {.size = {450, 520}, .contextObjects = {{u"cardServices"_s, &s.services}}});
  }
  // Finds a row by its file name; a missing one fails the test and gives null, which clickRow()
  // turns into no click.
  QQuickItem* row(const QString& name) const {
    for (QObject* found : screen->findAll(u"fileTreeRow"_s)) {
      if (found->property("name").toString() == name) return qobject_cast<QQuickItem*>(found);
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
  }
  void clickRow(const QString& name, Qt::MouseButton button = Qt::LeftButton) {
    QQuickItem* item = row(name);
    if (!item) return;
    // The row's centre is converted to scene coordinates, because the mouse event is sent to the
    // window and not to the item.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(screen->window(), button, {}, centre.toPoint());
    screen->waitForFrame();
  }
  QStringList listProperty(const char* name) const { return screen->root()->property(name).toStringList(); }
};

TEST(WorkspacePanelRenderTest, TheTreeWithAnOpenFolder) {
  QTemporaryDir tmp;
  const QString work = tmp.filePath(u"案件材料"_s);
  testing::writeWorkspaceFile(work + u"/证据/合同扫描件.pdf"_s);
  testing::writeWorkspaceFile(work + u"/证据/对账单.xlsx"_s);
  testing::writeWorkspaceFile(work + u"/证据/照片/现场.jpg"_s);
  testing::writeWorkspaceFile(work + u"/output/起诉状.docx"_s);
  // A file in a dot folder, which must not appear among the rows expected below.
  testing::writeWorkspaceFile(work + u"/.memory/notes"_s);
  testing::writeWorkspaceFile(work + u"/案情摘要.md"_s);
  testing::writeWorkspaceFile(work + u"/a-very-long-file-name-that-does-not-fit-into-the-sidebar-at-all.txt"_s);
  ShownPanel p(work);
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_EQ(p.screen->text(u"workspacePathText"_s), work);

  p.clickRow(u"证据"_s);
  // Four entries at the top level plus the three inside the opened folder make seven rows.
  ASSERT_TRUE(testing::waitForWorkspace([&] { return p.s.files.tree().rowCount() == 7; }));
  p.screen->waitForFrame();
  // The rows on screen, top to bottom.
  QList<QObject*> rows = p.screen->findAll(u"fileTreeRow"_s);
  // Sorted by vertical position, so the comparison does not rest on the order in which findAll
  // returns the rows.
  std::sort(rows.begin(), rows.end(), [](QObject* a, QObject* b) {
    return qobject_cast<QQuickItem*>(a)->y() < qobject_cast<QQuickItem*>(b)->y();
  });
  QStringList names;
  for (QObject* row : rows) names << row->property("name").toString();
  // Folders come before files on each level, and the opened folder's children stand directly below
  // it.
  EXPECT_EQ(names, (QStringList{u"output"_s, u"证据"_s, u"照片"_s, u"合同扫描件.pdf"_s, u"对账单.xlsx"_s,
                                u"a-very-long-file-name-that-does-not-fit-into-the-sidebar-at-all.txt"_s,
                                u"案情摘要.md"_s}));
  // Children are indented one step further.
  EXPECT_EQ(p.row(u"照片"_s)->property("depth").toInt(), 1);
  p.screen->save(u"cards"_s, u"workspace_panel_tree"_s);

  p.clickRow(u"案情摘要.md"_s);
  EXPECT_EQ(p.listProperty("opened"), QStringList{work + u"/案情摘要.md|案情摘要.md"_s});
  p.screen->click(u"workspacePathBar"_s);
  EXPECT_EQ(p.listProperty("taps"), QStringList{work});

  // Closing the section hides the tree; opening it again shows the same open folders.
  p.screen->click(u"workspaceSectionHeader"_s);
  p.screen->waitForFrame();
  EXPECT_FALSE(p.screen->item(u"fileTreeView"_s)->isVisible());
  p.screen->click(u"workspaceSectionHeader"_s);
  p.screen->waitForFrame();
  EXPECT_TRUE(p.screen->item(u"fileTreeView"_s)->isVisible());
  // The count is still seven, so hiding the section did not close the opened folder.
  EXPECT_EQ(p.s.files.tree().rowCount(), 7);
}

// A folder being listed to open it shows a small spinner in its chevron's place until its entries come.
TEST(WorkspacePanelRenderTest, AFolderBeingOpened) {
  QTemporaryDir tmp;
  const QString work = tmp.filePath(u"案件材料"_s);
  testing::writeWorkspaceFile(work + u"/证据/合同扫描件.pdf"_s);
  testing::writeWorkspaceFile(work + u"/案情摘要.md"_s);
  ShownPanel p(work);
  ASSERT_TRUE(p.screen->isReady());
  // Declared after the panel, so it ends first; its destructor lets a held listing go, even when
  // an assertion leaves the test early.
  testing::ListingGate gate;
  // Installed once the panel has its first listing, so the gate sees just the listings that
  // follow.
  p.s.files.tree().setLister(gate.lister());
  // Held before the click; otherwise the listing could finish before the spinner is looked at.
  gate.hold(work + u"/证据"_s);
  p.clickRow(u"证据"_s);
  ASSERT_TRUE(gate.waitHeld(work + u"/证据"_s));
  p.screen->waitForFrame();
  // Parts of different rows share one object name, so a part counts only if it is visible and lies
  // inside the named row.
  const auto shownIn = [&](const QString& row, const QString& part) {
    for (QObject* found : p.screen->findAll(part)) {
      auto* item = qobject_cast<QQuickItem*>(found);
      if (item->isVisible() && p.row(row)->isAncestorOf(item)) return true;
    }
    return false;
  };
  EXPECT_TRUE(shownIn(u"证据"_s, u"fileTreeRowLoading"_s));
  EXPECT_FALSE(shownIn(u"证据"_s, u"fileTreeChevron"_s));
  p.screen->save(u"cards"_s, u"workspace_panel_opening_folder"_s);

  gate.release(work + u"/证据"_s);
  // Two entries at the top level and the one file inside the opened folder.
  ASSERT_TRUE(testing::waitForWorkspace([&] { return p.s.files.tree().rowCount() == 3; }));
  p.screen->waitForFrame();
  EXPECT_FALSE(shownIn(u"证据"_s, u"fileTreeRowLoading"_s));
  EXPECT_TRUE(shownIn(u"证据"_s, u"fileTreeChevron"_s));
}

TEST(WorkspacePanelRenderTest, ARightClickOffersTheFolderOfTheFile) {
  QTemporaryDir tmp;
  const QString work = tmp.filePath(u"work"_s);
  testing::writeWorkspaceFile(work + u"/docs/brief.md"_s);
  testing::writeWorkspaceFile(work + u"/readme.txt"_s);
  ShownPanel p(work);
  ASSERT_TRUE(p.screen->isReady());
  p.clickRow(u"readme.txt"_s, Qt::RightButton);
  // The menu is looked up once, and the same object serves the second right click below.
  QObject* menu = p.screen->find(u"fileTreeMenu"_s);
  ASSERT_TRUE(testing::waitForWorkspace([&] { return menu->property("opened").toBool(); }));
  p.screen->waitForFrame();
  p.screen->save(u"cards"_s, u"workspace_panel_context_menu"_s);

  p.screen->click(u"fileTreeOpenFolder"_s);
  // For a file, the menu gives the folder that contains it: work/readme.txt leads to work.
  EXPECT_EQ(p.listProperty("folders"), QStringList{work});
  // The page's signal log is filled at once, but the desktop opening may end later, so the opener
  // is polled.
  ASSERT_TRUE(testing::waitUntil([&] { return !p.s.opener.openedPaths.isEmpty(); }));
  EXPECT_EQ(p.s.opener.openedPaths, QStringList{work});

  // On a folder, the folder itself.
  p.clickRow(u"docs"_s, Qt::RightButton);
  ASSERT_TRUE(testing::waitForWorkspace([&] { return menu->property("opened").toBool(); }));
  p.screen->waitForFrame();
  p.screen->click(u"fileTreeOpenFolder"_s);
  // The log keeps the entry of the first click, so the second one is expected after it.
  EXPECT_EQ(p.listProperty("folders"), (QStringList{work, work + u"/docs"_s}));
}

TEST(WorkspacePanelRenderTest, AnEmptyFolder) {
  QTemporaryDir tmp;
  // The folder does hold something on disk, but just a dot folder, so the panel must still show
  // its empty state.
  testing::writeWorkspaceFile(tmp.filePath(u".pellan/index"_s));
  ShownPanel p(tmp.path());
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_TRUE(p.screen->item(u"fileTreeEmpty"_s)->isVisible());
  EXPECT_TRUE(p.screen->findAll(u"fileTreeRow"_s).isEmpty());
  p.screen->save(u"cards"_s, u"workspace_panel_empty"_s);
}

TEST(WorkspacePanelRenderTest, NoWorkingFolder) {
  // Braces are needed here: with parentheses, this line would declare a function instead of a
  // panel.
  ShownPanel p{QString()};
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_EQ(p.screen->text(u"workspacePathText"_s), u"未设置工作空间"_s);
  p.screen->click(u"workspacePathBar"_s);
  // One tap carrying an empty path is expected, which differs from an empty list: the bar still
  // reports taps when no folder is set.
  EXPECT_EQ(p.listProperty("taps"), QStringList{QString()});
  p.screen->save(u"cards"_s, u"workspace_panel_no_folder"_s);
}

}  // namespace
}  // namespace dorvane
