/*
 * Passes cards tapped in QML on to the free functions that open them, and gives QML the state
 * objects as plain QObjects.
 */
#include "cards/card_services.h"

#include "cards/files/workspace_files.h"
#include "cards/result_card_actions.h"
#include "cards/result_card_variant.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"

namespace dorvane {

// The namespace must be spelled out, since the method hides the free function of the same name.
void CardServices::openResultCard(const QVariant& cardOrId, QObject* view) {
  dorvane::openResultCard(*this, ports_.sidebar.findCard(resultCardIdOf(cardOrId)), view);
}

void CardServices::openWrittenRecordsFile(const QVariant& cardOrId, QObject* view) {
  dorvane::openWrittenRecordsFile(*this, ports_.sidebar.findCard(resultCardIdOf(cardOrId)), view);
}

// Defined here because the conversion to QObject needs the complete types.
QObject* CardServices::sidebarObject() const { return &ports_.sidebar; }
QObject* CardServices::workspaceObject() const { return &ports_.workspace; }
QObject* CardServices::filesObject() const { return ports_.files; }

}  // namespace dorvane
