/*
 * Runs a dialog that loads a law's text, brings the cited article into view and searches the text.
 * Loading starts once the component is complete and services are set; runLoad then fills the model
 * and hands over to maybeLocate. Queries go through the model's text index, and the hits are
 * stored back in the model, which also holds the current hit and the located article. Locating and
 * searching both end in scrollToArticle, which asks the view for layout and then for the scroll.
 * The coroutines hold a QPointer to the controller, since it may be destroyed while they are
 * suspended.
 */
#include "cards/provisions/law_content_dialog_controller.h"

#include "backend/app_logger.h"
#include "backend/request.h"
#include "cards/detail/result_card_detail_api.h"
#include "cards/provisions/law_article_order.h"
#include "common/clock_delay.h"
#include "common/frame_scheduler.h"

namespace dorvane {

namespace {

// Only blank values are replaced; others keep their surrounding spaces.
QString lawMetaValue(const QString& value) { return value.trimmed().isEmpty() ? QStringLiteral("-") : value; }

}  // namespace

LawContentDialogController::LawContentDialogController(QObject* parent) : QObject(parent) {}

LawContentDialogController::~LawContentDialogController() = default;

void LawContentDialogController::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
  // Services set before completion must not start the load, as factId may still be unset;
  // componentComplete starts it then.
  if (complete_) start();
}

void LawContentDialogController::setFactId(const QString& value) {
  if (factId_ == value) return;
  factId_ = value;
  emit inputChanged();
}

void LawContentDialogController::setFactName(const QString& value) {
  if (factName_ == value) return;
  factName_ = value;
  emit inputChanged();
  emit stateChanged();  // the title falls back to it
}

void LawContentDialogController::setFactOrder(const QString& value) {
  if (factOrder_ == value) return;
  factOrder_ = value;
  emit inputChanged();
}

void LawContentDialogController::componentComplete() {
  complete_ = true;
  start();
}

void LawContentDialogController::start() {
  // Runs once, so replacing the services does not reload the law. load() has no such guard, which
  // is what lets a retry work.
  if (started_ || !services_) return;
  started_ = true;
  load();
}

Clock& LawContentDialogController::clock() const { return services_ ? services_->clock() : systemClock(); }

void LawContentDialogController::load() {
  const QString id = factId_.trimmed();
  if (id.isEmpty()) {
    loading_ = false;
    error_ = true;
    emit stateChanged();
    return;
  }
  loading_ = true;
  error_ = false;
  emit stateChanged();
  runLoad(id);
}

// The id is taken by value so that the coroutine frame owns it; a reference to the local in load()
// would dangle after the first suspension.
QCoro::Task<void> LawContentDialogController::runLoad(QString factId) {
  QPointer<LawContentDialogController> self(this);
  // A newer load raises the counter, so the reply to an older one no longer matches and is
  // dropped.
  const int generation = ++loadGeneration_;
  // The copy lives in the coroutine frame, keeping the callable and its captures alive during the
  // wait even if setFetch replaces the member.
  Fetch fetch = fetch_;
  if (!fetch && services_ && services_->request()) {
    QPointer<Request> request(services_->request());
    fetch = [request](QString id) -> QCoro::Task<LegalProvisionContent> {
      if (!request) throw std::runtime_error("the backend client is gone");
      return ResultCardDetailApi::fetchLegalContent(*request, std::move(id));
    };
  }
  LegalProvisionContent content;
  try {
    // Thrown inside the try, so a missing client is logged and shown like a failed request.
    if (!fetch) throw std::runtime_error("no backend client");
    content = co_await fetch(factId);
  } catch (...) {
    // Logged before the check, so a failure is recorded even when the dialog has closed or a newer
    // load has begun.
    AppLogger::error(QStringLiteral("法条全文加载失败"), std::current_exception());
    if (!self || generation != self->loadGeneration_) co_return;
    self->loading_ = false;
    self->error_ = true;
    emit self->stateChanged();
    co_return;
  }
  if (!self || generation != loadGeneration_) co_return;
  // The model must get its articles before content is moved from on the next step.
  model_.setArticles(content.articles);
  content_ = std::move(content);
  loading_ = false;
  error_ = false;
  // The model has dropped its search and located article, so the mark's timer and the query are
  // cleared to agree with it.
  if (markTimer_) markTimer_->stop();
  query_.clear();
  emit stateChanged();
  emit searchChanged();
  emit locatedChanged();
  maybeLocate();
}

void LawContentDialogController::maybeLocate() {
  const QString order = factOrder_.trimmed();
  if (order.isEmpty() || !content_) return;
  const int index = findArticleIndex(model_.factOrders(), order);
  // An order that names no article leaves the view where it is.
  if (index >= 0) locateThenHighlight(index);
}

// Counted from the loaded text, the layout request comes at 200 ms, the scroll at 300 ms, the mark
// at 600 ms and its removal at 3600 ms.
QCoro::Task<void> LawContentDialogController::locateThenHighlight(int index) {
  QPointer<LawContentDialogController> self(this);
  co_await delayFor(clock(), kLocateDelay, this);
  if (!self) co_return;
  const bool scrolled = co_await scrollToArticle(index, kLocateAlignment);
  if (!self || !scrolled) co_return;
  model_.setLocated(index);
  emit locatedChanged();
  markTimer_ = clock().createTimer();
  markTimer_->setSingleShot(true);
  connect(markTimer_.get(), &AppTimer::timeout, this, [this, index] {
    // Leaves the mark alone if another article, or none, is located by now.
    if (model_.located() != index) return;
    model_.setLocated(-1);
    emit locatedChanged();
  });
  markTimer_->start(kLocatedMarking);
}

// True means that the waits ran out with the controller alive, not that the view really scrolled;
// false means no content, a bad index or a closed dialog.
QCoro::Task<bool> LawContentDialogController::scrollToArticle(int index, double alignment) {
  if (!content_ || index < 0 || index >= model_.rowCount()) co_return false;
  QPointer<LawContentDialogController> self(this);
  emit layoutArticleRequested(index);
  co_await delayFor(clock(), kLayoutDelay, this);
  if (!self) co_return false;
  emit scrollToArticleRequested(index, alignment, static_cast<int>(kScrollDuration.count()));
  co_await delayFor(clock(), kScrollDuration, this);
  co_return static_cast<bool>(self);
}

void LawContentDialogController::setQuery(const QString& text) {
  query_ = text;
  QList<LawMatch> matches;
  if (content_) matches = model_.textIndex().find(text);
  // Read before the move below, which may leave the list empty.
  const bool any = !matches.isEmpty();
  model_.setSearch(text, std::move(matches), 0);
  emit searchChanged();
  if (any) scrollToCurrentAfterFrame();
}

void LawContentDialogController::goNext() {
  const int count = matchCount();
  if (count == 0) return;
  // The early return above keeps the modulo from dividing by zero. With 3 hits, index 2 goes to 3
  // % 3 = 0.
  model_.setCurrentMatch((model_.currentMatch() + 1) % count);
  emit searchChanged();
  scrollToCurrentAfterFrame();
}

void LawContentDialogController::goPrev() {
  const int count = matchCount();
  if (count == 0) return;
  // Adding count keeps the left side from going negative, since % keeps the sign: with 3 hits,
  // index 0 gives (0 - 1 + 3) % 3 = 2.
  model_.setCurrentMatch((model_.currentMatch() - 1 + count) % count);
  emit searchChanged();
  scrollToCurrentAfterFrame();
}

void LawContentDialogController::scrollToCurrentAfterFrame() {
  if (!services_) return;
  services_->frames().afterFrame(this, [this] {
    // The current hit is read when the frame is done, not when the move was made, so later moves
    // count and a list emptied meanwhile is caught by the range check.
    const int current = model_.currentMatch();
    if (current < 0 || current >= matchCount()) return;
    scrollToArticle(model_.matches()[current].article, kMatchAlignment);
  });
}

QString LawContentDialogController::counterText() const {
  const int count = matchCount();
  if (count == 0) return QStringLiteral("0/0");
  return QStringLiteral("%1/%2").arg(currentMatch() + 1).arg(count);
}

QString LawContentDialogController::title() const {
  if (content_ && !content_->factName.isEmpty()) return content_->factName;
  const QString given = factName_.trimmed();
  if (!given.isEmpty()) return given;
  return QStringLiteral("法规全文");
}

// Unlike title(), this ignores the given factName and goes straight to the fixed text.
QString LawContentDialogController::lawName() const {
  if (!content_ || content_->factName.isEmpty()) return QStringLiteral("法规全文");
  return content_->factName;
}

QVariantList LawContentDialogController::metadata() const {
  if (!content_) return {};
  auto item = [](const char* label, const QString& value) {
    return QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)},
                       {QStringLiteral("value"), lawMetaValue(value)}};
  };
  return {item("效力级别", content_->factLevel), item("时效性", content_->state),
          item("发文机关", content_->publishDepartment), item("实施日期", content_->implementDate),
          item("发布日期", content_->publishDate)};
}

}  // namespace dorvane
