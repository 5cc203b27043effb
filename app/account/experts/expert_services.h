#pragma once

// The application's expert services, made once for the logged-in main screen and shared by the expert store and
// the chat: the backend calls, the role files on disk and the shared holders (the list is fetched once when
// they are made; the store fetches it again when it opens). They go with the main screen (a logout): their
// lifetime ends before any of them goes, and the downloads still running end with their network clients.
#include <memory>

#include <QObject>

#include "backend/service_lifetime.h"

namespace dorvane {

class Clock;
class EventTracker;
class ExpertApi;
class ExpertHolders;
class ExpertRepository;
class Preferences;
class Request;

class ExpertServices : public QObject {
  Q_OBJECT

 public:
  ExpertServices(Request& request, Preferences& preferences, Clock& clock, EventTracker* tracker,
                 QObject* parent = nullptr);
  ~ExpertServices() override;

  ExpertApi& api() { return *api_; }
  ExpertRepository& repository() { return *repository_; }
  ExpertHolders& holders() { return *holders_; }
  // What the callers that await these services ask once resumed.
  ServiceLifetime::Token lifetime() const { return lifetime_.token(); }

 private:
  ServiceLifetime lifetime_;
  std::unique_ptr<ExpertApi> api_;
  std::unique_ptr<ExpertRepository> repository_;
  std::unique_ptr<ExpertHolders> holders_;
};

}  // namespace dorvane
