#pragma once

// An AutoScrollController over a QML Flickable or ListView (the thinking view's text box, the chat timeline):
// follows the end of the content while the reader stays near it. Offsets count from the flickable's origin (a
// ListView's starts above zero with a header); the steps of its own scroll animation are not the reader's.
#include <memory>

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>

#include "timeline/scroll_port.h"

namespace dorvane {

class AutoScrollController;
class WindowFrameScheduler;

class FlickableAutoScroll : public QObject, public ScrollPort {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)

 public:
  explicit FlickableAutoScroll(QObject* parent = nullptr);
  ~FlickableAutoScroll() override;

  QQuickItem* flickable() const { return flickable_; }
  void setFlickable(QQuickItem* flickable);

  Q_INVOKABLE void scrollToBottom();

  bool hasPosition() const override;
  double offset() const override;
  double maxExtent() const override;
  double viewportHeight() const override;
  void animateTo(double offset, std::chrono::milliseconds duration) override;

 signals:
  void flickableChanged();

 private slots:
  void onScrolled();

 private:
  void ensureController();
  double origin() const;

  QPointer<QQuickItem> flickable_;
  std::unique_ptr<WindowFrameScheduler> frames_;
  std::unique_ptr<AutoScrollController> controller_;
  QMetaObject::Connection scrolled_;
  QPointer<QPropertyAnimation> animation_;
};

}  // namespace dorvane
