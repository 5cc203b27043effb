#pragma once

// The failure reason of a store action's error, as the result events carry it: "超时" for a text holding
// "timeout" or "timed out", "网络异常" for "socket", "network", "connection" or "failed host lookup",
// "服务端错误" for "http", "404", "500" or "status" (tested in that order on the lower-cased text), otherwise the
// text itself, cut to its first 200 UTF-16 units (never inside a surrogate pair).
#include <QString>
#include <exception>

namespace dorvane {

QString storeFailureReason(const QString& errorText);
// The reason of an error object's text (common/error_text.h); the empty text for no error.
QString storeFailureReason(const std::exception_ptr& error);

}  // namespace dorvane
