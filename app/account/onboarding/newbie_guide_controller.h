#pragma once

// The onboarding guide's state while it shows: its introduction video (played muted and looping, with no audio
// output at all, so it plays without a sound device), the play/pause and replay controls, and the card's layout.
// The player is made when the video address is set and released with this object, so closing the guide before the
// video is ready releases it too. Any player error leaves the video area showing its fallback icon.
#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class QMediaPlayer;

namespace dorvane {

class NewbieGuideController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl videoUrl READ videoUrl WRITE setVideoUrl NOTIFY videoUrlChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
  // The player is ready (kept): the video shows and the controls may appear.
  Q_PROPERTY(bool isReady READ isReady NOTIFY stateChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
  // The video's width-to-height ratio once it is ready and known, else 152/87.
  Q_PROPERTY(double videoRatio READ videoRatio NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString body READ body CONSTANT)

 public:
  explicit NewbieGuideController(QObject* parent = nullptr);
  ~NewbieGuideController() override;

  QUrl videoUrl() const { return videoUrl_; }
  // The first non-empty address starts the video; later ones are ignored.
  void setVideoUrl(const QUrl& url);
  bool isLoading() const { return loading_; }
  bool hasError() const { return !error_.isEmpty(); }
  QString errorText() const { return error_; }
  bool isReady() const { return player_ && !loading_; }
  bool isPlaying() const { return playing_; }
  double videoRatio() const;
  static QString title();
  static QString body();
  QMediaPlayer* player() const { return player_; }

  // The VideoOutput the video is drawn in (the view's; kept until it goes).
  Q_INVOKABLE void setVideoOutput(QObject* output);
  Q_INVOKABLE void togglePlayPause();
  Q_INVOKABLE void replay();
  // {maxWidth, maxHeight, videoWidth, videoHeight} of the card in an area of `width` × `height` for a video of
  // `ratio` (videoRatio; the view passes it so that its layout follows the video).
  Q_INVOKABLE QVariantMap layout(double width, double height, double ratio) const;

 signals:
  void videoUrlChanged();
  void stateChanged();

 private:
  void prepare();
  void followStatus();
  void fail(const QString& error);

  QUrl videoUrl_;
  QMediaPlayer* player_ = nullptr;  // a child of this object
  QPointer<QObject> output_;
  bool loading_ = true;
  bool playing_ = true;
  QString error_;
};

}  // namespace dorvane
