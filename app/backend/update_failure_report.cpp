/*
 * Records a failed installer download or launch twice, as an unsuccessful download-result event
 * and as an error-level system exception, with the same reason text in both.
 */
#include "backend/update_failure_report.h"

#include "backend/event_tracker.h"

namespace dorvane {

using namespace Qt::StringLiterals;
namespace {

void report(EventTracker& tracker, const char* stage, const char16_t* reason, const char* exceptionType) {
  const QString text = QString::fromUtf16(reason);
  tracker.track(u"vellomir_app_update_download_result"_s,
                {{"vellomir_is_success", false}, {"vellomir_stage", stage}, {"vellomir_fail_reason", text.toStdString()}});
  tracker.trackSystemException(QString::fromUtf16(kLevelError), text, QString::fromUtf8(exceptionType));
}

}  // namespace

void reportInstallerDownloadFailure(EventTracker& tracker) {
  report(tracker, "下载", kDownloadFailedText, "更新包下载失败");
}

// A failed launch goes out under the same event as a failed download; only its stage and reason
// tell the two apart.
void reportInstallerLaunchFailure(EventTracker& tracker) {
  report(tracker, "安装", kLaunchFailedText, "更新安装启动失败");
}

}  // namespace dorvane
