#pragma once

// Handing a card's file or folder to the desktop (the UrlOpener) with the notices the user reads; the GUI thread
// never waits for the desktop. A notice shows only while `view`, the view that asked, is still there: none once it
// is gone, and none at all for a null `view`.
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class CardServices;

// The file or folder with its default application; "无法打开文件" when the desktop could not take it.
QCoro::Task<void> openWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view);
// The same for a file that must exist: a missing one only gives "文件不存在或已被移动".
QCoro::Task<void> openExistingFileWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view);
// The file shown selected in its folder; "无法打开文件夹" when that failed.
QCoro::Task<void> revealWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view);

}  // namespace dorvane
