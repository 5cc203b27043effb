#pragma once

// The one object an embedded web page reaches through the web channel (as "vellomirBridge"): its slots are the
// page's script-message handlers, each taking the page's arguments as a list. Every message is checked against
// the page the view shows at the moment it arrives: the expired-login message counts only from the screen's
// own site. The channel publishes every slot and property of this object, so it holds nothing else.
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace dorvane {

class EmbeddedWebController;

class EmbeddedWebBridge : public QObject {
  Q_OBJECT

 public:
  explicit EmbeddedWebBridge(EmbeddedWebController& controller);

 public slots:
  void vellomirAuthExpired(const QVariantList& args);
  void embeddedWebPageRestored(const QVariantList& args);
  void embeddedWebContextMenu(const QVariantList& args);
  void embeddedWebDownloadFile(const QVariantList& args);

 private:
  EmbeddedWebController& controller_;
};

}  // namespace dorvane
