#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QImage>
#include <QList>
#include <QQmlError>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "testing/qt_printers.h"

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace dorvane::testing {

struct ScreenOptions {
  // Window size; an Item is sized to fill it.
  QSize size{1440, 800};
  // Initial (and required) properties of the root object.
  QVariantMap properties{};
  // Objects set on the engine's root context by name: the services and fakes the screen reads.
  std::vector<std::pair<QString, QObject*>> contextObjects{};
  // QML warnings (binding errors, failed type lookups) fail the test unless allowed.
  bool allowQmlWarnings = false;
};

// One QML component rendered offscreen on the software renderer, for render tests:
//
//   auto screen = RenderedScreen::load("RootWindow", {.contextObjects = {{"clock", &clock}}});
//   ASSERT_TRUE(screen->isReady());
//   EXPECT_EQ(screen->text("titleLabel"), u"标题"_s);
//   screen->save("shell", "root_window");   // <screens dir>/shell/root_window.png
//
// A Window component is shown as it is, resized to the asked size; an Item is placed in a window of its own.
// Lookups that find nothing fail the current test and return an empty result.
class RenderedScreen {
 public:
  // `source`: a URL ("qrc:/Dorvane/shell/qml/RootWindow.qml") or the name of a type of the Dorvane module
  // ("RootWindow"). Waits until the first frame is drawn.
  static std::unique_ptr<RenderedScreen> load(const QString& source, ScreenOptions options = {});
  // Same, from QML text (for components made up by a test).
  static std::unique_ptr<RenderedScreen> loadQml(const QByteArray& qml, ScreenOptions options = {});
  ~RenderedScreen();

  // The component was created and drawn; when false, the test has already been failed with the QML errors.
  bool isReady() const { return window_ != nullptr; }
  QObject* root() const { return root_; }
  QQuickWindow* window() const { return window_; }
  QQmlEngine* engine() const { return engine_.get(); }

  // The first part with this objectName (visual items first, then other objects such as closed popups).
  QObject* find(const QString& objectName) const;
  QQuickItem* item(const QString& objectName) const;
  // Every part with this objectName (e.g. the rows of a list), in item-tree order.
  QList<QObject*> findAll(const QString& objectName) const;
  QVariant property(const QString& objectName, const char* name) const;
  // The screen's animations that are running, each as "<its class> in <the item it belongs to>" (that item's
  // objectName, else its class): a screen at rest runs none, or it redraws the window for ever.
  QStringList runningAnimations() const;
  // The part's `text` property.
  QString text(const QString& objectName) const;

  // Clicks the centre of a visible item.
  void click(const QString& objectName);
  // Asks for a frame and waits until it is drawn (after changing what the screen shows), once the markdown texts
  // being read on a worker thread have been read.
  bool waitForFrame();
  // Waits until no markdown text of the screen is being read on a worker thread.
  void waitForMarkdown();
  // Draws frames until the screen is at rest, whatever the machine's speed: no markdown text being read, no object
  // being incubated (what the engine incubates between frames is incubated here, not a slice a frame), and every
  // item's place, size and text the same after a frame as before it. False, and the test failed, when it is not
  // at rest within a bound.
  bool waitForRest();

  // Draws the current state into an image.
  QImage grab();
  // Draws the current state and writes <screens dir>/<folder>/<name>.png; returns the file's path.
  QString save(const QString& folder, const QString& name);

  // The QML warnings so far.
  const QList<QQmlError>& qmlWarnings() const { return warnings_; }

  // DORVANE_SCREENS_DIR, else the build tree's screens folder.
  static QString screensDir();

 private:
  explicit RenderedScreen(ScreenOptions options);
  static std::unique_ptr<RenderedScreen> create(const QUrl& url, const QByteArray* qml, ScreenOptions options);
  void show(QObject* root);

  ScreenOptions options_;
  std::unique_ptr<QQmlEngine> engine_;
  QObject* root_ = nullptr;
  std::unique_ptr<QQuickWindow> ownWindow_;
  QQuickWindow* window_ = nullptr;
  QList<QQmlError> warnings_;
};

}  // namespace dorvane::testing
