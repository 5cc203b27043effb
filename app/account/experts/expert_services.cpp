#include "account/experts/expert_services.h"

#include "account/experts/expert_api.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"

namespace dorvane {

ExpertServices::ExpertServices(Request& request, Preferences& preferences, Clock& clock, EventTracker* tracker,
                               QObject* parent)
    : QObject(parent),
      api_(std::make_unique<ExpertApi>(request, preferences, clock, lifetime_.token())),
      repository_(std::make_unique<ExpertRepository>(*api_, tracker)) {
  ExpertApi* api = api_.get();
  holders_ = std::make_unique<ExpertHolders>(
      ExpertHolders::Options{.fetchExperts = [api] { return api->fetchExpertList(); }, .preferences = &preferences});
  holders_->refresh();
}

ExpertServices::~ExpertServices() {
  // The network clients resume their waiters while they go, inside this destructor: those see the services going
  // before they could reach the holders or the repository, which go first.
  lifetime_.end();
}

}  // namespace dorvane
