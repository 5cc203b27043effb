#pragma once

// An AutoScrollController over a QML Flickable (the thinking view's text box, the chat timeline's list): follows
// the end of the content while the reader stays near it.
#include <memory>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace dorvane {

class AutoScrollController;
class FlickableScrollPort;
class WindowFrameScheduler;

class FlickableAutoScroll : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)

 public:
  explicit FlickableAutoScroll(QObject* parent = nullptr);
  ~FlickableAutoScroll() override;

  QQuickItem* flickable() const { return flickable_; }
  void setFlickable(QQuickItem* flickable);

  Q_INVOKABLE void scrollToBottom();

 signals:
  void flickableChanged();

 private:
  void ensureController();

  QPointer<QQuickItem> flickable_;
  std::unique_ptr<FlickableScrollPort> port_;
  std::unique_ptr<WindowFrameScheduler> frames_;
  std::unique_ptr<AutoScrollController> controller_;
};

}  // namespace dorvane
