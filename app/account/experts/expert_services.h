#pragma once

// The application's expert services, made once for the logged-in main screen and shared by the expert store and
// the chat: the backend calls, the role files on disk and the shared holders (the list is fetched once when
// they are made; the store fetches it again when it opens).
#include <memory>

#include <QObject>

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

 private:
  std::unique_ptr<ExpertApi> api_;
  std::unique_ptr<ExpertRepository> repository_;
  std::unique_ptr<ExpertHolders> holders_;
};

}  // namespace dorvane
