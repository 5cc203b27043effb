/*
 * Creates a purchase page controller for each open, ties its lifetime to its closed signal and
 * announces it to the window.
 */
#include "account/membership/member_page_host.h"

#include "account/membership/view_lifetime.h"

namespace dorvane {

MemberPageHost::MemberPageHost(MemberPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MemberPurchaseController* MemberPageHost::open(std::function<QCoro::Task<void>()> onMemberActivated) {
  auto* page = new MemberPurchaseController(services_, std::move(onMemberActivated), this);
  // Set up before pageRequested goes out, so a receiver that closes the page at once is covered
  // too.
  deleteAfterViewIsGone(page, &MemberPurchaseController::closed);
  emit pageRequested(page);
  return page;
}

}  // namespace dorvane
