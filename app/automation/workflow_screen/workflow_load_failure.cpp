/*
 * Sorts a stored exception into one of three kinds by its type and fills in the texts for the log,
 * the tracker and the user.
 */
#include "automation/workflow_screen/workflow_load_failure.h"

#include "backend/format_error.h"
#include "common/error_text.h"

namespace dorvane {

WorkflowLoadFailure describeWorkflowLoadFailure(const std::exception_ptr& error, const QString& path) {
  try {
    // An exception_ptr cannot be inspected directly, so it is thrown again and the handlers pick
    // the type. `error` must not be null: rethrowing a null pointer is undefined.
    std::rethrow_exception(error);
  } catch (const WorkflowFileReadError&) {
    return {WorkflowLoadFailure::Kind::unreadable, QStringLiteral("工作流文件读取失败: ") + path, errorText(error),
            QStringLiteral("读取文件失败，请检查文件权限或路径")};
  } catch (const FormatError& format) {
    return {WorkflowLoadFailure::Kind::badFormat, QStringLiteral("工作流文件格式不合法: ") + path, format.message(),
            format.message()};
  } catch (...) {
    return {WorkflowLoadFailure::Kind::other, QStringLiteral("加载工作流失败"), errorText(error),
            QStringLiteral("加载失败，请稍后重试")};
  }
}

}  // namespace dorvane
