#include "account/experts/expert_detail_controller.h"

namespace dorvane {

ExpertDetailController::ExpertDetailController(Expert expert, Ports ports, QObject* parent)
    : QObject(parent), expert_(std::move(expert)), ports_(std::move(ports)) {}
QVariantMap ExpertDetailController::avatar() const { return {}; }
QString ExpertDetailController::versionText() const { return {}; }
QString ExpertDetailController::usedCountText() const { return {}; }
QString ExpertDetailController::description() const { return {}; }
QStringList ExpertDetailController::expertise() const { return {}; }
QStringList ExpertDetailController::questions() const { return {}; }
bool ExpertDetailController::hasUpdate() const { return false; }
QCoro::Task<void> ExpertDetailController::handleUpdate() { co_return; }
void ExpertDetailController::update() {}
void ExpertDetailController::consult() {}
void ExpertDetailController::ask(int) {}
void ExpertDetailController::close() {}
void ExpertDetailController::finish(std::function<void()>) {}

}  // namespace dorvane
