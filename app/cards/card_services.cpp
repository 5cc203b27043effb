#include "cards/card_services.h"

#include "cards/files/workspace_files.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"

namespace dorvane {

QObject* CardServices::sidebarObject() const { return &ports_.sidebar; }
QObject* CardServices::workspaceObject() const { return &ports_.workspace; }
QObject* CardServices::filesObject() const { return ports_.files; }

}  // namespace dorvane
