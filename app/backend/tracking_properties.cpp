/*
 * Builds the property objects that describe the machine and the channel. The system one is read
 * from the device once and then served from built_, so later changes to the machine are not seen
 * by this object.
 */
#include "backend/tracking_properties.h"

#include "backend/app_logger.h"
#include "common/platform_values.h"

namespace dorvane {

TrackingSystemProperty::TrackingSystemProperty(const DeviceInfoReader& device, QString appVersion)
    : device_(device), appVersion_(std::move(appVersion)) {}

Json TrackingSystemProperty::build() {
  if (!built_) {
    const DeviceInfo info = device_.read();
    Json properties = Json::object();
    properties["os"] = kWirePlatform;
    properties["os_version"] = utf8(info.osRelease.isEmpty() ? info.osVersion : info.osRelease);
    properties["app_version"] = utf8(appVersion_);
    properties["device_type"] = "desktop";
    if (info.vendor) properties["device_brand"] = utf8(*info.vendor);
    if (info.product) properties["device_model"] = utf8(*info.product);
    // One readable value is enough to skip the warning, and because the result is kept it is
    // logged at most once per object.
    if (!info.vendor && !info.product) {
      AppLogger::warning(QStringLiteral("补充 systemProperty 设备信息失败: DMI 厂商和型号不可读"));
    }
    built_ = std::move(properties);
  }
  return *built_;
}

Json trackingGlobalProperties() {
  Json properties = Json::object();
  properties["utm_channel"] = "CLIENT_OFFICIAL";
  return properties;
}

}  // namespace dorvane
