/*
 * Drives the popover of one chip with two single-shot timers and a request counter. Entering the
 * chip starts the open timer, which opens the popover and starts a request; leaving the chip or
 * the popover starts the close timer. Each opening, each closing and the chip's departure raise
 * token_, and a reply is used only if its token is still the current one. The text getters derive
 * from info_ and failed_, so stateChanged covers them all.
 */
#include "cards/panels/fact_code_hover.h"

#include <QCoroTask>

#include "cards/card_services.h"
#include "cards/panels/fact_code_popover.h"
#include "cards/panels/fact_hover_request.h"
#include "common/clock.h"
#include "markdown/markdown_card_tags.h"

namespace dorvane {

FactCodeHover::FactCodeHover(QObject* parent) : QObject(parent) {}

FactCodeHover::~FactCodeHover() = default;

void FactCodeHover::setServices(CardServices* services) {
  if (services_ == services) return;
  // Timers come from the services' clock: those of another clock go.
  openTimer_.reset();
  closeTimer_.reset();
  services_ = services;
  emit servicesChanged();
}

void FactCodeHover::setLink(const QString& link) {
  if (link_ == link) return;
  link_ = link;
  reference_ = extractFactCodeReference(markdownCodeElementAttributes(link));
  emit linkChanged();
}

// Creates the timer on first use from the services' clock. Callers must have checked services_
// before, as it is dereferenced here.
AppTimer& FactCodeHover::timer(std::unique_ptr<AppTimer>& slot, void (FactCodeHover::*fired)()) {
  if (!slot) {
    slot = services_->clock().createTimer();
    slot->setSingleShot(true);
    connect(slot.get(), &AppTimer::timeout, this, fired);
  }
  return *slot;
}

void FactCodeHover::chipEntered() {
  if (services_ == nullptr || gone_) return;
  // Coming back to the chip within the close delay keeps an open popover.
  if (closeTimer_) closeTimer_->stop();
  if (!reference_.isValid()) return;
  timer(openTimer_, &FactCodeHover::openPopover).start(kOpenDelay);
}

void FactCodeHover::chipExited() {
  if (openTimer_) openTimer_->stop();
  if (!open_ || services_ == nullptr) return;
  timer(closeTimer_, &FactCodeHover::closeFired).start(kCloseDelay);
}

void FactCodeHover::popoverEntered() {
  hoveringPopover_ = true;
  if (closeTimer_) closeTimer_->stop();
}

void FactCodeHover::popoverExited() {
  hoveringPopover_ = false;
  if (!open_ || services_ == nullptr) return;
  timer(closeTimer_, &FactCodeHover::closeFired).start(kCloseDelay);
}

void FactCodeHover::closeFired() {
  // Checked when the timer fires, so a pointer that has moved from the chip onto the popover keeps
  // it open.
  if (!hoveringPopover_) removeOverlay();
}

void FactCodeHover::chipGone() {
  // Never reset: after this neither entering the chip nor a late timer opens the popover again.
  gone_ = true;
  if (openTimer_) openTimer_->stop();
  if (closeTimer_) closeTimer_->stop();
  ++token_;
  if (open_) {
    open_ = false;
    hoveringPopover_ = false;
    emit stateChanged();
  }
}

void FactCodeHover::openPopover() {
  if (gone_ || !reference_.isValid()) return;
  open_ = true;
  const int token = ++token_;
  loading_ = true;
  failed_ = false;
  info_.reset();
  emit stateChanged();
  QCoro::connect(request(token), this, [] {});
}

QCoro::Task<void> FactCodeHover::request(int token) {
  QPointer<FactCodeHover> self(this);
  // A copy held by the coroutine, so the function outlives the wait even if the hover is destroyed
  // or given another fetch.
  const Fetch fetch = fetch_ ? fetch_ : factHoverRequest(services_);
  std::optional<QVariantMap> info;
  bool failed = false;
  try {
    info = co_await fetch(reference_.factName, reference_.factCnOrder);
  } catch (...) {
    failed = true;  // shown as such; nothing is logged
  }
  // The hover may have been destroyed during the wait, so self comes first, before any member is
  // read. If request 1 is pending, closing makes the token 2 and reopening makes it 3, so reply 1
  // no longer matches.
  if (!self || self->gone_ || self->token_ != token) co_return;
  loading_ = false;
  failed_ = failed;
  // An empty info_ has two meanings, a failed request or no summary; failed_ tells them apart for
  // missingText().
  info_ = failed ? std::nullopt : std::move(info);
  emit stateChanged();
}

void FactCodeHover::removeOverlay() {
  ++token_;
  open_ = false;
  hoveringPopover_ = false;
  loading_ = false;
  failed_ = false;
  info_.reset();
  emit stateChanged();
}

QVariantMap FactCodeHover::placement(const QRectF& chip, const QSizeF& window, double popoverHeight) const {
  const FactPopoverPlacement p = placeFactPopover(chip, window, popoverHeight);
  return {{QStringLiteral("x"), p.x}, {QStringLiteral("y"), p.y}, {QStringLiteral("opensUp"), p.opensUp}};
}

QString FactCodeHover::missingText() const { return factPopoverMissingText(failed_); }
QString FactCodeHover::title() const { return info_ ? factPopoverTitle(*info_) : QString(); }
QString FactCodeHover::state() const {
  return info_ ? info_->value(QStringLiteral("state")).toString().trimmed() : QString();
}
QColor FactCodeHover::stateColor() const { return factStateBadgeColors(state()).text; }
QColor FactCodeHover::stateBackground() const { return factStateBadgeColors(state()).background; }
QStringList FactCodeHover::metaItems() const { return info_ ? factPopoverMetaItems(*info_) : QStringList(); }
QString FactCodeHover::implementLine() const { return info_ ? factPopoverImplementLine(*info_) : QString(); }
QString FactCodeHover::articleText() const { return info_ ? factPopoverArticleText(*info_) : QString(); }

}  // namespace dorvane
