#include "timeline/flickable_scroll_port.h"

#include <algorithm>

#include <QEasingCurve>
#include <QQuickItem>
#include <QVariantAnimation>

namespace dorvane {
namespace {

// How far below the view a list keeps its rows while they are kept: further than any reply can push them.
constexpr double kRowsBelowReach = 1e9;

}  // namespace

FlickableScrollPort::FlickableScrollPort(QObject* parent)
    : QObject(parent), animation_(std::make_unique<QVariantAnimation>()) {
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  // A stopped animation tells a value too when its ends are set for the next movement (the one its old time gives
  // between the new ends): only a running one moves the list.
  connect(animation_.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (animation_->state() == QAbstractAnimation::Running) setOffset(value.toDouble());
  });
  connect(animation_.get(), &QVariantAnimation::finished, this, [this] { finishMovement(); });
}

FlickableScrollPort::~FlickableScrollPort() {
  animation_->disconnect(this);
  animation_->stop();
}

void FlickableScrollPort::attach(QQuickItem* flickable) {
  if (flickable_) flickable_->disconnect(this);
  keepRowsBelow(false);
  flickable_ = flickable;
  if (!flickable) return;
  // Only the position: content that grows under a reader at the end must not count as the reader leaving it.
  connect(flickable, SIGNAL(contentYChanged()), this, SIGNAL(scrolled()));
  connect(flickable, SIGNAL(contentHeightChanged()), this, SIGNAL(extentChanged()));
  connect(flickable, SIGNAL(originYChanged()), this, SIGNAL(extentChanged()));
  connect(flickable, &QQuickItem::heightChanged, this, &FlickableScrollPort::extentChanged);
  // The reader takes over.
  connect(flickable, SIGNAL(movementStarted()), this, SLOT(readerTakesOver()));
}

void FlickableScrollPort::readerTakesOver() {
  keepRowsBelow(false);
  stopMovement();
}

void FlickableScrollPort::holdScrollBar(bool held) {
  scrollBarHeld_ = held;
  if (held) readerTakesOver();
}

bool FlickableScrollPort::readerScrolls() const {
  return scrollBarHeld_ || (flickable_ && flickable_->property("moving").toBool());
}

void FlickableScrollPort::layOut() {
  if (flickable_) flickable_->ensurePolished();
}

void FlickableScrollPort::keepRowsBelow(bool keep) {
  if (keep == keepRowsBelow_) return;
  keepRowsBelow_ = keep;
  // A ListView builds its rows as far as its display margins reach past its view.
  if (flickable_ && flickable_->metaObject()->indexOfProperty("displayMarginEnd") >= 0) {
    flickable_->setProperty("displayMarginEnd", keep ? kRowsBelowReach : 0.0);
  }
}

void FlickableScrollPort::stopMovement() {
  animation_->stop();
  finishMovement();
}

bool FlickableScrollPort::isMoving() const { return animation_->state() == QAbstractAnimation::Running; }

bool FlickableScrollPort::hasPosition() const { return flickable_ && flickable_->window() && flickable_->height() > 0; }

double FlickableScrollPort::number(const char* property) const {
  return flickable_ ? flickable_->property(property).toDouble() : 0;
}

double FlickableScrollPort::contentStart() const { return number("originY") - number("topMargin"); }

double FlickableScrollPort::offset() const { return number("contentY") - contentStart(); }

double FlickableScrollPort::maxExtent() const {
  return std::max(0.0, number("contentHeight") + number("topMargin") + number("bottomMargin") - number("height"));
}

bool FlickableScrollPort::atListEnd() const { return flickable_ && flickable_->property("atYEnd").toBool(); }

double FlickableScrollPort::viewportHeight() const { return number("height"); }

void FlickableScrollPort::setOffset(double offset) {
  // Within the list's range as it is now: a movement aimed at an end that has since come up (rows measured shorter
  // than estimated) would otherwise leave the list past its content, showing nothing.
  if (flickable_) flickable_->setProperty("contentY", std::clamp(offset, 0.0, maxExtent()) + contentStart());
}

void FlickableScrollPort::animateTo(double target, std::chrono::milliseconds duration,
                                    std::function<void()> finished) {
  // Kept rows below would be built all the way from where a movement away from the end lands.
  if (target < maxExtent() - 0.5) keepRowsBelow(false);
  // A movement cut short still reports its end.
  stopMovement();
  finished_ = std::move(finished);
  if (!animated_ || duration.count() <= 0 || !flickable_) {
    jumping_ = true;
    jumpToEnd_ = target >= maxExtent() - 0.5;
    setOffset(target);
    jumping_ = false;
    finishMovement();
    return;
  }
  animation_->setStartValue(offset());
  animation_->setEndValue(target);
  animation_->setDuration(static_cast<int>(duration.count()));
  animation_->start();
}

void FlickableScrollPort::finishMovement() {
  if (auto finished = std::exchange(finished_, {})) finished();
}

}  // namespace dorvane
