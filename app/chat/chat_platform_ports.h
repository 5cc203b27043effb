#pragma once

// The platform services the chat screen uses, through narrow interfaces so that its rules are tested with
// fakes: the native open panels and the clipboard's text.
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

class ChatFilePicker {
 public:
  virtual ~ChatFilePicker() = default;
  // Several files of any type; empty when cancelled.
  virtual QCoro::Task<QStringList> pickFiles() = 0;
  // One folder; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
};

class ChatClipboard {
 public:
  virtual ~ChatClipboard() = default;
  // The clipboard's plain text; empty when it holds none.
  virtual QCoro::Task<QString> readPlainText() = 0;
};

// The file paths the clipboard holds. On this platform it answers none, and the paste shortcut pastes text.
class ClipboardAttachmentService {
 public:
  QCoro::Task<QStringList> readAttachmentPaths() { co_return QStringList(); }
};

}  // namespace dorvane
