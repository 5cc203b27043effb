/*
 * Builds the backend client and the services on top of it, and owns them all. Preferences and
 * device identity come first, the request client uses them, and tracking and the account services
 * use the request client. Tracking needs the request client to exist, so the link back is set only
 * in the constructor body.
 */
#include "backend/backend_services.h"

#include "common/build_settings.h"

namespace dorvane {

// Members are initialised in the order the class declares them, whatever this list says; each must
// be declared after the ones it is built from.
BackendServices::BackendServices(Options options)
    : clock_(options.clock),
      clientVersion_(options.clientVersion.isEmpty() ? QString::fromLatin1(kApplicationVersion)
                                                     : options.clientVersion),
      preferences_(std::make_unique<PreferencesStack>(options.preferencesFile, std::move(options.credentials))),
      device_(options.device ? std::move(options.device) : std::make_unique<DeviceInfoReader>()),
      deviceId_(std::make_unique<TrackingDeviceId>(preferences_->preferences(), *device_)),
      systemProperty_(std::make_unique<TrackingSystemProperty>(*device_, clientVersion_)),
      request_(std::make_unique<Request>(options.env ? *options.env : EnvConfig::current(),
                                         preferences_->preferences(), *deviceId_, clock_, clientVersion_,
                                         options.httpLimits)),
      tracking_(std::make_unique<TrackingService>(*request_, *deviceId_, *systemProperty_, clock_)),
      sorvell_(std::make_unique<SorvellService>(*request_, preferences_->preferences(), *tracking_, clock_)),
      login_(std::make_unique<LoginService>(*request_, clock_)),
      user_(std::make_unique<UserService>(*request_)),
      payment_(std::make_unique<PaymentService>(*request_)),
      legalAgent_(std::make_unique<LegalAgentApi>(*request_)) {
  request_->setTracking(tracking_.get());
}

BackendServices::~BackendServices() {
  // The request client outlives the tracking service in the member order; make sure it no longer reports to it.
  request_->setTracking(nullptr);
}

}  // namespace dorvane
