#include "chat/workspace/chat_workspace_host_binding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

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
  QStringList log;
  ChatWorkspaceHostBinding::Sources sources;
  sources.chat = &chat;
  sources.navigation = &navigation;
  sources.resetRightSidebar = [&] { log << "resetSidebar"; };
  sources.trackPage = [&](const QString& page) { log << page; };
  ChatWorkspaceHostBinding binding(sources, frames);
  ChatWorkspaceHost& host = binding.host();
  EXPECT_EQ(host.activeSessionRef(), "__draft__");

  // A history row opened, then another one, in the same turn.
  navigation.setCurrentNavigation(NavigationItem::chat);
  chat.setSessionKey("A");
  chat.setSessionKey("B");
  EXPECT_EQ(host.activeSessionRef(), "__draft__") << "nothing until the turn ends";
  QCoreApplication::processEvents();
  EXPECT_EQ(host.activeSessionRef(), "B");
  EXPECT_FALSE(host.entryFor("A")) << "the intermediate key never got a screen";
  EXPECT_EQ(log.count("resetSidebar"), 1) << "leaving A for B, a session, resets; leaving the draft does not";

  // The expert summon's group: key "__draft__" and the new-session signal; the fresh draft comes after the frame.
  const QString firstDraft = host.entryFor("__draft__")->controllerRef;
  chat.setSessionKey("__draft__");
  chat.raiseNewSessionSignal();
  QCoreApplication::processEvents();
  frames.presentFrame();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.activeSessionRef(), "__draft__");
  EXPECT_NE(host.entryFor("__draft__")->controllerRef, firstDraft);
}

}  // namespace
}  // namespace dorvane
