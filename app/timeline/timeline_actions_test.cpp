/*
 * Runs the timeline's actions against fakes and a clock moved by hand, then checks what reached
 * the clipboard, the opener and the tracking callback. The fixture passes its own members into the
 * actions object through the ports, so a test calls an action and reads the result from the
 * fixture. Session key and workspace are fixed strings that the expected values repeat. The last
 * test puts a CopiedMark on the same actions object to check how long a copy stays marked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "common/fake_clipboard.h"
#include "common/fake_url_opener.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "timeline/copied_mark.h"
#include "timeline/timeline_actions.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// One call of the track port, kept whole so that the tests can check count and order as well as
// contents.
struct Tracked {
  QString event;
  QString page;
  nlohmann::ordered_json properties;
};

class TimelineActionsTest : public ::testing::Test {
 protected:
  // The ports not named here keep their defaults, so the expanded set is the actions object's own
  // and there is neither a session id callback nor a feedback dialog.
  TimelineActions::Ports ports() {
    return {.clipboard = &clipboard,
            .opener = &opener,
            .clock = &clock,
            .track = [this](QString event, QString page, nlohmann::ordered_json properties) {
              tracked.push_back({event, page, std::move(properties)});
            },
            .sessionKey = [] { return QStringLiteral("session-7"); },
            .workspaceDir = [] { return QStringLiteral("/cases/a"); },
            .openOutputResults = [this] { ++outputOpened; }};
  }

  FakeClipboard clipboard;
  FakeUrlOpener opener;
  testing::VirtualClock clock;
  std::vector<Tracked> tracked;
  int outputOpened = 0;
  // Must stay the last member: its initializer calls ports(), which takes the addresses of the
  // members above, and being destroyed first it cannot outlive them.
  TimelineActions actions{ports()};
};

TEST_F(TimelineActionsTest, CopiesAreTrackedWithTheirType) {
  actions.copyUserMessage(QStringLiteral("/tmp/a.png\nhi"), QStringLiteral("user-3"), QStringLiteral("  "));
  EXPECT_TRUE(actions.copyRoundContent(QStringLiteral("答复"), QStringLiteral("conv-1")));
  // Empty text and, below, a blank id return false and leave neither a clipboard entry nor a
  // tracked call, so five calls leave three of each.
  EXPECT_FALSE(actions.copyRoundContent(QString(), QStringLiteral("conv-1")));
  EXPECT_TRUE(actions.copyRoundConversationId(QStringLiteral("conv-1")));
  EXPECT_FALSE(actions.copyRoundConversationId(QStringLiteral(" ")));
  EXPECT_EQ(clipboard.written, (QStringList{"/tmp/a.png\nhi", "答复", "conv-1"}));

  // Must stop the test on a mismatch, since the loop indexes the three-element arrays by the
  // tracked count.
  ASSERT_EQ(tracked.size(), 3u);
  const char* types[] = {"用户消息", "内容", "对话ID"};
  const char* conversations[] = {"user-3", "conv-1", "conv-1"};  // a blank id falls back to the entry id
  for (size_t i = 0; i < tracked.size(); ++i) {
    EXPECT_EQ(tracked[i].event, QStringLiteral("vellomir_session_content_copy"));
    EXPECT_EQ(tracked[i].page, QStringLiteral("vellomir_session_create"));
    // ordered_json compares its members in order, so this fixes the sequence of the properties
    // too.
    EXPECT_EQ(tracked[i].properties,
              (nlohmann::ordered_json{{"vellomir_conversation_id", conversations[i]},
                                      {"vellomir_session_id", "session-7"},
                                      {"vellomir_copy_type", types[i]}}));
  }
}

TEST_F(TimelineActionsTest, FeedbackRequestAndSubmission) {
  const QVariantMap request = actions.feedbackRequest(QStringLiteral("答复"));
  EXPECT_EQ(request.value("prefillContent").toString(), QStringLiteral("答复"));
  EXPECT_EQ(request.value("workspaceDir").toString(), QStringLiteral("/cases/a"));
  EXPECT_EQ(request.value("sessionKey").toString(), QStringLiteral("session-7"));

  actions.feedbackSubmitted(QStringLiteral("conv-1"), QStringLiteral("session-7"), QStringLiteral("  不准确 "));
  // Blank feedback is still tracked, but without the content property, while a null conversation
  // id is sent as an empty string instead of being left out.
  actions.feedbackSubmitted(QString(), QStringLiteral("session-7"), QStringLiteral(" "));
  ASSERT_EQ(tracked.size(), 2u);
  EXPECT_EQ(tracked[0].event, QStringLiteral("vellomir_session_feedback"));
  EXPECT_EQ(tracked[0].properties, (nlohmann::ordered_json{{"vellomir_conversation_id", "conv-1"},
                                                           {"vellomir_session_id", "session-7"},
                                                           {"vellomir_feedback_content", "不准确"}}));
  EXPECT_EQ(tracked[1].properties,
            (nlohmann::ordered_json{{"vellomir_conversation_id", ""}, {"vellomir_session_id", "session-7"}}));
}

TEST_F(TimelineActionsTest, LinksOpenOnlyWithWebAndMailSchemes) {
  QTemporaryDir logDir;
  testing::LogCapture log(logDir.path(), clock);
  actions.openLink(QStringLiteral("https://e.cn/a"));
  actions.openLink(QStringLiteral("mailto:a@e.cn"));
  actions.openLink(QStringLiteral("file:///etc/passwd"));
  actions.openLink(QStringLiteral("   "));
  // Waits for the two accepted links instead of expecting them at once; the exact list compared
  // next shows that neither the file link nor the blank one was opened.
  ASSERT_TRUE(testing::waitUntil([&] { return opener.openedUrls.size() == 2; }));
  EXPECT_EQ(opener.openedUrls, (QList<QUrl>{QUrl("https://e.cn/a"), QUrl("mailto:a@e.cn")}));
  EXPECT_TRUE(log.contains(QStringLiteral("Invalid link: file:///etc/passwd")));
  actions.openOutputResults();
  EXPECT_EQ(outputOpened, 1);
}

TEST_F(TimelineActionsTest, ExpandedItemsToggle) {
  QSignalSpy changed(&actions, &TimelineActions::expandedChanged);
  actions.toggleExpanded(QStringLiteral("tool-call:g:1"));
  EXPECT_TRUE(actions.isExpanded(QStringLiteral("tool-call:g:1")));
  EXPECT_FALSE(actions.isExpanded(QStringLiteral("thinking:t")));
  actions.toggleExpanded(QStringLiteral("tool-call:g:1"));
  EXPECT_FALSE(actions.isExpanded(QStringLiteral("tool-call:g:1")));
  // One signal for each toggle, collapsing included.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(TimelineActionsTest, ACopyMarkLastsTwoSecondsFromTheFirstCopy) {
  CopiedMark mark;
  mark.setActions(&actions);
  mark.mark();
  EXPECT_TRUE(mark.copied());
  clock.advance(1500ms);
  // Must not restart the time: a restarted mark would last until 3500 ms instead of 2000 ms.
  mark.mark();  // a second copy within the two seconds
  // 1500 + 499 = 1999 ms after the first copy, the last millisecond at which the mark still shows.
  clock.advance(499ms);
  EXPECT_TRUE(mark.copied());
  clock.advance(1ms);
  EXPECT_FALSE(mark.copied());  // two seconds after the first copy
  // Now 3500 ms, two seconds after the second copy: the mark has not come back in between.
  clock.advance(1500ms);
  EXPECT_FALSE(mark.copied());
}

}  // namespace
}  // namespace dorvane
