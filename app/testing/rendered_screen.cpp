/*
 * Turns a QML component into a shown window that a test can query, click and photograph. Both
 * loaders end in create(), which builds the root object and hands it to show(); only a window that
 * has drawn a frame stays in window_, and the other methods take a null window_ as "not ready".
 * Lookups combine the visual item tree with the QObject tree, because neither reaches every part
 * alone. Waiting is layered: waitForRest() repeats waitForFrame(), which first calls
 * waitForMarkdown(). Problems are mostly reported as non-fatal test failures with an empty result,
 * so the test goes on running.
 */
#include "testing/rendered_screen.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "markdown/markdown_document.h"


namespace dorvane::testing {
namespace {

// Bounds the wait for the window to be exposed and, separately, the wait for each frame.
constexpr int kFrameTimeoutMs = 5000;
// A megabyte of markdown read on a worker thread takes seconds in a sanitizer build on a loaded machine.
constexpr int kMarkdownTimeoutMs = 120000;
// A screen that keeps changing for this long never comes to rest.
constexpr int kRestTimeoutMs = 60000;

QString describe(const QList<QQmlError>& errors) {
  QString text;
  for (const QQmlError& error : errors) text += error.toString() + u'\n';
  return text;
}

// A type of the module lives at qrc:/Dorvane/<folder>/qml/<Type>.qml.
QUrl urlOfType(const QString& typeName) {
  // The search covers all folders of the module, and the "/qml/" check skips a file of that name
  // lying elsewhere. Resource paths start with ":/", so "RootWindow" found at
  // ":/Dorvane/shell/qml/RootWindow.qml" becomes "qrc:/Dorvane/shell/qml/RootWindow.qml".
  const QString fileName = typeName + QStringLiteral(".qml");
  QDirIterator it(QStringLiteral(":/Dorvane"), {fileName}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QStringLiteral("/qml/") + fileName)) return QUrl(QStringLiteral("qrc") + path);
  }
  // An empty URL tells load() that there is no such type.
  return {};
}

// A parent is added before its children, and siblings in childItems() order, which gives findAll()
// its item-tree order.
void collect(QQuickItem* item, const QString& objectName, QList<QObject*>& found) {
  if (item->objectName() == objectName) found.append(item);
  for (QQuickItem* child : item->childItems()) collect(child, objectName, found);
}

// Compares class names up the inheritance chain, because Qt Quick's animation base class is not in
// its public headers.
bool isAnimation(const QMetaObject* type) {
  for (; type != nullptr; type = type->superClass()) {
    if (qstrcmp(type->className(), "QQuickAbstractAnimation") == 0) return true;
  }
  return false;
}

// The animations under `item`, also those of delegates (whose object parent is not the view).
void collectAnimations(QQuickItem* item, QList<QObject*>& found) {
  // Only direct children are needed, as the recursion below visits the child items themselves.
  for (QObject* child : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
    if (isAnimation(child->metaObject()) && !found.contains(child)) found.append(child);
  }
  for (QQuickItem* child : item->childItems()) collectAnimations(child, found);
}

// Every item under `item` (and it) as its place, size, visibility and text, in item-tree order.
void writeLayout(QQuickItem* item, QDataStream& out) {
  // The address is part of the record, so an item replaced by another object in the same place
  // still counts as a change.
  out << quintptr(item) << item->x() << item->y() << item->width() << item->height() << item->isVisible();
  if (item->metaObject()->indexOfProperty("text") >= 0) out << quint64(qHash(item->property("text").toString()));
  for (QQuickItem* child : item->childItems()) writeLayout(child, out);
}

// The documents of the views under `item`, also those of delegates (whose object parent is not the view).
void collectMarkdownDocuments(QQuickItem* item, QList<MarkdownDocument*>& found) {
  for (MarkdownDocument* document : item->findChildren<MarkdownDocument*>(Qt::FindDirectChildrenOnly)) {
    if (!found.contains(document)) found.append(document);
  }
  for (QQuickItem* child : item->childItems()) collectMarkdownDocuments(child, found);
}

}  // namespace

RenderedScreen::RenderedScreen(ScreenOptions options)
    : options_(std::move(options)), engine_(std::make_unique<QQmlEngine>()) {
  QObject::connect(engine_.get(), &QQmlEngine::warnings,
                   [this](const QList<QQmlError>& warnings) { warnings_.append(warnings); });
  // Set before any component is created, so that bindings find these objects when first evaluated.
  // The engine does not own them; the test must keep them alive as long as the screen.
  for (const auto& [name, object] : options_.contextObjects) engine_->rootContext()->setContextProperty(name, object);
}

RenderedScreen::~RenderedScreen() {
  // Checked before the teardown below, so warnings raised while items are being destroyed are not
  // counted.
  if (!options_.allowQmlWarnings && !warnings_.isEmpty()) {
    ADD_FAILURE() << "QML warnings:\n" << describe(warnings_).toStdString();
  }
  // The scene graph frees the textures of destroyed items (every picture shown) only at its next frame: take the
  // items away and draw that frame while the window still exists.
  if (window_) {
    // With an Item as root, the root is deleted and its window stays for the last frame; clearing
    // root_ makes the later delete do nothing. With a Window as root, only its content can go now,
    // since the window itself has to draw that frame.
    if (ownWindow_) {
      delete root_;
      root_ = nullptr;
    } else {
      qDeleteAll(window_->contentItem()->childItems());
    }
    // Loaders' and repeaters' old items go with deleteLater, and pictures no item shows any more stay in the
    // picture cache until it is purged: both before that frame too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window_->releaseResources();
    waitForFrame();
  }
  // The root object before the window that may hold it, both before the engine that made them.
  delete root_;
  ownWindow_.reset();
}

std::unique_ptr<RenderedScreen> RenderedScreen::load(const QString& source, ScreenOptions options) {
  // A colon marks a URL: "qrc:/..." has one, a type name such as "RootWindow" has none.
  const bool isUrl = source.contains(u':');
  const QUrl url = isUrl ? QUrl(source) : urlOfType(source);
  if (url.isEmpty()) {
    ADD_FAILURE() << "No QML type " << source.toStdString() << " in the Dorvane module";
    // The result is never null, so a test can call isReady() on it directly; without a window it
    // answers false.
    return std::unique_ptr<RenderedScreen>(new RenderedScreen(std::move(options)));
  }
  return create(url, nullptr, std::move(options));
}

std::unique_ptr<RenderedScreen> RenderedScreen::loadQml(const QByteArray& qml, ScreenOptions options) {
  // This URL is only the base for relative references and the name shown in error messages; the
  // content comes from `qml`.
  return create(QUrl(QStringLiteral("qrc:/testing/Inline.qml")), &qml, std::move(options));
}

std::unique_ptr<RenderedScreen> RenderedScreen::create(const QUrl& url, const QByteArray* qml,
                                                       ScreenOptions options) {
  std::unique_ptr<RenderedScreen> screen(new RenderedScreen(std::move(options)));
  QQmlComponent component(screen->engine_.get());
  if (qml) {
    component.setData(*qml, url);
  } else {
    // The error check follows at once, so the component is asked to load within this call.
    component.loadUrl(url, QQmlComponent::PreferSynchronous);
  }
  if (component.isError()) {
    ADD_FAILURE() << "Cannot load " << url.toString().toStdString() << ":\n"
                  << describe(component.errors()).toStdString();
    return screen;
  }
  // Required properties must be given during creation; setting them afterwards would be too late
  // and creation would fail.
  QObject* root = component.createWithInitialProperties(screen->options_.properties);
  if (!root) {
    ADD_FAILURE() << "Cannot create " << url.toString().toStdString() << ":\n"
                  << describe(component.errors()).toStdString();
    return screen;
  }
  screen->show(root);
  return screen;
}

void RenderedScreen::show(QObject* root) {
  root_ = root;
  // The destructor deletes the root, so the JavaScript garbage collector must not.
  QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
  if (auto* window = qobject_cast<QQuickWindow*>(root)) {
    // ownWindow_ stays null here, which is how the destructor knows that the root is the window.
    window_ = window;
  } else if (auto* item = qobject_cast<QQuickItem*>(root)) {
    ownWindow_ = std::make_unique<QQuickWindow>();
    window_ = ownWindow_.get();
    // This sets the visual parent only. The window does not become the item's QObject parent, so
    // root_ still has to be deleted separately.
    item->setParentItem(window_->contentItem());
    item->setSize(options_.size);
  } else {
    ADD_FAILURE() << "The root object is neither a Window nor an Item: " << root->metaObject()->className();
    return;
  }
  window_->resize(options_.size);
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_, kFrameTimeoutMs) || !waitForFrame()) {
    ADD_FAILURE() << "The window was not drawn";
    // Makes isReady() false. The window is still held by root_ or ownWindow_, so the destructor
    // frees it.
    window_ = nullptr;
  }
}

QList<QObject*> RenderedScreen::findAll(const QString& objectName) const {
  QList<QObject*> found;
  if (!window_) return found;
  // A Window root is not below its own contentItem, so it is matched here. An Item root is left to
  // collect(), which would otherwise add it a second time.
  if (root_->objectName() == objectName && !qobject_cast<QQuickItem*>(root_)) found.append(root_);
  collect(window_->contentItem(), objectName, found);
  // Objects outside the item tree: closed popups, delegates' non-visual parts, the window's own children.
  for (QObject* object : root_->findChildren<QObject*>(objectName)) {
    if (!found.contains(object)) found.append(object);
  }
  return found;
}

QObject* RenderedScreen::find(const QString& objectName) const {
  const QList<QObject*> found = findAll(objectName);
  if (found.isEmpty()) {
    ADD_FAILURE() << "No part named " << objectName.toStdString();
    return nullptr;
  }
  return found.first();
}

QQuickItem* RenderedScreen::item(const QString& objectName) const {
  QObject* object = find(objectName);
  auto* item = qobject_cast<QQuickItem*>(object);
  // find() has already failed the test for a missing part, so this reports only a part of the
  // wrong kind.
  if (object && !item) ADD_FAILURE() << objectName.toStdString() << " is not an Item";
  return item;
}

QVariant RenderedScreen::property(const QString& objectName, const char* name) const {
  QObject* object = find(objectName);
  if (!object) return {};
  // QObject::property() returns an invalid value for an unknown name without complaint; the check
  // turns a misspelt name into a failure.
  if (object->metaObject()->indexOfProperty(name) < 0) {
    ADD_FAILURE() << objectName.toStdString() << " has no property " << name;
    return {};
  }
  return object->property(name);
}

QStringList RenderedScreen::runningAnimations() const {
  QStringList running;
  if (!window_) return running;
  QList<QObject*> animations;
  collectAnimations(window_->contentItem(), animations);
  // Adds animations that hang below non-visual objects, which the walk over the items does not
  // reach.
  for (QObject* object : root_->findChildren<QObject*>()) {
    if (isAnimation(object->metaObject()) && !animations.contains(object)) animations.append(object);
  }
  for (QObject* animation : animations) {
    if (!animation->property("running").toBool()) continue;
    // The owner is the QObject parent. A NumberAnimation declared inside an item named "bar" reads
    // "QQuickNumberAnimation in bar".
    QObject* owner = animation->parent();
    const QString ownerName = owner == nullptr                 ? QStringLiteral("nothing")
                              : !owner->objectName().isEmpty() ? owner->objectName()
                                                               : QString::fromUtf8(owner->metaObject()->className());
    running.append(QString::fromUtf8(animation->metaObject()->className()) + QStringLiteral(" in ") + ownerName);
  }
  return running;
}

QString RenderedScreen::text(const QString& objectName) const { return property(objectName, "text").toString(); }

void RenderedScreen::click(const QString& objectName) {
  QQuickItem* target = item(objectName);
  if (!target) return;
  if (!target->isVisible()) {
    ADD_FAILURE() << objectName.toStdString() << " is not visible";
    return;
  }
  // Mouse events take window coordinates, so the centre is mapped from the item's own: a 120 by 40
  // button is hit at its local point (60, 20), wherever its parents place it.
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void RenderedScreen::waitForMarkdown() {
  // A long markdown text is read on a worker thread: a frame shows what was set once it has been read.
  for (;;) {
    // Collected anew on each pass, because events handled during the wait can create or destroy
    // documents or start another read.
    QList<MarkdownDocument*> documents;
    if (root_ != nullptr) documents = root_->findChildren<MarkdownDocument*>();
    if (window_ != nullptr) collectMarkdownDocuments(window_->contentItem(), documents);
    const auto parsing = std::find_if(documents.begin(), documents.end(), [](auto* d) { return d->parsing(); });
    if (parsing == documents.end()) return;
    QSignalSpy done(*parsing, &MarkdownDocument::parsingChanged);
    // The bound applies to each wait, not to the whole loop.
    if (!done.wait(kMarkdownTimeoutMs)) {
      ADD_FAILURE() << "A markdown text was still being read after " << kMarkdownTimeoutMs << " ms";
      return;
    }
  }
}

bool RenderedScreen::waitForFrame() {
  if (!window_) return false;
  waitForMarkdown();
  // The spy must exist before the update is requested, or the swap could be missed. A timeout
  // returns false without failing the test, leaving the report to the caller.
  QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
  window_->update();
  return swapped.wait(kFrameTimeoutMs);
}

bool RenderedScreen::waitForRest() {
  if (!window_) return false;
  // Null when the engine has no incubation controller; then nothing counts as incubating.
  QQmlIncubationController* incubation = engine_->incubationController();
  const auto incubating = [incubation] { return incubation != nullptr && incubation->incubatingObjectCount() > 0; };
  // One deadline covers all rounds, unlike the per-frame timeout.
  const QDeadlineTimer deadline(kRestTimeoutMs);
  QByteArray before;
  for (;;) {
    while (incubating() && !deadline.hasExpired()) incubation->incubateFor(50);
    if (!waitForFrame()) return false;
    QByteArray layout;
    QDataStream out(&layout, QIODevice::WriteOnly);
    writeLayout(window_->contentItem(), out);
    // `before` starts empty and a layout never is, so at least two frames are drawn. A bar growing
    // 5 a frame up to 200 gives differing layouts for 40 steps and matches only once its width
    // stays at 200. Incubation is asked again because the frame itself may have started new
    // objects.
    if (layout == before && !incubating()) return true;
    // Tested after the comparison, so a screen that comes to rest in its last round still passes.
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "The screen did not come to rest within " << kRestTimeoutMs << " ms";
      return false;
    }
    before = std::move(layout);
  }
}

QImage RenderedScreen::grab() {
  if (!window_) return {};
  return window_->grabWindow();
}

QString RenderedScreen::save(const QString& folder, const QString& name) {
  const QImage image = grab();
  if (image.isNull()) {
    ADD_FAILURE() << "Nothing to save for " << folder.toStdString() << '/' << name.toStdString();
    return {};
  }
  const QString dir = screensDir() + u'/' + folder;
  const QString path = dir + u'/' + name + QStringLiteral(".png");
  // mkpath() creates missing parent folders and also succeeds when the folder exists; the ".png"
  // suffix selects the image format.
  if (!QDir().mkpath(dir) || !image.save(path)) {
    ADD_FAILURE() << "Cannot write " << path.toStdString();
    return {};
  }
  return path;
}

QString RenderedScreen::screensDir() {
  const QString fromEnvironment = qEnvironmentVariable("DORVANE_SCREENS_DIR");
  // A variable that is set but empty counts as not set.
  return fromEnvironment.isEmpty() ? QStringLiteral(DORVANE_DEFAULT_SCREENS_DIR) : fromEnvironment;
}

}  // namespace dorvane::testing
