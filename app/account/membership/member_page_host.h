#pragma once

// Opens the member centre as a page over the main window: the user menu opens it with the menu's reload as the
// after-payment callback, the chat's points notice without one. Each open() makes a new page controller, owned by
// the host until the page closes; the window's QML shows a MemberPurchaseScreen for each pageRequested.
#include <functional>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/membership/member_purchase_controller.h"

namespace dorvane {

class MemberPageHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

 public:
  explicit MemberPageHost(MemberPageServices services, QObject* parent = nullptr);

  // `onMemberActivated` may be empty.
  MemberPurchaseController* open(std::function<QCoro::Task<void>()> onMemberActivated = nullptr);
  Q_INVOKABLE void openWithoutCallback() { open(); }

 signals:
  void pageRequested(dorvane::MemberPurchaseController* page);

 private:
  MemberPageServices services_;
};

}  // namespace dorvane
