/*
 * Appends what the running program shows to a report file, one line per fact. Message, focus,
 * clipboard and home signals write their lines directly, while item positions and scene scans wait
 * for a presented frame. A home change arms a one-time frame listener, and its handler checks the
 * home again because the screen may have changed before that frame came. Later frames on the main
 * screen lead to a delayed scan whose changed lines are written the same way.
 */
#include "e2e_report.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/message_bar_service.h"
#include "shell/app_root.h"

namespace dorvane {
namespace {

// A text as one report line: each line break written as a backslash and "n".
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

// Searches depth first, parent before children, and returns the first match in child order, or
// null. Visibility plays no part, so a hidden item is found too, unlike in the parts scan, which
// skips hidden subtrees.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

const char* homeName(AppRoot::Home home) {
  switch (home) {
    case AppRoot::Home::Starting:
      return "Starting";
    case AppRoot::Home::Bootstrap:
      return "Bootstrap";
    case AppRoot::Home::Checking:
      return "Checking";
    case AppRoot::Home::Login:
      return "Login";
    case AppRoot::Home::Main:
      return "Main";
  }
  return "";
}

}  // namespace

E2eReport* E2eReport::createFromEnvironment(AppRoot& root, QQuickWindow& window, MessageBarService& messages,
                                            QObject* parent) {
  const QString path = qEnvironmentVariable("DORVANE_E2E_REPORT");
  if (path.isEmpty()) return nullptr;
  return new E2eReport(path, root, window, messages, parent);
}

E2eReport::E2eReport(QString path, AppRoot& root, QQuickWindow& window, MessageBarService& messages, QObject* parent)
    : QObject(parent), file_(path), root_(root), window_(&window) {
  // Append keeps the lines already in the file, so a second run with the same path adds to the
  // report.
  file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  connect(&root_, &AppRoot::homeChanged, this, &E2eReport::homeChanged);
  connect(&messages, &MessageBarService::messageShown, this,
          [this](const QString& text) { write(QStringLiteral("message ") + text); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) write(QStringLiteral("app-state Active"));
    if (state == Qt::ApplicationInactive) write(QStringLiteral("app-state Inactive"));
  });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    write(QStringLiteral("clipboard ") + oneLine(QGuiApplication::clipboard()->text()));
  });
  // A scan walks the whole scene, so it follows the frames at a distance rather than each of them.
  chatScan_.setSingleShot(true);
  chatScan_.setInterval(100);
  connect(&chatScan_, &QTimer::timeout, this, &E2eReport::scanChat);
  // A running timer is left alone: restarting it on each frame would postpone the scan for as long
  // as an animation draws, with frames 16 ms apart never letting 100 ms pass. The queued
  // connection matters because a threaded render loop emits frameSwapped off the GUI thread, and a
  // QTimer must be started from its own thread.
  connect(&window, &QQuickWindow::frameSwapped, this, [this] {
    if (!chatScan_.isActive()) chatScan_.start();
  }, Qt::QueuedConnection);
}

// The parts' memory survives a stay on another screen: nothing is scanned there, and the next scan
// on the main screen is compared with the last one made here.
void E2eReport::scanChat() {
  if (!window_ || root_.home() != AppRoot::Home::Main) return;
  for (const QString& line : parts_.scan(window_->contentItem())) write(line);
}

void E2eReport::write(const QString& line) {
  file_.write(line.toUtf8() + '\n');
  // Flushing each line lets a test that follows the file see it while the program still runs.
  file_.flush();
}

void E2eReport::homeChanged() {
  write(QStringLiteral("home ") + QLatin1String(homeName(root_.home())));
  if (root_.home() == AppRoot::Home::Login && window_) {
    // The screen is laid out by the next frame.
    connect(window_, &QQuickWindow::frameSwapped, this, &E2eReport::reportLoginItems, Qt::SingleShotConnection);
    // Asks for a frame after connecting; a still scene might otherwise draw none, and the listener
    // would keep waiting.
    window_->update();
  }
  if (root_.home() == AppRoot::Home::Main && window_) {
    connect(window_, &QQuickWindow::frameSwapped, this, &E2eReport::reportMainFrame, Qt::SingleShotConnection);
    window_->update();
  }
  if (root_.home() == AppRoot::Home::Main && root_.mainView()) {
    UpdateViewsHost* views = root_.mainView()->updateViews();
    connect(views, &UpdateViewsHost::forceDialogChanged, this, [this, views] {
      if (views->forceDialog()) write(QStringLiteral("force-update-dialog shown"));
    });
    // The dialog may already be up before the connection above exists, and then no change signal
    // would tell of it.
    if (views->forceDialog()) write(QStringLiteral("force-update-dialog shown"));
  }
}

void E2eReport::reportMainFrame() {
  if (!window_ || root_.home() != AppRoot::Home::Main) return;
  // The time is written once per run, while the positions below are written again whenever the
  // main screen is entered.
  if (!mainFrameReported_) {
    mainFrameReported_ = true;
    write(QStringLiteral("main-frame ") + QString::number(QDateTime::currentMSecsSinceEpoch()));
  }
  // The sidebar's destinations (the web ones are 2 to 6) and the area their pages fill.
  reportItems({"navEntry0", "navEntry1", "navEntry2", "navEntry3", "navEntry4", "navEntry5", "navEntry6",
               "destinationArea"});
}

void E2eReport::reportLoginItems() {
  if (!window_ || root_.home() != AppRoot::Home::Login) return;
  if (!loginFrameReported_) {
    loginFrameReported_ = true;
    write(QStringLiteral("login-frame ") + QString::number(QDateTime::currentMSecsSinceEpoch()));
  }
  reportItems({"phoneInput", "codeInput", "sendCodeButton", "agreementCheck", "loginButton"});
}

// Callers must have checked the window, which is used here unguarded. A name with no item yields
// no line. Mapping the item's own rectangle adds the offsets of its parents: a loginButton of 80
// by 32 at scene position 10.5, 20.2 gives "item loginButton 11 20 80 32".
void E2eReport::reportItems(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    QQuickItem* item = findItem(window_->contentItem(), QString::fromLatin1(name));
    if (!item) continue;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    write(QStringLiteral("item %1 %2 %3 %4 %5")
              .arg(QLatin1String(name))
              .arg(qRound(rect.x()))
              .arg(qRound(rect.y()))
              .arg(qRound(rect.width()))
              .arg(qRound(rect.height())));
  }
}

}  // namespace dorvane
