#pragma once

// The application's one message bar (the root window shows it): short notices such as "登录已过期，请重新登录".
// A message shows for its duration (4 s unless said otherwise); one shown while another is up waits its turn,
// unless the caller hides the current one first. Durations run on the application's Clock.
#include <chrono>
#include <deque>
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "common/clock.h"

namespace dorvane {

class MessageBarService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application root makes the message bar service")
  Q_PROPERTY(QString text READ text NOTIFY currentChanged)
  Q_PROPERTY(bool showing READ isShowing NOTIFY currentChanged)

 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  explicit MessageBarService(Clock& clock, QObject* parent = nullptr);
  ~MessageBarService() override;

  // Shows `text` now, or after the messages before it.
  void show(const QString& text, std::chrono::milliseconds duration = kDefaultDuration);
  Q_INVOKABLE void show(const QString& text, int durationMs) { show(text, std::chrono::milliseconds(durationMs)); }
  // Hides the message shown now; the next waiting one (if any) follows.
  Q_INVOKABLE void hideCurrent();
  // Hides the message shown now and drops every waiting one.
  Q_INVOKABLE void clear();

  QString text() const { return current_ ? current_->text : QString(); }
  bool isShowing() const { return current_ != nullptr; }
  int waitingCount() const { return static_cast<int>(waiting_.size()); }

 signals:
  void currentChanged();
  // Each message as it appears.
  void messageShown(const QString& text);

 private:
  struct Message {
    QString text;
    std::chrono::milliseconds duration;
  };
  void showNext();

  Clock& clock_;
  std::unique_ptr<AppTimer> timer_;
  std::unique_ptr<Message> current_;
  std::deque<Message> waiting_;
};

}  // namespace dorvane
