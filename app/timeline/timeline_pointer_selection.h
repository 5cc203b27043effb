#pragma once

// The mouse side of the timeline's one selection (a TimelineSelection): an item that holds the list and watches
// the presses and moves on their way to the list and its rows, without taking them. Only a drag that starts on
// selectable text and goes past the platform's drag distance takes the pointer and selects; every other press
// (buttons, chips, links, the list's own dragging) goes where it went before. A click on text without a drag
// clears the selection; a right click asks for the context menu.
//
// Why it holds the list rather than lying over it with pointer handlers: a press that a pointer handler on an
// item over the rows has seen goes on only to the pointer handlers below, never to the items there, so mouse
// areas and buttons in the rows (an approval card's) got no press at all.
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

class QMouseEvent;
class QPointerEvent;

namespace dorvane {

class TimelineSelection;

class TimelinePointerSelection : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The TimelineSelection; none leaves every press alone.
  Q_PROPERTY(QObject* selection READ selectionObject WRITE setSelectionObject NOTIFY selectionChanged)
  // The list (a Flickable) inside: a click on it, not on a control in its rows, clears the selection.
  Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)

 public:
  explicit TimelinePointerSelection(QQuickItem* parent = nullptr);
  ~TimelinePointerSelection() override;

  QObject* selectionObject() const;
  void setSelectionObject(QObject* selection);
  QQuickItem* flickable() const { return flickable_; }
  void setFlickable(QQuickItem* flickable);

 signals:
  void selectionChanged();
  void flickableChanged();
  // A right click at (x, y) in this item's coordinates.
  void contextMenuRequested(qreal x, qreal y);

 protected:
  bool childMouseEventFilter(QQuickItem* receiver, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

 private:
  // A left press seen on its way to `receiver`: may it become a selection, may a click clear one.
  void notePress(QQuickItem* receiver, const QPointerEvent& event);
  // A move with the button held: true once it started (or goes on with) a selection.
  bool trackMove(const QPointF& scenePosition);
  // The press ended (released, or taken from this item): a click on text clears the selection.
  void finishPress(bool released);
  // Whether a press at the scene point, delivered to `receiver`, lands on selectable text: the text's own item or
  // one that holds it, not a control lying over it.
  bool landsOnText(QQuickItem* receiver, const QPointF& scenePosition) const;

  QPointer<TimelineSelection> selection_;
  QPointer<QQuickItem> flickable_;
  bool pressed_ = false;
  bool onText_ = false;
  bool clearsOnClick_ = false;
  bool selecting_ = false;
  bool rightPressed_ = false;
  quint64 pressTimestamp_ = 0;
  QPointF pressScenePosition_;
};

}  // namespace dorvane
