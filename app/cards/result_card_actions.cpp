#include "cards/result_card_actions.h"

#include <QPointer>

#include "cards/card_services.h"
#include "cards/result_card_type_meta.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "cards/workspace_path.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "common/url_opener.h"

namespace dorvane {
namespace {

QCoro::Task<void> openWrittenRecordsPath(QPointer<UrlOpener> opener, QPointer<MessageBarService> messages,
                                         QPointer<QObject> view, QString path) {
  if (!opener) co_return;
  const bool started = co_await opener->openPath(path);
  if (!started && view && messages) messages->show(QStringLiteral("无法打开文件"));
}

}  // namespace

void openWrittenRecordsFile(CardServices& services, const ResultCardDataPtr& card, QObject* view) {
  if (!card) return;
  const QString path = writtenRecordsPath(card->detail);
  if (path.isEmpty()) return;
  const QString resolved = resolveWorkspacePath(path, services.workspace().folder());
  startDetached(openWrittenRecordsPath(&services.opener(), &services.messages(), view, resolved));
}

void openResultCard(CardServices& services, const ResultCardDataPtr& card, QObject* view) {
  if (!card) return;
  if (isWrittenRecordsCardType(card->cardType)) {
    openWrittenRecordsFile(services, card, view);
    return;
  }
  if (!isSupportedResultCardDetailType(card->cardType)) {
    services.messages().show(QStringLiteral("暂不支持查看该类型的结果详情"));
    return;
  }
  RightSidebarState& sidebar = services.sidebar();
  sidebar.openCard(card);
  sidebar.setSelectedCard(card);
  sidebar.setTab(RightSidebarTab::skillResult);
  sidebar.setVisible(true);
}

}  // namespace dorvane
