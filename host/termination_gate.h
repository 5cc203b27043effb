#pragma once

// Whether the process may end on a termination request (SIGTERM, SIGINT, SIGHUP). The program quits only
// through the application: a request is refused and announced to it once per process as "requestTerminate";
// the application runs its exit sequence and ends it with "exitApp", after which every request is granted.
#include <functional>

namespace dorvane {

class TerminationGate {
 public:
  // `announce`: sends "requestTerminate" to the application.
  explicit TerminationGate(std::function<void()> announce) : announce_(std::move(announce)) {}

  // One termination request; true grants it (the process may end now).
  bool requestTermination();
  // The application has finished its exit sequence ("exitApp"). Never undone.
  void allowTermination() { allowed_ = true; }

  bool terminationAllowed() const { return allowed_; }
  bool announced() const { return announced_; }

 private:
  std::function<void()> announce_;
  bool allowed_ = false;
  bool announced_ = false;
};

}  // namespace dorvane
