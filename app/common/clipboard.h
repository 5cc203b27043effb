#pragma once

// The system clipboard's text, as the web pages' context menu and the chat copy and paste it. SystemClipboard
// is the application's clipboard; FakeClipboard (fake_clipboard.h) keeps the text for tests.
#include <QObject>
#include <QString>

namespace dorvane {

class Clipboard : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Empty when the clipboard holds no text.
  virtual QString text() const = 0;
  virtual void setText(const QString& text) = 0;
};

// The clipboard of the windowing system (QGuiApplication::clipboard()); needs a QGuiApplication.
class SystemClipboard final : public Clipboard {
  Q_OBJECT

 public:
  using Clipboard::Clipboard;

  QString text() const override;
  void setText(const QString& text) override;
};

}  // namespace dorvane
