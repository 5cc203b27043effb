#pragma once

// Keeps the messages of the given kinds Qt prints (qWarning by default; the QML engine tells of an incubation
// that came to nothing as information) while it lives, instead of printing them. Others go on as before.
#include <initializer_list>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace dorvane::testing {

class WarningCapture {
 public:
  explicit WarningCapture(std::initializer_list<QtMsgType> kinds = {QtWarningMsg})
      : kinds_(kinds), previous_(qInstallMessageHandler(capture)) {
    current() = this;
  }
  ~WarningCapture() {
    current() = nullptr;
    qInstallMessageHandler(previous_);
  }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  QStringList lines;

 private:
  static WarningCapture*& current() {
    static WarningCapture* capture = nullptr;
    return capture;
  }
  static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    WarningCapture* self = current();
    if (self != nullptr && self->kinds_.contains(type)) {
      self->lines << message;
    } else if (self != nullptr && self->previous_ != nullptr) {
      self->previous_(type, context, message);
    }
  }

  QList<QtMsgType> kinds_;
  QtMessageHandler previous_;
};

}  // namespace dorvane::testing
