#include "timeline/timeline_pointer_selection.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include "timeline/timeline_selection.h"

namespace dorvane {

namespace {

bool holds(const QQuickItem* ancestor, const QQuickItem* item) {
  for (; item; item = item->parentItem()) {
    if (item == ancestor) return true;
  }
  return false;
}

// Whether a pointer handler (a button's TapHandler) took an interest in the press; a hover handler only shows
// a cursor.
bool handlerInterested(const QPointerEvent& event) {
  for (const auto& grabber : event.passiveGrabbers(event.points().first())) {
    if (grabber && !grabber->inherits("QQuickHoverHandler")) return true;
  }
  return false;
}

}  // namespace

TimelinePointerSelection::TimelinePointerSelection(QQuickItem* parent) : QQuickItem(parent) {
  setFiltersChildMouseEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

TimelinePointerSelection::~TimelinePointerSelection() = default;

QObject* TimelinePointerSelection::selectionObject() const { return selection_; }

void TimelinePointerSelection::setSelectionObject(QObject* selection) {
  auto* next = qobject_cast<TimelineSelection*>(selection);
  if (next == selection_) return;
  finishPress(false);
  selection_ = next;
  emit selectionChanged();
}

void TimelinePointerSelection::setFlickable(QQuickItem* flickable) {
  if (flickable == flickable_) return;
  flickable_ = flickable;
  emit flickableChanged();
}

bool TimelinePointerSelection::childMouseEventFilter(QQuickItem* receiver, QEvent* event) {
  if (!selection_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        // The timeline's rows have no right-click actions of their own: the menu takes the click.
        rightPressed_ = true;
        mouse->setExclusiveGrabber(mouse->point(0), this);
        return true;
      }
      if (mouse->button() == Qt::LeftButton) notePress(receiver, *mouse);
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      if (!trackMove(mouse->scenePosition())) return false;
      // The drag is a selection from now on: the pointer is this item's until the button goes up. The list,
      // which filters its rows' events before this item does, may have taken the pointer on this very move; it
      // gives it up here before it moved its content.
      mouse->setExclusiveGrabber(mouse->point(0), this);
      setKeepMouseGrab(true);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && pressed_) finishPress(true);
      return false;
    }
    default:
      return false;
  }
}

void TimelinePointerSelection::mousePressEvent(QMouseEvent* event) {
  if (!selection_) return event->ignore();
  if (event->button() == Qt::RightButton) {
    rightPressed_ = true;
  } else if (event->button() == Qt::LeftButton) {
    notePress(this, *event);
  } else {
    return event->ignore();
  }
  event->accept();
}

void TimelinePointerSelection::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ && (event->buttons() & Qt::LeftButton)) trackMove(event->scenePosition());
  event->accept();
}

void TimelinePointerSelection::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && rightPressed_) {
    rightPressed_ = false;
    emit contextMenuRequested(event->position().x(), event->position().y());
  } else if (event->button() == Qt::LeftButton && pressed_) {
    trackMove(event->scenePosition());
    finishPress(true);
  }
  event->accept();
}

void TimelinePointerSelection::mouseUngrabEvent() {
  rightPressed_ = false;
  finishPress(false);
}

void TimelinePointerSelection::notePress(QQuickItem* receiver, const QPointerEvent& event) {
  // The same press offered to the next item under it (one that did not take it).
  const bool samePress = pressed_ && event.timestamp() == pressTimestamp_;
  if (!samePress) {
    finishPress(false);
    pressed_ = true;
    pressTimestamp_ = event.timestamp();
    pressScenePosition_ = event.points().first().scenePosition();
    // The item first offered the press is the topmost: a button over text keeps its press.
    onText_ = landsOnText(receiver, pressScenePosition_);
  }
  const bool plainList = receiver == this || receiver == flickable_;
  clearsOnClick_ = onText_ || (clearsOnClick_ && samePress) || (plainList && !handlerInterested(event));
}

bool TimelinePointerSelection::trackMove(const QPointF& scenePosition) {
  if (!pressed_ || !selection_) return false;
  if (!selecting_) {
    const QPointF moved = scenePosition - pressScenePosition_;
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    if (qAbs(moved.x()) <= distance && qAbs(moved.y()) <= distance) return false;
    clearsOnClick_ = false;  // a drag, not a click
    if (!onText_) return false;
    selecting_ = true;
    // The keys go to the selection now (Ctrl+C copies it), not to a text field that had them.
    forceActiveFocus(Qt::MouseFocusReason);
    const QPointF start = mapFromScene(pressScenePosition_);
    selection_->press(this, start.x(), start.y());
  }
  const QPointF here = mapFromScene(scenePosition);
  selection_->drag(this, here.x(), here.y());
  return true;
}

void TimelinePointerSelection::finishPress(bool released) {
  if (released && pressed_ && clearsOnClick_ && !selecting_ && selection_) selection_->clear();
  pressed_ = false;
  onText_ = false;
  clearsOnClick_ = false;
  selecting_ = false;
  setKeepMouseGrab(false);
}

bool TimelinePointerSelection::landsOnText(QQuickItem* receiver, const QPointF& scenePosition) const {
  QQuickItem* text = selection_ ? selection_->textItemAt(scenePosition) : nullptr;
  return text && holds(receiver, text);
}

}  // namespace dorvane
