#include "account/web/embedded_web_bridge.h"

#include "account/web/embedded_web_controller.h"

namespace dorvane {

EmbeddedWebBridge::EmbeddedWebBridge(EmbeddedWebController& controller) : controller_(controller) {}

void EmbeddedWebBridge::vellomirAuthExpired(const QVariantList&) {
  // Another site could otherwise log the user out; only the screen's own pages may say the login expired.
  if (!controller_.viewShowsOwnSite()) return;
  controller_.handleAuthExpired();
}

void EmbeddedWebBridge::embeddedWebPageRestored(const QVariantList&) { controller_.endLoading(); }

void EmbeddedWebBridge::embeddedWebContextMenu(const QVariantList& args) { controller_.showContextMenu(args); }

void EmbeddedWebBridge::embeddedWebDownloadFile(const QVariantList& args) { controller_.saveDownload(args); }

}  // namespace dorvane
