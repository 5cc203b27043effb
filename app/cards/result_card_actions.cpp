/*
 * Picks by card type where a tap leads and carries it out through the shared CardServices. A null
 * card ends either function at once.
 */
#include "cards/result_card_actions.h"

#include <QPointer>

#include "cards/card_services.h"
#include "cards/desktop_open.h"
#include "cards/result_card_type_meta.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "cards/workspace_path.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"

namespace dorvane {

void openWrittenRecordsFile(CardServices& services, const ResultCardDataPtr& card, QObject* view) {
  if (!card) return;
  const QString path = writtenRecordsPath(card->detail);
  if (path.isEmpty()) return;
  // The path is resolved before the detached task starts, so a later change of folder does not
  // affect this opening.
  const QString resolved = resolveWorkspacePath(path, services.workspace().folder());
  startDetached(openWithDesktop(&services, resolved, view));
}

void openResultCard(CardServices& services, const ResultCardDataPtr& card, QObject* view, UnviewableCard unviewable) {
  if (!card) return;
  // This test comes before the detail-view one, so a written-records card leaves here without
  // changing the sidebar.
  if (isWrittenRecordsCardType(card->cardType)) {
    openWrittenRecordsFile(services, card, view);
    return;
  }
  if (!isSupportedResultCardDetailType(card->cardType)) {
    if (unviewable == UnviewableCard::tell) services.messages().show(QStringLiteral("暂不支持查看该类型的结果详情"));
    return;
  }
  RightSidebarState& sidebar = services.sidebar();
  // The sidebar is shown last, once the card is selected and the tab set, so a hidden one appears
  // with the right content.
  sidebar.openCard(card);
  sidebar.setSelectedCard(card);
  sidebar.setTab(RightSidebarTab::skillResult);
  sidebar.setVisible(true);
}

}  // namespace dorvane
