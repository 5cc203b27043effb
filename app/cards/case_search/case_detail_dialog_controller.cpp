/*
 * Loads a case's detail and then its similar cases, and shapes both for QML. Setting the services
 * and completing the component both lead to start, which takes effect once and calls load; a retry
 * or a move to another case calls load directly. load resets the state and launches runLoad, which
 * after each await checks that the controller still exists and that its request is still the
 * newest before it touches a member.
 */
#include "cards/case_search/case_detail_dialog_controller.h"

#include "backend/app_logger.h"
#include "backend/request.h"
#include "cards/detail/result_card_detail_api.h"

namespace dorvane {

namespace {

const QString kCaseDialogUnnamed = QStringLiteral("未命名案例");

QString caseDialogTextOrEmpty(const QString& text) { return text.trimmed().isEmpty() ? QString() : text; }

}  // namespace

CaseDetailDialogController::CaseDetailDialogController(QObject* parent) : QObject(parent) {}

CaseDetailDialogController::~CaseDetailDialogController() = default;

void CaseDetailDialogController::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
  // Covers services that arrive after completion. Before completion the case's identifier may not
  // be set yet, so nothing starts.
  if (complete_) start();
}

// After the start a new value changes only this property; the case on screen is currentCaseId_,
// which start copies once.
void CaseDetailDialogController::setCaseId(const QString& caseId) {
  if (caseId_ == caseId) return;
  caseId_ = caseId;
  emit inputChanged();
}

void CaseDetailDialogController::setCaseName(const QString& caseName) {
  if (caseName_ == caseName) return;
  caseName_ = caseName;
  emit inputChanged();
}

void CaseDetailDialogController::componentComplete() {
  complete_ = true;
  start();
}

void CaseDetailDialogController::start() {
  if (started_) return;
  // Returns before started_ is set, so that a later setServices can still start the dialog.
  if (!source_.fetchDetail && !services_) return;  // waits for its services
  started_ = true;
  currentCaseId_ = caseId_.trimmed();
  fallbackName_ = caseName_.trimmed();
  load();
}

// The request client may be destroyed before a fetch is called, hence the guarded pointer. The
// lambdas are plain functions that return a task, so their throw reaches runLoad's try block at
// the call. Without a client the result is an empty Source, which runLoad also turns into a
// failure.
CaseDetailDialogController::Source CaseDetailDialogController::defaultSource() const {
  Request* request = services_ ? services_->request() : nullptr;
  if (!request) return {};
  QPointer<Request> guard(request);
  return {
      [guard](QString caseId) -> QCoro::Task<CaseDetailInfo> {
        if (!guard) throw std::runtime_error("the backend client is gone");
        return ResultCardDetailApi::fetchCaseDetail(*guard, std::move(caseId));
      },
      [guard](QString caseId) -> QCoro::Task<QList<SimilarCaseItem>> {
        if (!guard) throw std::runtime_error("the backend client is gone");
        return ResultCardDetailApi::fetchSimilarCases(*guard, std::move(caseId));
      },
  };
}

void CaseDetailDialogController::load() {
  // No request is made and the counter stays as it is, so a retry with an empty identifier fails
  // again at once.
  if (currentCaseId_.isEmpty()) {
    loading_ = false;
    failed_ = true;
    emit stateChanged();
    return;
  }
  // Raising the counter retires a fetch still under way: once it is 2, a reply to request 1 no
  // longer passes isCurrent.
  const int request = ++requestCounter_;
  loading_ = true;
  failed_ = false;
  detail_.reset();
  similar_.clear();
  similarLoading_ = true;
  emit stateChanged();
  // The task is not awaited; the coroutine runs on by itself and reports through the state and
  // stateChanged.
  runLoad(request, currentCaseId_);
}

QCoro::Task<void> CaseDetailDialogController::runLoad(int request, QString caseId) {
  QPointer<CaseDetailDialogController> self(this);
  // Copied into the coroutine's frame, because the functions are called after an await, when the
  // controller may be gone.
  Source source = source_.fetchDetail ? source_ : defaultSource();
  CaseDetailInfo detail;
  try {
    if (!source.fetchDetail) throw std::runtime_error("no backend client");
    detail = co_await source.fetchDetail(caseId);
  } catch (...) {
    AppLogger::error(QStringLiteral("类案明细加载失败"), std::current_exception());
    // The pointer is tested first, since isCurrent reads a member. The error is logged above even
    // when the reply is out of date.
    if (!self || !self->isCurrent(request)) co_return;
    self->loading_ = false;
    self->failed_ = true;
    self->similarLoading_ = false;
    emit self->stateChanged();
    co_return;
  }
  if (!self || !self->isCurrent(request)) co_return;
  // Keeps the loaded name for the title while a retry has cleared detail_. It must be read before
  // the move on the next line.
  if (!detail.caseName.isEmpty()) fallbackName_ = detail.caseName;
  detail_ = std::move(detail);
  loading_ = false;
  emit stateChanged();

  QList<SimilarCaseItem> similar;
  try {
    similar = co_await source.fetchSimilar(caseId);
  } catch (...) {
    AppLogger::error(QStringLiteral("相似类案加载失败"), std::current_exception());
    if (!self || !self->isCurrent(request)) co_return;
    // Only the similar cases end here; the detail stays on screen and failed_ stays false.
    self->similarLoading_ = false;
    emit self->stateChanged();
    co_return;
  }
  if (!self || !self->isCurrent(request)) co_return;
  similar_ = std::move(similar);
  similarLoading_ = false;
  emit stateChanged();
}

void CaseDetailDialogController::openSimilar(const QString& caseId, const QString& caseName) {
  if (caseId.isEmpty() || caseId == currentCaseId_) return;
  // Both are set before load, which fetches currentCaseId_ and lets the title show the new name
  // while loading.
  currentCaseId_ = caseId;
  fallbackName_ = caseName;
  emit scrollToTopRequested();
  load();
}

QString CaseDetailDialogController::title() const {
  if (detail_ && !detail_->caseName.isEmpty()) return detail_->caseName;
  if (!fallbackName_.isEmpty()) return fallbackName_;
  return QStringLiteral("类案明细");
}

QString CaseDetailDialogController::headerName() const {
  if (!detail_ || detail_->caseName.isEmpty()) return kCaseDialogUnnamed;
  return detail_->caseName;
}

QString CaseDetailDialogController::joinCaseInfo(const QStringList& parts, const QString& separator) {
  QStringList kept;
  for (const QString& part : parts) {
    if (!part.trimmed().isEmpty()) kept.append(part);
  }
  return kept.join(separator);
}

QString CaseDetailDialogController::headerInfo() const {
  if (!detail_) return {};
  return joinCaseInfo({detail_->courtName, detail_->caseId, detail_->judgeDate}, QStringLiteral("   |   "));
}

QStringList CaseDetailDialogController::keyWords() const { return detail_ ? detail_->keyWords : QStringList(); }

QVariantList CaseDetailDialogController::sections() const {
  QVariantList out;
  if (!detail_) return out;
  for (const CaseDetailSection& section : detail_->sections) {
    out.append(QVariantMap{{QStringLiteral("title"), caseDialogTextOrEmpty(section.title)},
                           {QStringLiteral("summary"), caseDialogTextOrEmpty(section.summary)},
                           {QStringLiteral("content"), caseDialogTextOrEmpty(section.content)}});
  }
  return out;
}

QVariantList CaseDetailDialogController::similarCases() const {
  QVariantList out;
  for (const SimilarCaseItem& item : similar_) {
    // caseName stays as received, even empty; only displayName gets the placeholder.
    out.append(QVariantMap{
        {QStringLiteral("caseId"), item.caseId},
        {QStringLiteral("caseName"), item.caseName},
        {QStringLiteral("displayName"), item.caseName.isEmpty() ? kCaseDialogUnnamed : item.caseName},
        {QStringLiteral("meta"), joinCaseInfo({item.courtName, item.judgeDate}, QStringLiteral("   ·   "))},
        {QStringLiteral("keyWords"), item.keyWords}});
  }
  return out;
}

}  // namespace dorvane
