#pragma once

// The scripts an embedded web page runs. Those given to the web view at its creation run at document start in
// the main frame, in the page's own script world, each once per document (a page-global flag). The bridges speak
// to the application through `window.vellomirHost.callHandler(name, ...args)`, which the host-bridge script
// sets up over the web channel (qwebchannel.js runs before it); without it they do nothing.
#include <QList>
#include <QString>

namespace dorvane {

struct WebPageScript {
  QString name;
  QString source;
};

namespace web_scripts {

// Sets up `window.vellomirHost` over the web channel's object "vellomirBridge"; calls made before the channel
// is ready wait for it.
QString hostBridge();
// No page zoom: a fixed viewport, no Control-wheel, no pinch, no zoom keys.
QString zoomLock();
// An Enter that confirms an input-method candidate never reaches the page's own key handlers.
QString imeEnterGuard();
// Tells the application that a page came back from the back/forward cache (it fires no load events).
QString pageLifecycleBridge();
// The application's own context menu instead of the browser's.
QString contextMenuBridge();
// Links that download a blob: the file goes to the application, which saves it.
QString blobDownloadBridge();

// Run in the page on demand.
QString blobDownloadFallback(const QString& blobUrl);
QString pasteText(const QString& text);
QString selectAll();

}  // namespace web_scripts

// The scripts given to the web view at creation, in order, after the host bridge: the storage seeding, then the
// zoom lock, the Enter guard and the three bridges.
QList<WebPageScript> embeddedWebPageScripts(const QString& storageSeedingScript);

}  // namespace dorvane
