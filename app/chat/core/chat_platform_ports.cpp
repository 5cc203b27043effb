/*
 * Turns the chat's file and clipboard requests into calls on the application's services and hands
 * the answers back as coroutine results. An empty folder path from the picker becomes nullopt, so
 * callers need not test for empty text.
 */
#include "chat/core/chat_platform_ports.h"

#include "common/clipboard.h"
#include "common/file_picker.h"

namespace dorvane {

QCoro::Task<QStringList> ChatFilePicker::pickFiles() {
  auto opening = picker_.openFiles(OpenFilesRequest{.multiple = true});
  QStringList files = co_await opening;
  co_return files;
}

QCoro::Task<std::optional<QString>> ChatFilePicker::pickFolder() {
  auto choosing = picker_.chooseFolder(QString());
  const QString folder = co_await choosing;
  if (folder.isEmpty()) co_return std::nullopt;
  co_return std::optional<QString>(folder);
}

QCoro::Task<QString> ChatClipboard::readPlainText() {
  const QString text = clipboard_.text();
  co_return QString(text);
}

}  // namespace dorvane
