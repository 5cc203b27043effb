#pragma once

#include <QString>

namespace dorvane {

// The failure reason tracking records for a failed task action, from the error's text: "超时" for a time-out,
// "网络异常" for a connection problem, "服务端错误" for anything else (a missing model included).
QString cronFailReason(const QString& errorText);

}  // namespace dorvane
