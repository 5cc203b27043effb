#pragma once

// The two failures of an update view, tracked and recorded the same way by the reminder and the force dialog.

namespace dorvane {

class EventTracker;

inline constexpr char16_t kDownloadFailedText[] = u"下载失败，请稍后重试";
inline constexpr char16_t kLaunchFailedText[] = u"启动安装程序失败";

void reportInstallerDownloadFailure(EventTracker& tracker);
void reportInstallerLaunchFailure(EventTracker& tracker);

}  // namespace dorvane
