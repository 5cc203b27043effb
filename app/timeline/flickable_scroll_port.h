#pragma once

// The timeline's ListView (any Flickable) as a ScrollPort: offsets from 0 at the top of its content (header
// included) to the end of its footer, whatever origin the list gives its content while it estimates the heights
// of rows not built yet. Movements are contentY animations with an ease-out cubic curve; a reader who starts to
// drag or flick ends a movement.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "timeline/scroll_port.h"

class QQuickItem;
class QVariantAnimation;

namespace dorvane {

class FlickableScrollPort final : public QObject, public ScrollPort {
  Q_OBJECT

 public:
  explicit FlickableScrollPort(QObject* parent = nullptr);
  ~FlickableScrollPort() override;

  // The Flickable; none detaches.
  Q_INVOKABLE void attach(QQuickItem* flickable);
  // Off: every movement jumps (tests, and readers who asked for no motion).
  void setAnimated(bool animated) { animated_ = animated; }
  bool isMoving() const override;

  bool hasPosition() const override;
  double offset() const override;
  double maxExtent() const override;
  double viewportHeight() const override;
  void animateTo(double offset, std::chrono::milliseconds duration, std::function<void()> finished) override;
  using ScrollPort::animateTo;

 signals:
  // The position moved (the auto-scroll controller's listener); growing content alone does not notify.
  void scrolled();
  // The range the position moves in changed: the content's height or origin, or the view's height.
  void extentChanged();

 private slots:
  void stopMovement();

 private:
  double number(const char* property) const;
  double contentStart() const;
  void setOffset(double offset);
  void finishMovement();

  QPointer<QQuickItem> flickable_;
  bool animated_ = true;
  std::unique_ptr<QVariantAnimation> animation_;
  std::function<void()> finished_;
};

}  // namespace dorvane
