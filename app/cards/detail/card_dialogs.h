#pragma once

// Opens the full-window detail dialogs of the result cards: one case with its similar cases, and the full text of
// one law. Each dialog is a page of the root window's page stack (its pushPageWithTransition), above every screen.
//
//   CardDialogs.showCaseDetail(root, services, item.caseId, item.caseName)
//   CardDialogs.showLegalContent(root, services, item.factId, item.factName, item.factOrder)
//
// `context` is any item of the window (or the window itself). Both answer false, opening nothing, when the window
// has no page stack.
#include <chrono>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class CardServices;

class CardDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // The case dialog's page changes over this time, drawn unchanged throughout; the law dialog's at once.
  static constexpr std::chrono::milliseconds kCaseDetailTransition{150};
  static constexpr std::chrono::milliseconds kLegalContentTransition{0};

  static const QUrl& caseDetailUrl();
  static const QUrl& legalContentUrl();

  using QObject::QObject;

  Q_INVOKABLE bool showCaseDetail(QObject* context, dorvane::CardServices* services, const QString& caseId,
                                  const QString& caseName);
  Q_INVOKABLE bool showLegalContent(QObject* context, dorvane::CardServices* services, const QString& factId,
                                    const QString& factName, const QString& factOrder);

  // Pushes the dialog at `url` with `properties` onto the page stack of `context`'s window.
  static bool pushDialog(QObject* context, const QUrl& url, const QVariantMap& properties,
                         std::chrono::milliseconds transition);
};

}  // namespace dorvane
