#pragma once

// The chat's silent refresh of the model-access token, used when the engine reports an expired token: with
// the stored login token and user id it asks the token service for a new model-access token and then pushes
// the engine's model configuration again. Callers of one refresher share the refresh in flight.
#include <functional>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Preferences;
class SorvellService;
class TrackingService;

struct ChatAuthRefresherServices {
  Preferences* preferences = nullptr;
  SorvellService* sorvell = nullptr;
  TrackingService* tracking = nullptr;  // null: failures are only logged
  // Pushes the engine's model configuration again; true when the engine took it.
  std::function<QCoro::Task<bool>()> refreshEngineConfig;
};

// A refresher answering true when a fresh token is in place. A call while one refresh runs gets that
// refresh's answer; a call after it ended starts a new one. Never throws.
std::function<QCoro::Task<bool>()> buildAuthTokenSilentRefresher(ChatAuthRefresherServices services);

}  // namespace dorvane
