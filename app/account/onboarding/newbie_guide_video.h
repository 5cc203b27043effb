#pragma once

// Where the onboarding guide's video is fetched: the media host of the build (DORVANE_GUIDE_VIDEO_HOST), or, in a
// build without one, the origin of the backend's API root (the local stand-in serves the video there).
#include <QString>
#include <QUrl>

namespace dorvane {

class EnvConfig;

inline constexpr char kNewbieGuideVideoPath[] = "/vellomir/material/newbieguide.mp4";

// `host` with one trailing "/" removed, followed by the video's path.
QUrl newbieGuideVideoUrl(const QString& host);
// The build's media host, else the API root's origin.
QString newbieGuideVideoHost(const EnvConfig& env);

}  // namespace dorvane
