#pragma once

// The platform services the chat screen uses, in the chat's own terms: thin adapters over the application's
// file-picker and clipboard services (common/file_picker.h, common/clipboard.h), whose fakes the tests use.
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Clipboard;
class FilePicker;

class ChatFilePicker {
 public:
  explicit ChatFilePicker(FilePicker& picker) : picker_(picker) {}
  // Several files of any type; empty when cancelled.
  QCoro::Task<QStringList> pickFiles();
  // One folder; none when cancelled.
  QCoro::Task<std::optional<QString>> pickFolder();

 private:
  FilePicker& picker_;
};

class ChatClipboard {
 public:
  explicit ChatClipboard(Clipboard& clipboard) : clipboard_(clipboard) {}
  // The clipboard's plain text; empty when it holds none.
  QCoro::Task<QString> readPlainText();

 private:
  Clipboard& clipboard_;
};

// The file paths the clipboard holds. On this platform it answers none, and the paste shortcut pastes text.
class ClipboardAttachmentService {
 public:
  QCoro::Task<QStringList> readAttachmentPaths() { co_return QStringList(); }
};

}  // namespace dorvane
