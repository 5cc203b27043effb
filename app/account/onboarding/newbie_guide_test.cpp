// The onboarding guide without a screen: when it is due, what closing it stores, the card's size in the window,
// the video's address, and the player's life against the stand-in's video (ready, paused, replayed, failed,
// released when the guide closes first).
#include <backend_server.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include <QMediaPlayer>

#include "account/onboarding/newbie_guide_controller.h"
#include "account/onboarding/newbie_guide_layout.h"
#include "account/onboarding/newbie_guide_service.h"
#include "account/onboarding/newbie_guide_video.h"
#include "backend/env_config.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// The steps share one store, so their order matters: 1.2.0 is seen first, 1.3.0 replaces it, and
// the blank versions must then leave 1.3.0 in place.
TEST(NewbieGuideServiceTest, DueOnceForEveryVersion) {
  testing::TempPreferences prefs;
  const QString key = QString::fromLatin1(NewbieGuideService::kSeenVersionKey);

  NewbieGuideService first(&prefs.preferences(), u" 1.2.0 "_s);
  EXPECT_TRUE(first.shouldShow());  // nothing stored yet
  first.markSeen();
  // Nothing runs the event loop between markSeen() and this read, so the new value has to be
  // readable before the background write has completed.
  EXPECT_FALSE(first.shouldShow());
  EXPECT_EQ(prefs.storedText(key), u"1.2.0"_s);  // trimmed

  NewbieGuideService updated(&prefs.preferences(), u"1.3.0"_s);
  EXPECT_TRUE(updated.shouldShow());
  updated.markSeen();
  EXPECT_EQ(prefs.storedText(key), u"1.3.0"_s);
  EXPECT_FALSE(updated.shouldShow());

  // No version known: never due, and closing stores nothing.
  for (const QString& blank : {QString(), u"  "_s}) {
    NewbieGuideService unknown(&prefs.preferences(), blank);
    EXPECT_EQ(unknown.currentAppVersion(), std::nullopt);
    EXPECT_FALSE(unknown.shouldShow());
    unknown.markSeen();
    EXPECT_EQ(prefs.storedText(key), u"1.3.0"_s);
  }
  EXPECT_FALSE(NewbieGuideService().shouldShow());
}

TEST(NewbieGuideLayoutTest, CardSizeFollowsTheWindowAndTheVideoRatio) {
  // The height of a 608 wide video at the default ratio, about 348.
  const double natural608 = 608 / NewbieGuideLayout::kDefaultRatio;
  struct Case {
    const char* label;
    double width, height, ratio, title, body;
    // Expected results. The width is the window's less 48, at most 608 (500 gives 452); the height
    // is the window's less 112, at least 320 (900 gives 788, while 300 would give 188 and is
    // raised to 320).
    double maxWidth, maxHeight, videoWidth, videoHeight;
  } cases[] = {
      {"narrow window", 500, 900, 0, 24, 48, 452, 788, 452, 452 / NewbieGuideLayout::kDefaultRatio},
      {"wide window", 2000, 900, 0, 24, 48, 608, 788, 608, natural608},
      {"low window keeps 320", 2000, 300, 0, 24, 48, 608, 320, 140 * NewbieGuideLayout::kDefaultRatio, 140},
      // 388 high, the text part 180: 208 left for the video, less than its natural 348.
      {"room limits the video", 2000, 500, 0, 24, 48, 608, 388, 208 * NewbieGuideLayout::kDefaultRatio, 208},
      {"no room: natural size", 2000, 300, 0, 24, 400, 608, 320, 608, natural608},
      {"the video's own ratio", 2000, 900, 2.0, 24, 48, 608, 788, 608, 304},
  };
  // In the low window the text part takes 180 of 320, which leaves 140 for the video. With a body
  // of 400 the text alone is higher than the card, and the video is expected to keep its natural
  // size instead of shrinking to nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A ratio of 0 means that the video's own is not known yet: those rows expect the default
    // ratio, whereas 2.0 gives 608 / 2 = 304.
    const NewbieGuideLayout layout = NewbieGuideLayout::compute(c.width, c.height, c.ratio, c.title, c.body);
    EXPECT_DOUBLE_EQ(layout.maxWidth, c.maxWidth);
    EXPECT_DOUBLE_EQ(layout.maxHeight, c.maxHeight);
    EXPECT_NEAR(layout.video.width(), c.videoWidth, 1e-9);
    EXPECT_NEAR(layout.video.height(), c.videoHeight, 1e-9);
  }
  EXPECT_NEAR(NewbieGuideLayout::kDefaultRatio, 1.7471, 1e-4);
  // Title and body make up 72 of the 180; the remaining 108 does not depend on them in the rows
  // above.
  EXPECT_DOUBLE_EQ(NewbieGuideLayout::textPartHeight(24, 48), 180);
  // Text lines are 24 high; the body wraps into more lines in a narrower card.
  EXPECT_DOUBLE_EQ(NewbieGuideLayout::textHeight(NewbieGuideController::title(), 560), 24);
  EXPECT_GT(NewbieGuideLayout::textHeight(NewbieGuideController::body(), 200),
            NewbieGuideLayout::textHeight(NewbieGuideController::body(), 560));
}

TEST(NewbieGuideVideoTest, AddressIsTheHostAndTheMaterialPath) {
  EXPECT_EQ(newbieGuideVideoUrl(u"https://media.example"_s),
            QUrl(u"https://media.example/vellomir/material/newbieguide.mp4"_s));
  // A trailing slash on the host must not lead to a double slash before the path.
  EXPECT_EQ(newbieGuideVideoUrl(u"https://media.example/"_s),
            QUrl(u"https://media.example/vellomir/material/newbieguide.mp4"_s));
  const EnvConfig env(u"http://127.0.0.1:8123/lawyer/"_s);
  // The port stays and the "/lawyer/" path goes. This holds only while the build's media host
  // setting is empty, since a configured host is returned first.
  EXPECT_EQ(newbieGuideVideoHost(env), u"http://127.0.0.1:8123");  // a build without a media host
}

// The stand-in serving the guide's video on a free loopback port.
class GuideVideoServer {
 public:
  GuideVideoServer() {
    standin::StandinOptions options;
    options.aes_key = "0123456789abcdef";
    options.sms_key = "guide-video-test-key-000000";
    server_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()),
        std::make_shared<standin::SystemClock>());
    // Port 0 lets the system pick a free port, so host() can only be built from the number that
    // Start returns.
    port_ = server_->Start(0);
  }
  ~GuideVideoServer() { server_->Stop(); }
  QString host() const { return u"http://127.0.0.1:"_s + QString::number(port_); }

 private:
  std::unique_ptr<standin::BackendServer> server_;
  int port_ = 0;
};

// Follows one player from before it exists through loading, playing, pausing and replaying; each
// stage starts from the state the previous one left.
TEST(NewbieGuideControllerTest, PlaysTheVideoMutedAndLoopingWithItsControls) {
  GuideVideoServer server;
  NewbieGuideController controller;
  EXPECT_TRUE(controller.isLoading());
  EXPECT_FALSE(controller.isReady());
  EXPECT_DOUBLE_EQ(controller.videoRatio(), NewbieGuideLayout::kDefaultRatio);
  // Without a player the toggle must not flip the play state, or the video would start paused once
  // it is loaded.
  controller.togglePlayPause();  // nothing to control yet
  EXPECT_TRUE(controller.isPlaying());

  controller.setVideoUrl(newbieGuideVideoUrl(server.host()));
  ASSERT_NE(controller.player(), nullptr);
  EXPECT_EQ(controller.player()->loops(), QMediaPlayer::Infinite);
  EXPECT_EQ(controller.player()->audioOutput(), nullptr);  // silent: no sound device needed
  // Waiting for either outcome ends the wait as soon as loading fails, and the next assertion then
  // prints the error text instead of a bare timeout.
  ASSERT_TRUE(testing::waitUntil([&] { return controller.isReady() || controller.hasError(); }));
  ASSERT_FALSE(controller.hasError()) << controller.errorText().toStdString();
  EXPECT_FALSE(controller.isLoading());
  EXPECT_TRUE(controller.isPlaying());
  // The ratio may become known later than readiness, hence a wait of its own. The clip's 320 / 184
  // is about 1.7391 and the default about 1.7471, so the two can be told apart.
  ASSERT_TRUE(testing::waitUntil([&] { return controller.videoRatio() != NewbieGuideLayout::kDefaultRatio; }));
  EXPECT_NEAR(controller.videoRatio(), 320.0 / 184.0, 1e-9);

  // isPlaying() was already true before there was a player, so it does not prove that playback
  // runs. The player itself has to be playing before pausing it means anything.
  ASSERT_TRUE(testing::waitUntil([&] { return controller.player()->playbackState() == QMediaPlayer::PlayingState; }));
  controller.togglePlayPause();
  EXPECT_FALSE(controller.isPlaying());
  EXPECT_EQ(controller.player()->playbackState(), QMediaPlayer::PausedState);
  // Called while paused: a replay has to resume the player as well as the controller's own state.
  controller.replay();
  EXPECT_TRUE(controller.isPlaying());
  EXPECT_EQ(controller.player()->playbackState(), QMediaPlayer::PlayingState);
  controller.togglePlayPause();
  controller.togglePlayPause();
  EXPECT_TRUE(controller.isPlaying());
}

TEST(NewbieGuideControllerTest, AVideoThatCannotBePlayedLeavesTheFallback) {
  GuideVideoServer server;
  for (const QString& path : {u"/vellomir/material/missing.mp4"_s, u"/ai-law"_s}) {
    SCOPED_TRACE(path.toStdString());
    // A new controller for each path keeps the first failure from satisfying the second wait.
    NewbieGuideController controller;
    controller.setVideoUrl(QUrl(server.host() + path));
    // On a timeout the message shows the media status, or -1 when there is no player to ask.
    ASSERT_TRUE(testing::waitUntil([&] { return controller.hasError(); }, std::chrono::milliseconds(8000)))
        << "ready " << controller.isReady() << " status " << (controller.player() ? int(controller.player()->mediaStatus()) : -1);
    EXPECT_FALSE(controller.isLoading());
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.player(), nullptr);  // released
    // No expectation follows: both calls merely have to return with the player already gone.
    controller.replay();
    controller.togglePlayPause();
  }
}

TEST(NewbieGuideControllerTest, ClosingBeforeTheVideoIsReadyReleasesThePlayer) {
  GuideVideoServer server;
  // A QPointer becomes null when its object is destroyed, so it observes the deletion without
  // owning the player.
  QPointer<QMediaPlayer> player;
  {
    NewbieGuideController controller;
    controller.setVideoUrl(newbieGuideVideoUrl(server.host()));
    player = controller.player();
    ASSERT_FALSE(player.isNull());
  }
  // Checked before any event is processed, so the player must be deleted during the controller's
  // destruction; a deferred deletion would fail here.
  EXPECT_TRUE(player.isNull());
  // Delivers whatever the abandoned load still has queued, so that a handler reaching for the
  // destroyed controller would show up within this test.
  testing::processEvents();
}

}  // namespace
}  // namespace dorvane
