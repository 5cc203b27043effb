/*
 * Turns a caught exception into text: a null pointer gives an empty string, a non-standard
 * exception a fixed message.
 */
#include "backend/backend_calls.h"

#include <stdexcept>

namespace dorvane {

using namespace Qt::StringLiterals;

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return u"未知错误"_s;
  }
}

}  // namespace dorvane
