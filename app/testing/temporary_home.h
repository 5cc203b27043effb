#pragma once

// Points a variable of the process's environment at a folder of the test (or removes it) while it lives, and puts
// the previous value back afterwards: HOME, so that code reading it itself (the skills, plugins and experts
// libraries) stays inside the test's own folders, or TMPDIR, where the system's temporary folder is.
#include <optional>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace dorvane::testing {

class TemporaryVariable {
 public:
  // `value` nothing: the variable unset.
  TemporaryVariable(const char* name, std::optional<QString> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
    if (value) {
      qputenv(name, value->toUtf8());
    } else {
      qunsetenv(name);
    }
  }
  ~TemporaryVariable() {
    if (previous_) {
      qputenv(name_, *previous_);
    } else {
      qunsetenv(name_);
    }
  }
  TemporaryVariable(const TemporaryVariable&) = delete;
  TemporaryVariable& operator=(const TemporaryVariable&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

class TemporaryHome : public TemporaryVariable {
 public:
  // `home`: the folder HOME names; nothing: HOME unset.
  explicit TemporaryHome(std::optional<QString> home) : TemporaryVariable("HOME", std::move(home)) {}
};

}  // namespace dorvane::testing
