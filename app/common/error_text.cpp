/*
 * Rethrows the stored exception to sort it by type, because an exception_ptr offers no direct
 * access to its object.
 */
#include "common/error_text.h"

namespace dorvane {

QString errorText(const std::exception_ptr& error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace dorvane
