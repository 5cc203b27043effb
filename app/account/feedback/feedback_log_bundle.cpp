#include "account/feedback/feedback_log_bundle.h"

namespace dorvane {

FeedbackLogBundle::~FeedbackLogBundle() { remove(); }
void FeedbackLogBundle::remove() {}
bool isBundleableSessionId(const QString&) { return false; }
std::shared_ptr<FeedbackLogBundle> makeFeedbackLogBundle(const FeedbackLogBundleRequest&) { return nullptr; }

}  // namespace dorvane
