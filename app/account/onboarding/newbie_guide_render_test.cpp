// The onboarding guide over the window: the card with the stand-in's video playing (and its controls while the
// pointer is over it), and the card with the fallback icon when the video cannot be played.
#include <algorithm>

#include <backend_server.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include "account/onboarding/newbie_guide_controller.h"
#include "account/onboarding/newbie_guide_video.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The stand-in's video is a light ball moving over a dark ground, and the player has run on by an unknown number
// of frames when one is read: the ball is somewhere in it, not at a given place.
bool showsABall(const QImage& frame) {
  int darkest = 255;
  int lightest = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const int grey = qGray(frame.pixel(x, y));
      darkest = std::min(darkest, grey);
      lightest = std::max(lightest, grey);
    }
  }
  return lightest - darkest > 128;
}

class NewbieGuideRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::StandinOptions options;
    options.aes_key = "0123456789abcdef";
    options.sms_key = "guide-render-test-key-000000";
    server_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()),
        std::make_shared<standin::SystemClock>());
    host_ = u"http://127.0.0.1:"_s + QString::number(server_->Start(0));
  }
  void TearDown() override { server_->Stop(); }

  std::unique_ptr<RenderedScreen> show(const QUrl& video) {
    return RenderedScreen::load(u"NewbieGuideOverlay"_s, {.size = {1180, 800}, .properties = {{u"videoUrl"_s, video}}});
  }
  static NewbieGuideController* controllerOf(RenderedScreen& screen) {
    return screen.root()->property("controller").value<NewbieGuideController*>();
  }

  std::unique_ptr<standin::BackendServer> server_;
  QString host_;
};

TEST_F(NewbieGuideRenderTest, TheCardPlaysTheVideoAndShowsItsControlsUnderThePointer) {
  auto screen = show(newbieGuideVideoUrl(host_));
  ASSERT_TRUE(screen->isReady());
  NewbieGuideController* controller = controllerOf(*screen);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(screen->text(u"newbieGuideTitle"_s), u"快速了解 Dorvane");
  EXPECT_EQ(screen->text(u"newbieGuideBody"_s),
            u"选择案件并发起对话，Dorvane 会结合案件材料进行分析，右侧随时查看案件文件与技能生成的结果");
  ASSERT_TRUE(testing::waitUntil([&] { return controller->isReady() || controller->hasError(); }));
  ASSERT_FALSE(controller->hasError()) << controller->errorText().toStdString();
  EXPECT_FALSE(screen->item(u"newbieGuideSpinner"_s)->isVisible());
  EXPECT_FALSE(screen->item(u"newbieGuideFallback"_s)->isVisible());
  EXPECT_TRUE(screen->item(u"newbieGuideVideo"_s)->isVisible());

  // The card: 608 wide at most in this window, the video at its own ratio (320×184) above the texts.
  QQuickItem* card = screen->item(u"newbieGuideCard"_s);
  QQuickItem* area = screen->item(u"newbieGuideVideoArea"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return area->height() == std::round(608 * 184.0 / 320.0); },
                                 std::chrono::milliseconds(5000)))
      << area->height() << " ratio " << controller->videoRatio();
  EXPECT_DOUBLE_EQ(card->width(), 608);

  // Frames of the video reach the view's video output. (The software scene graph of these tests draws no video
  // texture, so the picture shows the area's ground; the application draws on the GPU.)
  auto* sink = screen->item(u"newbieGuideVideo"_s)->property("videoSink").value<QVideoSink*>();
  ASSERT_NE(sink, nullptr);
  QImage frame;
  ASSERT_TRUE(testing::waitUntil([&] {
    frame = sink->videoFrame().toImage();
    return !frame.isNull();
  }));
  EXPECT_EQ(frame.size(), QSize(320, 184));
  EXPECT_TRUE(showsABall(frame)) << "a picture, not one colour";
  screen->save(u"account"_s, u"newbie_guide_video"_s);

  EXPECT_FALSE(screen->item(u"newbieGuideControls"_s)->isVisible());
  QTest::mouseMove(screen->window(), area->mapToScene(QPointF(area->width() / 2, area->height() / 3)).toPoint());
  ASSERT_TRUE(testing::waitUntil([&] { return screen->item(u"newbieGuideControls"_s)->isVisible(); }));
  EXPECT_EQ(screen->property(u"newbieGuidePlayPause"_s, "tooltip").toString(), u"暂停");
  screen->click(u"newbieGuidePlayPause"_s);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(screen->property(u"newbieGuidePlayPause"_s, "tooltip").toString(), u"播放");
  screen->waitForFrame();
  screen->save(u"account"_s, u"newbie_guide_paused"_s);
}

TEST_F(NewbieGuideRenderTest, AVideoThatCannotBePlayedShowsTheFallbackAndTheActionsStillWork) {
  auto screen = show(QUrl(host_ + u"/vellomir/material/missing.mp4"_s));
  ASSERT_TRUE(screen->isReady());
  NewbieGuideController* controller = controllerOf(*screen);
  ASSERT_TRUE(testing::waitUntil([&] { return controller->hasError(); }));
  screen->waitForFrame();
  EXPECT_TRUE(screen->item(u"newbieGuideFallback"_s)->isVisible());
  EXPECT_FALSE(screen->item(u"newbieGuideSpinner"_s)->isVisible());
  EXPECT_FALSE(screen->item(u"newbieGuideVideo"_s)->isVisible());
  // Before the video's ratio is known the card uses 152/87.
  EXPECT_EQ(screen->item(u"newbieGuideVideoArea"_s)->height(), std::round(608 * 87.0 / 152.0));
  screen->save(u"account"_s, u"newbie_guide_fallback"_s);

  // The close button and both actions reach the host.
  QSignalSpy closes(screen->root(), SIGNAL(close()));
  QSignalSpy experiences(screen->root(), SIGNAL(experience()));
  screen->click(u"newbieGuideClose"_s);
  screen->click(u"guideLater"_s);
  screen->click(u"guideExperience"_s);
  EXPECT_EQ(closes.count(), 2);
  EXPECT_EQ(experiences.count(), 1);
}

}  // namespace
}  // namespace dorvane
