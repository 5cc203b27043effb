/*
 * Drives the file actions against fake services and checks what reaches the desktop opener, the
 * sidebar, the tracker and the message bar. Each test gets its own set of services from the
 * fixture, so tabs and recorded events start empty. Previews change the sidebar at once and can be
 * checked directly, while a desktop opening is a task that has to be run to its end before its
 * effects are read.
 */
#include "cards/files/workspace_file_actions.h"

#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

class WorkspaceFileActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { actions.setServices(&s.services); }

  QStringList openedPaths() const {
    QStringList paths;
    for (const OpenedFilePreview& file : s.sidebar.openedFiles()) paths << file.path;
    return paths;
  }

  // Declared before the actions, so the services outlive the object that points to them.
  testing::WorkspaceServices s;
  WorkspaceFileActions actions;
};

TEST_F(WorkspaceFileActionsTest, DocumentsGoToTheDesktopAndStillRecordTheEvent) {
  s.sidebar.setTab(RightSidebarTab::workspace);
  // The upper-case extension shows that the route does not depend on letter case.
  actions.openFile(u"/w/report.PDF"_s, u"report.PDF"_s, false);
  // lastOpening() moves the task out, so it can be taken once for each opening.
  testing::runTask(actions.lastOpening());
  EXPECT_EQ(s.opener.openedPaths, QStringList{u"/w/report.PDF"_s});
  EXPECT_TRUE(s.sidebar.openedFiles().isEmpty());
  EXPECT_EQ(s.sidebar.activePreviewFileIndex(), std::nullopt);
  // The desktop route returns before the origin is touched, so it keeps its initial value.
  EXPECT_EQ(s.sidebar.previewOrigin(), FilePreviewOrigin::workspace);
  ASSERT_EQ(s.tracker.eventsNamed(u"vellomir_session_tool_dir_preview"_s).size(), 1u);
  const auto event = s.tracker.eventsNamed(u"vellomir_session_tool_dir_preview"_s)[0];
  EXPECT_EQ(event.pageName, u"vellomir_session_create"_s);
  EXPECT_EQ(event.properties["vellomir_operate_path"], "/w/report.PDF");
  EXPECT_EQ(event.properties["vellomir_operate_type"], "左键点击");
  EXPECT_EQ(event.properties["vellomir_workspace_path"], s.workspace.folder().toStdString());
  EXPECT_EQ(s.messages.text(), QString());
}

TEST_F(WorkspaceFileActionsTest, PreviewsOpenOnceAndBecomeActive) {
  actions.openFile(u"/w/notes.md"_s, u"notes.md"_s, false);
  actions.openFile(u"/w/photo.JPG"_s, u"photo.JPG"_s, false);
  EXPECT_EQ(s.sidebar.activePreviewFileIndex(), 1);
  // A second opening of the first file must move the active index back from 1 to 0 without adding
  // a tab.
  actions.openFile(u"/w/notes.md"_s, u"notes.md"_s, false);
  EXPECT_EQ(openedPaths(), (QStringList{u"/w/notes.md"_s, u"/w/photo.JPG"_s}));
  EXPECT_EQ(s.sidebar.activePreviewFileIndex(), 0);
  EXPECT_EQ(s.sidebar.previewOrigin(), FilePreviewOrigin::workspace);
  // The same tab again, now from the catalog: the origin changes while the list stays at two
  // files.
  actions.openFile(u"/w/notes.md"_s, u"notes.md"_s, true);
  EXPECT_EQ(s.sidebar.previewOrigin(), FilePreviewOrigin::outputCatalog);
  EXPECT_EQ(s.sidebar.openedFiles().size(), 2);
  EXPECT_TRUE(s.opener.openedPaths.isEmpty());
  // One event for each of the four openFile calls, the two repeated openings included.
  EXPECT_EQ(s.tracker.eventsNamed(u"vellomir_session_tool_dir_preview"_s).size(), 4u);
}

// Closing the only tab returns to where it was opened from, whatever tab is marked.
TEST_F(WorkspaceFileActionsTest, ClosingTheLastTabReturnsToItsOrigin) {
  for (const bool fromCatalog : {true, false}) {
    SCOPED_TRACE(fromCatalog);
    actions.openFile(u"/w/a.md"_s, u"a.md"_s, fromCatalog);
    // Marks the page opposite to the expected one, so the final check can pass only if closing
    // switched the page by origin.
    s.sidebar.setTab(fromCatalog ? RightSidebarTab::workspace : RightSidebarTab::skillResult);
    actions.closeFile(0);
    EXPECT_TRUE(s.sidebar.openedFiles().isEmpty());
    EXPECT_EQ(s.sidebar.activePreviewFileIndex(), std::nullopt);
    EXPECT_EQ(s.sidebar.tab(), fromCatalog ? RightSidebarTab::skillResult : RightSidebarTab::workspace);
  }
}

TEST_F(WorkspaceFileActionsTest, ClosingAnotherTabKeepsTheActiveFile) {
  for (const char* name : {"a.md", "b.md", "c.md"}) actions.openFile(u"/w/"_s + QLatin1String(name), QLatin1String(name), false);
  actions.activateFile(2);
  // The active file c.md moves from index 2 to 1, so the active index has to follow it.
  actions.closeFile(0);
  EXPECT_EQ(openedPaths(), (QStringList{u"/w/b.md"_s, u"/w/c.md"_s}));
  EXPECT_EQ(s.sidebar.activePreviewFile()->path, u"/w/c.md"_s);
  // Now the active tab itself is closed at the end of the list, and its left neighbour b.md takes
  // over.
  actions.closeFile(1);
  EXPECT_EQ(s.sidebar.activePreviewFile()->path, u"/w/b.md"_s);
  actions.closeFile(5);  // no such tab
  EXPECT_EQ(s.sidebar.openedFiles().size(), 1);
}

TEST_F(WorkspaceFileActionsTest, ADesktopThatCannotStartShowsANotice) {
  // Makes the fake opener report that the desktop could not be started.
  s.opener.answer = false;
  actions.openWithSystem(u"/w/a.docx"_s);
  testing::runTask(actions.lastOpening());
  EXPECT_EQ(s.messages.text(), u"无法打开文件"_s);

  // Folders fail silently; a blank folder opens nothing.
  s.messages.clear();
  actions.openFolder(u"/w/docs"_s);
  testing::runTask(actions.lastOpening());
  // Returns before a task is stored, so there is nothing to run here.
  actions.openFolder(u"  "_s);
  EXPECT_EQ(s.opener.openedPaths, (QStringList{u"/w/a.docx"_s, u"/w/docs"_s}));
  EXPECT_EQ(s.messages.text(), QString());
}

TEST_F(WorkspaceFileActionsTest, TheDirectoryPreviewEventNamesTheSession) {
  // The spaces around the key must be gone from the event's session id.
  s.workspace.setSessionKey(u" session-7 "_s, false);
  actions.trackDirPreview(u"/w/docs"_s, false);
  // A draft has no session yet, so its key must come out as an empty id instead of the
  // placeholder.
  s.workspace.setSessionKey(u"__draft__"_s, true);
  actions.trackDirPreview(u"/w"_s, true);
  const auto events = s.tracker.eventsNamed(u"vellomir_session_tool_dir_preview"_s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].properties["vellomir_session_id"], "session-7");
  EXPECT_EQ(events[0].properties["vellomir_operate_type"], "右键点击");
  EXPECT_EQ(events[1].properties["vellomir_session_id"], "");
  EXPECT_EQ(events[1].properties["vellomir_operate_type"], "左键点击");
}

}  // namespace
}  // namespace dorvane
