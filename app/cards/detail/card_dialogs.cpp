/*
 * Opens detail dialogs as pages on the page stack of the window that the calling QML object
 * belongs to. The public methods collect the properties for one dialog, and pushDialog finds the
 * window and engine, loads the QML and calls the window's push function. The result is true only
 * when the window returned a page object.
 */
#include "cards/detail/card_dialogs.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "backend/app_logger.h"
#include "cards/card_services.h"

namespace dorvane {

namespace {

// An item gives the window it is shown in, which is null while it is in no scene; a window gives
// itself. A null or other context gives null, and pushDialog then refuses.
QWindow* cardDialogWindowOf(QObject* context) {
  if (auto* item = qobject_cast<QQuickItem*>(context)) return item->window();
  return qobject_cast<QWindow*>(context);
}

}  // namespace

const QUrl& CardDialogs::caseDetailUrl() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const QUrl url(QStringLiteral("qrc:/Dorvane/cards/case_search/qml/CaseSearchDetailDialog.qml"));
  return url;
}

const QUrl& CardDialogs::legalContentUrl() {
  static const QUrl url(QStringLiteral("qrc:/Dorvane/cards/provisions/qml/LegalProvisionContentDialog.qml"));
  return url;
}

bool CardDialogs::showCaseDetail(QObject* context, CardServices* services, const QString& caseId,
                                 const QString& caseName) {
  return pushDialog(context, caseDetailUrl(),
                    {{QStringLiteral("services"), QVariant::fromValue(static_cast<QObject*>(services))},
                     {QStringLiteral("caseId"), caseId},
                     {QStringLiteral("caseName"), caseName}},
                    kCaseDetailTransition);
}

bool CardDialogs::showLegalContent(QObject* context, CardServices* services, const QString& factId,
                                   const QString& factName, const QString& factOrder) {
  return pushDialog(context, legalContentUrl(),
                    {{QStringLiteral("services"), QVariant::fromValue(static_cast<QObject*>(services))},
                     {QStringLiteral("factId"), factId},
                     {QStringLiteral("factName"), factName},
                     {QStringLiteral("factOrder"), factOrder}},
                    kLegalContentTransition);
}

bool CardDialogs::pushDialog(QObject* context, const QUrl& url, const QVariantMap& properties,
                             std::chrono::milliseconds transition) {
  QWindow* window = cardDialogWindowOf(context);
  QQmlEngine* engine = window ? qmlEngine(window) : nullptr;
  // A window that was not created by QML has no engine of its own, so the engine of the calling
  // object is tried next.
  if (!engine && context) engine = qmlEngine(context);
  // The lookup needs the exact signature. A QML function with untyped parameters appears with
  // QVariant for each, so changing the number of parameters in the window's function makes this
  // check fail.
  const bool hasPages =
      window && window->metaObject()->indexOfMethod("pushPageWithTransition(QVariant,QVariant,QVariant)") >= 0;
  if (!engine || !hasPages) {
    AppLogger::warning(QStringLiteral("无法打开详情页: 窗口没有页面栈"));
    return false;
  }
  // Loading synchronously where possible lets isError() below report a broken dialog at once. The
  // window is the parent for now, so the component has an owner until a page takes it.
  auto* component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, window);
  if (component->isError()) {
    AppLogger::error(QStringLiteral("无法打开详情页: ") + component->errorString());
    component->deleteLater();
    return false;
  }
  QVariant page;
  // The arguments are wrapped as QVariant to match that signature, and the transition is passed as
  // a plain number of milliseconds.
  const bool pushed = QMetaObject::invokeMethod(
      window, "pushPageWithTransition", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, QVariant::fromValue(component)),
      Q_ARG(QVariant, properties), Q_ARG(QVariant, QVariant::fromValue(static_cast<int>(transition.count()))));
  auto* pageObject = page.value<QObject*>();
  // A call that succeeds but returns no object also counts as failure; the component is then
  // released here, since no page will own it.
  if (!pushed || !pageObject) {
    component->deleteLater();
    return false;
  }
  // The page made its dialog from the component; the component goes with the page.
  component->setParent(pageObject);
  return true;
}

}  // namespace dorvane
