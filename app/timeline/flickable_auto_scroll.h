#pragma once

// An AutoScrollController over a QML Flickable (the thinking view's text box): follows the end of the text
// while the reader stays near it.
#include <memory>

#include <QObject>
#include <QPointer>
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

  QPointer<QQuickItem> flickable_;
  std::unique_ptr<WindowFrameScheduler> frames_;
  std::unique_ptr<AutoScrollController> controller_;
  QMetaObject::Connection scrolled_;
};

}  // namespace dorvane
