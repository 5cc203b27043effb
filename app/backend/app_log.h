#pragma once

// The application log as the login, update and root flows write it: every level on the console, warnings and
// worse also in client.log. Never hand it a credential.

#include <exception>

#include <QString>

namespace dorvane {

class AppLog {
 public:
  virtual ~AppLog() = default;

  virtual void info(const QString& message) = 0;
  virtual void warning(const QString& message, std::exception_ptr error = nullptr) = 0;
  virtual void error(const QString& message, std::exception_ptr error = nullptr) = 0;
};

}  // namespace dorvane
