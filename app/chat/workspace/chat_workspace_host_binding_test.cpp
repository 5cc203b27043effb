#include "chat/workspace/chat_workspace_host_binding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cards/right_sidebar_state.h"
#include "chat/core/chat_holders.h"
#include "common/fake_frame_scheduler.h"
#include "navigation/navigation_state.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Writers change several holders in one turn; the host reads their final values once, while its listeners
// see every single write.
TEST(ChatWorkspaceHostBindingTest, OneRebuildPerGroupOfWrites) {
  ChatHolders chat;
  NavigationState navigation;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  sidebar.setVisible(true);
  ChatWorkspaceHostBinding::Sources sources;
  sources.chat = &chat;
  sources.navigation = &navigation;
  sources.rightSidebar = &sidebar;
  ChatWorkspaceHostBinding binding(sources, frames);
  ChatWorkspaceHost& host = binding.host();
  EXPECT_EQ(host.activeSessionRef(), "__draft__");

  // A history row opened, then another one, in the same turn.
  navigation.setCurrentNavigation(NavigationItem::chat);
  chat.setSessionKey("A");
  EXPECT_TRUE(sidebar.visible()) << "leaving the draft keeps the sidebar";
  chat.setSessionKey("B");
  EXPECT_FALSE(sidebar.visible()) << "leaving A, a session, for B resets it";
  EXPECT_EQ(host.activeSessionRef(), "__draft__") << "nothing until the turn ends";
  QCoreApplication::processEvents();
  EXPECT_EQ(host.activeSessionRef(), "B");
  EXPECT_FALSE(host.entryFor("A")) << "the intermediate key never got a screen";

  // A fresh draft comes after the frame.
  const QString firstDraft = host.entryFor("__draft__")->controllerRef;
  host.startFreshDraft();
  QCoreApplication::processEvents();
  frames.presentFrame();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.activeSessionRef(), "__draft__");
  EXPECT_NE(host.entryFor("__draft__")->controllerRef, firstDraft);
}

// The main navigation's release of the task sessions reaches the host: the shown task conversation's screen
// goes, a running one stays.
TEST(ChatWorkspaceHostBindingTest, RecycledTaskSessionsLeaveTheHost) {
  ChatHolders chat;
  NavigationState navigation;
  FakeFrameScheduler frames;
  chat.setEphemeralTaskSessions({"T1", "T2"});
  chat.setSessionKey("T1");
  ChatWorkspaceHostBinding binding({.chat = &chat, .navigation = &navigation}, frames);
  ChatWorkspaceHost& host = binding.host();
  ASSERT_TRUE(host.entryFor("T1"));
  ASSERT_TRUE(host.entryFor("T2"));

  chat.setStreamingSessions({"T2"});
  chat.setEphemeralTaskSessions({});
  chat.setSessionKey("__draft__");
  chat.announceTaskSessionsRecycled();
  QCoreApplication::processEvents();
  EXPECT_FALSE(host.entryFor("T1"));
  EXPECT_TRUE(host.entryFor("T2")) << "still running";
  EXPECT_EQ(host.activeSessionRef(), "__draft__");
}

}  // namespace
}  // namespace dorvane
