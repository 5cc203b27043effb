/*
 * Shows a copy confirmation and schedules its own reset; the change signals fire only when a value
 * really differs.
 */
#include "timeline/copied_mark.h"

#include "common/clock.h"

namespace dorvane {

void CopiedMark::setActions(QObject* actions) {
  auto* typed = qobject_cast<TimelineActions*>(actions);
  if (typed == actions_) return;
  actions_ = typed;
  emit actionsChanged();
}

void CopiedMark::mark() {
  setCopied(true);
  // A clock given through setClock wins, then the actions' clock, then the system one.
  Clock& clock = clock_ ? *clock_ : actions_ ? actions_->clock() : systemClock();
  clock.singleShot(kDuration, this, [this] { setCopied(false); });
}

void CopiedMark::setCopied(bool copied) {
  if (copied == copied_) return;
  copied_ = copied;
  emit copiedChanged();
}

}  // namespace dorvane
