#pragma once

// Points the process's HOME at a folder of the test (or removes it) while it lives, and puts the previous value
// back afterwards, so that code reading HOME itself (the skills, plugins and experts libraries) stays inside the
// test's own folders.
#include <optional>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace dorvane::testing {

class TemporaryHome {
 public:
  // `home`: the folder HOME names; nothing: HOME unset.
  explicit TemporaryHome(std::optional<QString> home) {
    if (qEnvironmentVariableIsSet("HOME")) previous_ = qgetenv("HOME");
    if (home) {
      qputenv("HOME", home->toUtf8());
    } else {
      qunsetenv("HOME");
    }
  }
  ~TemporaryHome() {
    if (previous_) {
      qputenv("HOME", *previous_);
    } else {
      qunsetenv("HOME");
    }
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

 private:
  std::optional<QByteArray> previous_;
};

}  // namespace dorvane::testing
