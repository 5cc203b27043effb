#pragma once

#include <initializer_list>

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "e2e_parts_scan.h"

class QQuickWindow;

namespace dorvane {

class AppRoot;
class MessageBarService;

// A test hook of the program, on only when DORVANE_E2E_REPORT names a file: end-to-end tests drive the real
// program with xdotool and read here what it shows. Each line is one fact:
//   home Starting|Bootstrap|Checking|Login|Main   the root's home changed
//   login-frame <ms since the epoch>  the first frame that shows the login screen was presented
//   main-frame <ms since the epoch>   the first frame that shows the main screen was presented
//   item <name> <x> <y> <w> <h>        where a part of the login or main screen is, in window coordinates
//   force-update-dialog shown         the blocking update dialog appeared
//   message <text>                    the message bar showed a text
//   app-state Active|Inactive          the application gained or lost the focus
//   clipboard <text>                  the clipboard's text changed (a copy), line breaks as "\n"
// and, on the main screen, the lines of E2ePartsScan for the parts it follows, once they change (at most every
// 100 ms after a frame).
// Nothing here changes what the program does.
class E2eReport : public QObject {
  Q_OBJECT

 public:
  // Null when the environment names no report file.
  static E2eReport* createFromEnvironment(AppRoot& root, QQuickWindow& window, MessageBarService& messages,
                                          QObject* parent);

 private:
  E2eReport(QString path, AppRoot& root, QQuickWindow& window, MessageBarService& messages, QObject* parent);
  void write(const QString& line);
  void homeChanged();
  void reportLoginItems();
  void reportMainFrame();
  void reportItems(std::initializer_list<const char*> names);
  void scanChat();

  QFile file_;
  AppRoot& root_;
  QPointer<QQuickWindow> window_;
  bool loginFrameReported_ = false;
  bool mainFrameReported_ = false;
  QTimer chatScan_;
  E2ePartsScan parts_;
};

}  // namespace dorvane
