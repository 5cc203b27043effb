/*
 * Drives one embedded page for a QML view that it reaches by property and method name. Preparation
 * waits for the device id, then fixes the address, the storage values and the scripts together,
 * and the loading watchdog runs from there. Messages of the page come in through the bridge and
 * end in the ports: the unauthorized callback, the clipboard, the file picker, the log. The
 * services and the view are held weakly and may go at any time, so they are checked before use,
 * and again after each wait of a coroutine.
 */
#include "account/web/embedded_web_controller.h"

#include <stdexcept>

#include <QFileInfo>
#include <QSaveFile>

#include "backend/app_log.h"
#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "common/clipboard.h"
#include "common/clock.h"
#include "common/file_picker.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"
#include "account/web/embedded_web_bridge.h"
#include "account/web/embedded_web_scripts.h"
#include "account/web/web_origin.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// A number as it is, text parsed as a number, anything else 0.
qreal numberArgument(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) {
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0;
  }
  bool ok = false;
  const double number = value.toDouble(&ok);
  // QVariant also turns a bool into a double, so the type is checked as well: true gives 0 here,
  // not 1.
  const bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                       value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt ||
                       value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::Float;
  return numeric && ok ? number : 0;
}

// The last component of a name the page gave, which may be a path of either kind.
QString baseFileName(const QString& name) {
  // lastIndexOf gives -1 for a missing separator, so a plain name is kept whole by mid(0); for
  // "a\b\c.pdf" the larger index is 3 and "c.pdf" remains.
  const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  return name.mid(slash + 1);
}

// QSaveFile collects the bytes in a temporary file and puts it at the path in commit(), so a
// failed write leaves a file already there as it was. The exception carries the path and the
// reason to the catch block of saveDownloadTask.
void writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error((u"无法写入文件 "_s + path + u": "_s + file.errorString()).toStdString());
  }
}

}  // namespace

EmbeddedWebController::EmbeddedWebController(QObject* parent)
    : QObject(parent), bridge_(std::make_unique<EmbeddedWebBridge>(*this)) {
  bridge_->setObjectName(QString::fromLatin1(kBridgeName));
}

// Leaving the registry here keeps it from pausing or resuming a destroyed page.
EmbeddedWebController::~EmbeddedWebController() { registerView(false); }

void EmbeddedWebController::setServices(EmbeddedWebServices* services) {
  if (services_ == services) return;
  registerView(false);
  services_ = services;
  registerView(view_ != nullptr);
  emit servicesChanged();
}

void EmbeddedWebController::setUrl(const QString& url) {
  if (url_ == url) return;
  url_ = url;
  emit urlChanged();
}

void EmbeddedWebController::setExtraLocalStorageItems(const QVariantMap& items) {
  if (extraItems_ == items) return;
  extraItems_ = items;
  emit extraLocalStorageItemsChanged();
}

void EmbeddedWebController::setPopupPolicy(int policy) {
  if (popupPolicy_ == policy) return;
  popupPolicy_ = policy;
  emit popupPolicyChanged();
}

QVariantList EmbeddedWebController::userScripts() const {
  QVariantList list;
  for (const auto& [name, source] : scripts_) {
    list.append(QVariantMap{{u"name"_s, name}, {u"sourceCode"_s, source}});
  }
  return list;
}

QObject* EmbeddedWebController::bridge() const { return bridge_.get(); }

void EmbeddedWebController::setView(QObject* view) {
  if (view_ == view) return;
  registerView(false);
  view_ = view;
  registerView(view != nullptr);
  emit viewChanged();
}

// registeredWith_ remembers the registry joined, so leaving works even when services_ has since
// changed, and a repeated call either way does nothing. The registry must outlive the
// registration.
void EmbeddedWebController::registerView(bool registered) {
  if (!registered) {
    if (registeredWith_) registeredWith_->unregisterView(this);
    registeredWith_ = nullptr;
    return;
  }
  if (registeredWith_ || !ports()) return;
  registeredWith_ = &ports()->views;
  registeredWith_->registerView(this);
}

// ---- preparing ----------------------------------------------------------------------------------------------

void EmbeddedWebController::prepare() { startDetached(prepareTask()); }

QCoro::Task<void> EmbeddedWebController::prepareTask() {
  // Without services the flag stays unset, so a later call can still prepare; with them it is set
  // before the first wait, and a second call made meanwhile returns at once.
  if (prepareStarted_ || !ports()) co_return;
  prepareStarted_ = true;
  if (ports()->webEngineRefusesToStart && ports()->webEngineRefusesToStart()) {
    // Started, the page would end the whole program; the screen stays empty instead.
    ports()->log.warning(u"[EmbeddedWeb] Running as root with the web engine's sandbox on; the page is not opened: "_s +
                         url_);
    // isPreparing_ stays true here, which keeps the view from being made; the veil is lifted by
    // hand because no watchdog was started.
    isLoading_ = false;
    emit isLoadingChanged();
    co_return;
  }
  // The wait below may outlast the controller or its services. The address is copied beforehand,
  // so a setUrl during the wait changes neither the start address nor the origin the seeding
  // script is built for.
  QPointer<EmbeddedWebController> self(this);
  QPointer<EmbeddedWebServices> services = services_;
  const QUrl address(url_);
  QString deviceId;
  try {
    deviceId = co_await services->ports().resolveDeviceId();
  } catch (...) {
    // The id is never empty in practice; a page without it still opens.
  }
  if (!self || !services) co_return;
  const auto& ports = services->ports();
  items_ = mergeLocalStorageItems(
      buildDefaultLocalStorageItems(ports.preferences, {.appVersion = ports.appVersion, .deviceId = deviceId}),
      extraItems_);
  scripts_.clear();
  for (const WebPageScript& script : embeddedWebPageScripts(buildStorageSeedingScript(items_, webOriginOf(address)))) {
    scripts_.append({script.name, script.source});
  }
  // startUrl and userScripts share the signal of isPreparing, so both must be filled before it is
  // emitted.
  startUrl_ = address;
  isPreparing_ = false;
  emit isPreparingChanged();
  // isLoading_ is true from construction, so the time limit has to run before the view reports its
  // first start.
  restartWatchdog();
}

// ---- loading ------------------------------------------------------------------------------------------------

void EmbeddedWebController::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  emit isLoadingChanged();
}

void EmbeddedWebController::restartWatchdog() {
  if (!ports()) return;
  if (!watchdog_) {
    watchdog_ = ports()->clock.createTimer();
    watchdog_->setSingleShot(true);
    connect(watchdog_.get(), &AppTimer::timeout, this, [this] {
      if (ports()) ports()->log.warning(u"[EmbeddedWeb] 加载超时，强制关闭加载遮罩: "_s + url_);
      endLoading();
    });
  }
  watchdog_->start(kLoadingWatchdog);
}

void EmbeddedWebController::loadStarted() {
  setLoading(true);
  restartWatchdog();
}

void EmbeddedWebController::loadProgress(int percent) {
  if (percent > 99) endLoading();
}

void EmbeddedWebController::loadStopped() {
  // Pages that replaced their document since the start get the zoom lock and the download bridge again.
  runScript(web_scripts::zoomLock());
  runScript(web_scripts::blobDownloadBridge());
  endLoading();
}

void EmbeddedWebController::loadFailed() { endLoading(); }

void EmbeddedWebController::endLoading() {
  // A page that has finished must not bring up the timeout warning later, so the timer stops even
  // when the veil is already gone.
  if (watchdog_) watchdog_->stop();
  setLoading(false);
}

// ---- navigation and origin ----------------------------------------------------------------------------------

bool EmbeddedWebController::acceptNavigation(const QUrl& target) {
  const QString address = target.toString();
  if (!address.startsWith(u"blob:"_s)) return true;
  // A blob lives inside the browser, so the page itself has to read it; the script asks it to, and
  // the navigation is refused with or without a view.
  if (view_ && !address.isEmpty()) runScript(web_scripts::blobDownloadFallback(address));
  return false;
}

bool EmbeddedWebController::isOwnSite(const QUrl& address) const {
  // Once prepared, the start address decides, so a later setUrl does not change which site counts
  // as the screen's own.
  return isSameWebOrigin(address, startUrl_.isEmpty() ? QUrl(url_) : startUrl_);
}

bool EmbeddedWebController::viewShowsOwnSite() const {
  if (!view_) return false;
  return isOwnSite(view_->property("url").toUrl());
}

// ---- messages of the page -----------------------------------------------------------------------------------

void EmbeddedWebController::handleAuthExpired() {
  AppLogger::debug(u"[EmbeddedWeb] 收到登录失效通知（jsHandler）"_s);
  if (ports() && ports()->triggerUnauthorized) ports()->triggerUnauthorized();
}

void EmbeddedWebController::showContextMenu(const QVariantList& args) {
  // An open menu keeps its own text: a further request must not replace menuSelectedText_ under
  // it.
  if (isContextMenuOpen_ || !view_ || args.isEmpty()) return;
  const QVariant first = args.first();
  if (first.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap request = first.toMap();
  const qreal x = numberArgument(request.value(u"x"_s));
  const qreal y = numberArgument(request.value(u"y"_s));
  const QVariant selected = request.value(u"selectedText"_s);
  menuSelectedText_ = selected.isValid() && !selected.isNull() ? selected.toString() : QString();
  const QVariant editable = request.value(u"isEditable"_s);
  // A real bool is required; the text "true" and the number 1 leave pasting off.
  const bool isEditable = editable.typeId() == QMetaType::Bool && editable.toBool();
  // The flag goes up before the signal, so a request arriving while the menu opens is ignored. It
  // falls again in contextMenuClosed(), which must therefore be called however the menu closes.
  setContextMenuOpen(true);
  emit contextMenuRequested(x, y, !menuSelectedText_.isEmpty(), isEditable);
}

void EmbeddedWebController::setContextMenuOpen(bool open) {
  if (isContextMenuOpen_ == open) return;
  isContextMenuOpen_ = open;
  emit isContextMenuOpenChanged();
}

void EmbeddedWebController::contextMenuClosed() { setContextMenuOpen(false); }

void EmbeddedWebController::copySelection() {
  if (menuSelectedText_.isEmpty() || !ports()) return;
  ports()->clipboard.setText(menuSelectedText_);
}

void EmbeddedWebController::pasteClipboard() {
  if (!ports()) return;
  const QString text = ports()->clipboard.text();
  if (!text.isEmpty()) runScript(web_scripts::pasteText(text));
}

void EmbeddedWebController::selectAllText() { runScript(web_scripts::selectAll()); }

void EmbeddedWebController::saveDownload(const QVariantList& args) { startDetached(saveDownloadTask(args)); }

// The list is taken by value because the coroutine goes on after its caller has returned. The
// steps run decode, dialog, write: broken data fails before the user is asked for a path.
QCoro::Task<void> EmbeddedWebController::saveDownloadTask(QVariantList args) {
  if (args.isEmpty() || args.first().typeId() != QMetaType::QVariantMap || !ports()) co_return;
  const QVariantMap request = args.first().toMap();
  const QString filename = request.value(u"filename"_s).toString().trimmed();
  // The page decides the size: converting, decoding and writing it run on a worker thread.
  QString data = request.value(u"data"_s).toString();
  if (filename.isEmpty() || data.isEmpty()) co_return;
  QPointer<EmbeddedWebController> self(this);
  QPointer<EmbeddedWebServices> services = services_;
  AppLog& log = services->ports().log;
  try {
    auto decoding = runOffThread([data = std::move(data)] {
      auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) throw std::runtime_error("下载的数据不是有效的 Base64");
      return std::move(*decoded);
    });
    QByteArray bytes = co_await decoding;
    if (!services) co_return;
    // A named request: g++ 12 destroys a braced temporary inside a co_await expression twice.
    SaveFileRequest saveRequest{.title = u"保存文件"_s, .suggestedName = baseFileName(filename)};
    const QString path = co_await services->ports().files.saveFile(std::move(saveRequest));
    if (!services) co_return;
    // An empty path means the dialog was cancelled, which is no error and leaves no trace.
    if (path.isEmpty()) co_return;
    auto writing = runOffThread([path, bytes = std::move(bytes)] { writeFile(path, bytes); });
    co_await writing;
    if (!services) co_return;
    log.info(u"[EmbeddedWeb] 文件已保存: "_s + path);
    // A page closed meanwhile still has its file written and logged; just the message is left out.
    if (self) services->ports().showMessage(u"文件已保存至 "_s + path, std::chrono::seconds(4));
  } catch (const std::exception& error) {
    if (!services) co_return;
    const auto& ports = services->ports();
    ports.log.error(u"[EmbeddedWeb] 保存下载文件失败"_s, std::current_exception());
    ports.tracker.trackSystemException(QString::fromUtf16(kLevelError), QString::fromUtf8(error.what()),
                                       u"WebView保存文件失败"_s);
    ports.showMessage(u"保存文件失败"_s, std::chrono::seconds(4));
  }
}

// ---- scripts and lifecycle ------------------------------------------------------------------------------------

void EmbeddedWebController::runScript(const QString& script) {
  // The page may be gone or between documents; its scripts' failures are of no consequence here.
  if (view_) QMetaObject::invokeMethod(view_, "runJavaScript", Q_ARG(QString, script));
}

// Only the flag changes here; the view follows it through pausedChanged, which is emitted on a
// real change alone.
void EmbeddedWebController::pause() {
  if (paused_) return;
  paused_ = true;
  emit pausedChanged();
}

void EmbeddedWebController::resume() {
  if (!paused_) return;
  paused_ = false;
  emit pausedChanged();
}

}  // namespace dorvane
