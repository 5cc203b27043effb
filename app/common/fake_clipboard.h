#pragma once

// A Clipboard for tests: one text in memory, and every text put on it in order.
#include <QStringList>

#include "common/clipboard.h"

namespace dorvane {

class FakeClipboard final : public Clipboard {
  Q_OBJECT

 public:
  using Clipboard::Clipboard;

  QString text() const override { return text_; }
  void setText(const QString& text) override {
    text_ = text;
    written << text;
  }

  QStringList written;

 private:
  QString text_;
};

}  // namespace dorvane
