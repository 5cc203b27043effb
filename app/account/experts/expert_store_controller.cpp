#include "account/experts/expert_store_controller.h"

#include "account/experts/expert_detail_controller.h"
#include "account/experts/expert_store_grid_model.h"
#include "common/clock.h"

namespace dorvane {

ExpertStoreController::ExpertStoreController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), grid_(std::make_unique<ExpertStoreGridModel>()) {}

ExpertStoreController::~ExpertStoreController() = default;

void ExpertStoreController::setNavigationItem(NavigationItem item) { navigationItem_ = item; }
QCoro::Task<void> ExpertStoreController::summonExpert(Expert, std::optional<QString>) { co_return; }
QCoro::Task<void> ExpertStoreController::updateRole(Expert) { co_return; }
void ExpertStoreController::refresh() {}
void ExpertStoreController::setQuery(const QString&) {}
void ExpertStoreController::clearQuery() {}
void ExpertStoreController::tapTag(const QString&) {}
void ExpertStoreController::setSort(int) {}
void ExpertStoreController::consultAt(int) {}
void ExpertStoreController::openDetailAt(int) {}
void ExpertStoreController::updateRoleAt(int) {}
void ExpertStoreController::detailClosed() {}
int ExpertStoreController::pageState() const { return Spinner; }
QString ExpertStoreController::errorText() const { return {}; }
QStringList ExpertStoreController::tags() const { return {}; }
int ExpertStoreController::shownCount() const { return 0; }
QList<Expert> ExpertStoreController::shownExperts() const { return {}; }
QObject* ExpertStoreController::gridObject() const { return grid_.get(); }
QObject* ExpertStoreController::detailObject() const { return detail_.data(); }
void ExpertStoreController::openDetail(const Expert&) {}

}  // namespace dorvane
