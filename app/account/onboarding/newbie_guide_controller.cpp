/*
 * Takes the guide's video from loading to ready or failed. setVideoUrl() leads to prepare(), which
 * builds the player; its status changes reach followStatus(), which ends loading, and its errors
 * reach fail(), which drops the player for good. player_ and loading_ together make isReady(),
 * which gates the controls and the use of the video's own ratio.
 */
#include "account/onboarding/newbie_guide_controller.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QSize>
#include <algorithm>

#include "account/onboarding/newbie_guide_layout.h"

namespace dorvane {

using namespace Qt::StringLiterals;

NewbieGuideController::NewbieGuideController(QObject* parent) : QObject(parent) {}

NewbieGuideController::~NewbieGuideController() = default;

QString NewbieGuideController::title() { return u"快速了解 Dorvane"_s; }

QString NewbieGuideController::body() {
  return u"选择案件并发起对话，Dorvane 会结合案件材料进行分析，右侧随时查看案件文件与技能生成的结果"_s;
}

void NewbieGuideController::setVideoUrl(const QUrl& url) {
  if (!videoUrl_.isEmpty() || url.isEmpty()) return;
  videoUrl_ = url;
  emit videoUrlChanged();
  prepare();
}

void NewbieGuideController::prepare() {
  // No audio output: the video is always silent and needs no sound device.
  player_ = new QMediaPlayer(this);
  // Connected before setSource(), so that no status or error raised as loading starts is missed.
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, &NewbieGuideController::followStatus);
  connect(player_, &QMediaPlayer::metaDataChanged, this, &NewbieGuideController::stateChanged);
  // hasError() tests the text, so an empty one needs the fallback to count as a failure.
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& text) { fail(text.isEmpty() ? u"视频无法播放"_s : text); });
  if (output_) player_->setVideoOutput(output_.data());
  player_->setLoops(QMediaPlayer::Infinite);
  player_->setSource(videoUrl_);
  player_->play();
}

void NewbieGuideController::followStatus() {
  if (!player_) return;
  switch (player_->mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
      fail(player_->errorString().isEmpty() ? u"视频无法播放"_s : player_->errorString());
      return;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
      // Buffering statuses can recur; acting on them again would set playing_ back to true after
      // the user paused.
      if (!loading_) return;
      loading_ = false;
      playing_ = true;
      emit stateChanged();
      return;
    default:
      return;
  }
}

void NewbieGuideController::fail(const QString& error) {
  if (player_) {
    // Disconnected first so that stop() cannot signal back into this object; deleteLater() because
    // the player may be the sender of the signal being handled.
    player_->disconnect(this);
    player_->stop();
    player_->deleteLater();
    player_ = nullptr;
  }
  loading_ = false;
  error_ = error;
  emit stateChanged();
}

double NewbieGuideController::videoRatio() const {
  if (isReady()) {
    const QSize size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
    if (size.width() > 0 && size.height() > 0) return double(size.width()) / size.height();
  }
  return NewbieGuideLayout::kDefaultRatio;
}

void NewbieGuideController::setVideoOutput(QObject* output) {
  // Kept for prepare(), in case the view sets its output before the address.
  output_ = output;
  if (player_) player_->setVideoOutput(output);
}

void NewbieGuideController::togglePlayPause() {
  if (!isReady()) return;
  if (player_->playbackState() == QMediaPlayer::PlayingState) {
    player_->pause();
    playing_ = false;
  } else {
    player_->play();
    playing_ = true;
  }
  emit stateChanged();
}

void NewbieGuideController::replay() {
  if (!isReady()) return;
  player_->setPosition(0);
  player_->play();
  playing_ = true;
  emit stateChanged();
}

QVariantMap NewbieGuideController::layout(double width, double height, double ratio) const {
  // The card's width less 48: an area 1180 wide gives 560, one 500 wide gives 404. The inner
  // minimum must match maxWidth in compute(), or the texts would be measured for another card
  // width.
  const double textWidth = std::min(608.0, width - 48) - 48;
  const NewbieGuideLayout card =
      NewbieGuideLayout::compute(width, height, ratio, NewbieGuideLayout::textHeight(title(), textWidth),
                                 NewbieGuideLayout::textHeight(body(), textWidth));
  return {{u"maxWidth"_s, card.maxWidth},
          {u"maxHeight"_s, card.maxHeight},
          {u"videoWidth"_s, card.video.width()},
          {u"videoHeight"_s, card.video.height()}};
}

}  // namespace dorvane
