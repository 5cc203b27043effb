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
  // The list stands at its end as it sees its range now (also while it lays out rows it measured anew, before it
  // tells of its new range).
  bool atListEnd() const;
  // A jump of its own (a movement without a duration) is setting the position; one aimed at the end (the rows it
  // lands on may move the end on before it is told).
  bool isJumping() const { return jumping_; }
  bool isJumpingToEnd() const { return jumping_ && jumpToEnd_; }
  // The reader moves the view: a drag or flick of the list's, the wheel, the scroll bar held.
  bool readerScrolls() const;

  bool hasPosition() const override;
  double offset() const override;
  double maxExtent() const override;
  double viewportHeight() const override;
  void animateTo(double offset, std::chrono::milliseconds duration, std::function<void()> finished) override;
  using ScrollPort::animateTo;
  void keepRowsBelow(bool keep) override;
  bool keepsRowsBelow() const { return keepRowsBelow_; }
  void layOut() override;

 public slots:
  // The reader took the view (a drag, a flick, the wheel, the scroll bar): a movement of ours ends, and so does
  // keeping the rows below.
  void readerTakesOver();
  // The reader holds the scroll bar, or let it go.
  void holdScrollBar(bool held);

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
  bool keepRowsBelow_ = false;
  bool jumping_ = false;
  bool jumpToEnd_ = false;
  bool scrollBarHeld_ = false;
};

}  // namespace dorvane
