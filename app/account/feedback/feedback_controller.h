#pragma once

// The feedback dialog's rules: the content (required, at most 500 characters), the contact (at most 100), up to
// four images, the log option, and the submission: images uploaded one after another, then the log bundle (the
// conversation's zipped transcript and the client log), then the submission itself. Characters are
// user-perceived characters (grapheme clusters) throughout: the limits, the counters and the prefill's cut.
//
//   FeedbackController dialog(services, {.prefillContent = reply, .workspaceDir = dir, .sessionId = id});
//   dialog.submit();  // the view calls it; closed() follows a success
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/feedback/feedback_request.h"
#include "account/feedback/my_feedback_controller.h"

namespace dorvane {

class Clock;
class EventTracker;
class FeedbackApi;
class FilePicker;

class FeedbackController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened through FeedbackDialogs")
  Q_PROPERTY(QString content READ content NOTIFY contentChanged)
  Q_PROPERTY(QString contact READ contact NOTIFY contactChanged)
  Q_PROPERTY(int contentLength READ contentLength NOTIFY contentChanged)
  Q_PROPERTY(int contactLength READ contactLength NOTIFY contactChanged)
  Q_PROPERTY(int contentLimit READ contentLimit CONSTANT)
  Q_PROPERTY(int contactLimit READ contactLimit CONSTANT)
  Q_PROPERTY(QStringList images READ images NOTIFY imagesChanged)
  Q_PROPERTY(bool canAddImage READ canAddImage NOTIFY stateChanged)
  Q_PROPERTY(bool uploadLogs READ uploadLogs NOTIFY stateChanged)
  Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY closed)

 public:
  static constexpr int kContentLimit = 500;
  static constexpr int kContactLimit = 100;
  static constexpr int kMaxImages = 4;

  struct Services {
    FeedbackApi* api = nullptr;
    FilePicker* files = nullptr;
    EventTracker* tracker = nullptr;  // null: nothing tracked
    Clock* clock = nullptr;           // names the log bundle; null: the system clock
    std::function<void(const QString& text)> showMessage = nullptr;  // the message bar
    // The application's version as the platform reports it.
    std::function<QString()> appVersion = nullptr;
    // The client log when it exists and is not empty; null: AppLogger::getUploadableClientLogFile.
    std::function<QCoro::Task<std::optional<QString>>()> clientLogFile = nullptr;
    // The engine's transcript folder of a working folder; null: findSdkSessionLogDir.
    std::function<std::optional<QString>(const QString& workspaceDir)> transcriptFolder = nullptr;
    QString tempRoot = QString();  // where log bundles are made; empty: the platform's temporary directory
  };

  FeedbackController(Services services, FeedbackRequest request, QObject* parent = nullptr);
  ~FeedbackController() override;

  const QString& content() const { return content_; }
  const QString& contact() const { return contact_; }
  int contentLength() const;
  int contactLength() const;
  int contentLimit() const { return kContentLimit; }
  int contactLimit() const { return kContactLimit; }
  const QStringList& images() const { return images_; }
  bool canAddImage() const { return images_.size() < kMaxImages; }
  bool uploadLogs() const { return uploadLogs_; }
  bool submitting() const { return submitting_; }
  bool isOpen() const { return open_; }
  // The dialog is being destroyed (its waiters are resumed from the destructor).
  bool isGoing() const { return going_; }
  const FeedbackRequest& request() const { return request_; }

  // What the user typed, cut to the limit; answers the text the field keeps.
  Q_INVOKABLE QString setContent(const QString& text);
  Q_INVOKABLE QString setContact(const QString& text);
  // Opens the image panel (only while fewer than four images are chosen and not submitting).
  Q_INVOKABLE void pickImages();
  QCoro::Task<void> pickImagesTask();
  // Adds picked paths in order: empty ones and repeats skipped, up to four in all.
  void addImages(const QStringList& paths);
  Q_INVOKABLE void removeImage(const QString& path);
  Q_INVOKABLE void setUploadLogs(bool on);
  Q_INVOKABLE void toggleUploadLogs() { setUploadLogs(!uploadLogs_); }
  // Starts the submission unless one runs.
  Q_INVOKABLE void submit();
  QCoro::Task<void> submitTask();
  // The close glyph or a click outside: closes at any time; a running submission goes on without a message (the
  // owner keeps the dialog until `submitting` turns false).
  Q_INVOKABLE void close();
  // A new "我的反馈" list for the header's button (none while submitting); owned by this dialog.
  Q_INVOKABLE dorvane::MyFeedbackController* openMyFeedback();

  // The address a thumbnail loads a chosen image from.
  Q_INVOKABLE static QUrl imageUrl(const QString& path) { return QUrl::fromLocalFile(path); }
  // The prefill as the editor starts with it: trimmed and cut to the first 500 characters.
  static QString prefillText(const QString& prefill);

 signals:
  void contentChanged();
  void contactChanged();
  void imagesChanged();
  void stateChanged();
  // The dialog closed (the view goes).
  void closed();

 private:
  struct LogKeys {
    QString sdk;
    QString client;
  };
  QCoro::Task<LogKeys> uploadLogsIfNeeded();
  QCoro::Task<QString> uploadTranscript(QString workspaceDir, QString sessionId);
  void showMessage(const QString& text);

  Services services_;
  FeedbackRequest request_;
  QString content_;
  QString contact_;
  QStringList images_;
  bool uploadLogs_ = true;
  bool submitting_ = false;
  bool picking_ = false;
  bool open_ = true;
  bool going_ = false;
};

}  // namespace dorvane
