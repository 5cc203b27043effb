#include "account/membership/member_page_host.h"

namespace dorvane {

MemberPageHost::MemberPageHost(MemberPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MemberPurchaseController* MemberPageHost::open(std::function<QCoro::Task<void>()> onMemberActivated) {
  auto* page = new MemberPurchaseController(services_, std::move(onMemberActivated), this);
  connect(page, &MemberPurchaseController::closed, page, &QObject::deleteLater);
  emit pageRequested(page);
  return page;
}

}  // namespace dorvane
