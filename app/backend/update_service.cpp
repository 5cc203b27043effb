/*
 * Talks to the backend about versions and handles the installer. A check posts the platform and
 * architecture, judges the answer step by step and maps exceptions to texts for the user, while a
 * version report only logs how it went. Downloads are passed to downloadInstallerFile, and a
 * launch hands the file's path to the opener and logs whether the desktop took it.
 */
#include "backend/update_service.h"

#include <QNetworkAccessManager>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/log_printer.h"
#include "backend/installer_download.h"
#include "common/url_opener.h"
#include "backend/version_compare.h"
#include "common/platform_values.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

// The distribution channel this build reports its version for.
constexpr char kReleaseChannel[] = "CLIENT_OFFICIAL";

// Backend callers hand the request client their payload as {"data": payload}.
nlohmann::ordered_json wrapData(nlohmann::ordered_json payload) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["data"] = std::move(payload);
  return body;
}

}  // namespace

UpdateService::UpdateService(BackendCalls& backend, AppLog& log, UrlOpener& opener)
    : backend_(backend), log_(log), opener_(opener) {}

// Defined here, where QNetworkAccessManager is a complete type; the header only declares it, and
// the unique_ptr must be able to delete it.
UpdateService::~UpdateService() = default;

QNetworkAccessManager& UpdateService::network() {
  // Made on the first download and shared by later ones, so a run without downloads creates none.
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  return *network_;
}

// The version is taken by value because it is read after the wait, when the caller's string may be
// gone.
QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdate(QString currentVersion) {
  std::exception_ptr failure;
  try {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["platform"] = kWirePlatform;
    payload["arch"] = kWireArchitecture;
    auto request = backend_.post(u"/vellomir/version/latestVersion"_s, wrapData(std::move(payload)), /*needAuth=*/false);
    const nlohmann::ordered_json response = co_await std::move(request);
    const auto data = response.find("data");
    // A missing "data" and a null one count as the same failure. find also gives end() when the
    // answer is not an object, so that case ends here too.
    if (data == response.end() || data->is_null()) co_return UpdateCheckFailed{u"获取版本信息失败"_s};
    // A field of the wrong type raises here and is handled after the catch, unlike an empty or
    // absent one, which isValid turns away.
    const LatestVersionInfo info = LatestVersionInfo::fromJson(*data);
    if (!info.isValid()) co_return UpdateCheckFailed{u"版本信息不完整"_s};
    log_.info(u"检查更新: 当前版本="_s + currentVersion + u", 最新版本="_s + info.version);
    // With 1.2.3 running, 1.2.4 is an update, while 1.2.3-rc1 and 1.2.3+9 are not newer and give
    // UpToDate.
    if (isNewerVersion(currentVersion, info.version)) co_return UpdateAvailable{info, currentVersion};
    co_return UpToDate{};
  } catch (...) {
    failure = std::current_exception();
  }
  // Business and transport failures return fixed texts and leave at once. Only the other kind
  // reaches the error log below and shows the exception's own text.
  switch (backend_.failureKind(failure)) {
    case BackendFailureKind::business:
      co_return UpdateCheckFailed{u"检查更新失败，请稍后重试"_s};
    case BackendFailureKind::transport:
      co_return UpdateCheckFailed{u"网络连接失败，请检查网络"_s};
    case BackendFailureKind::other:
      break;
  }
  log_.error(u"检查更新异常: "_s + errorText(failure), failure);
  co_return UpdateCheckFailed{u"检查更新失败: "_s + errorText(failure)};
}

bool UpdateService::isNewerVersion(const QString& current, const QString& latest) {
  // The qualification is needed: without it the name would find this member again and recurse
  // without end.
  return dorvane::isNewerVersion(current, latest);
}

QCoro::Task<std::optional<QString>> UpdateService::downloadInstaller(QString downloadUrl, QString sha256,
                                                                     std::function<void(double)> onProgress,
                                                                     std::function<void(QString)> onStatus) {
  auto task = downloadInstallerFile(
      network(), log_, {std::move(downloadUrl), std::move(sha256), std::move(onProgress), std::move(onStatus)});
  co_return co_await std::move(task);
}

QCoro::Task<bool> UpdateService::launchInstaller(QString installerPath) {
  // Bound before the wait, so the lines after it do not reach the log through the service, which
  // may be gone by then.
  AppLog& log = log_;
  auto open = opener_.openPath(installerPath);
  const bool launched = co_await std::move(open);
  if (launched) {
    log.info(u"已启动安装程序: "_s + installerPath);
  } else {
    log.error(u"启动安装程序失败: 桌面未能打开 "_s + installerPath);
  }
  co_return launched;
}

QCoro::Task<void> UpdateService::reportVersion(QString version) {
  try {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["platform"] = kWirePlatform;
    payload["version"] = version.toStdString();
    payload["clientChannel"] = kReleaseChannel;
    payload["arch"] = kWireArchitecture;
    auto request = backend_.post(u"/vellomir/clientVersion/report"_s, wrapData(std::move(payload)), /*needAuth=*/true);
    // The answer's content is not looked at; a report counts as done unless the call raises.
    co_await std::move(request);
    log_.info(u"客户端版本上报成功: platform="_s + QLatin1String(kWirePlatform) +
              u", arch="_s + QLatin1String(kWireArchitecture) + u", version="_s + version +
              u", channel="_s + QLatin1String(kReleaseChannel));
  } catch (...) {
    log_.warning(u"客户端版本上报失败: "_s + errorText(std::current_exception()), std::current_exception());
  }
}

}  // namespace dorvane
