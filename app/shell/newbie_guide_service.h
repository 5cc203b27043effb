#pragma once

// Whether the onboarding guide is due, and recording that it was seen. The guide's own issue brings the real
// service; until then the guide is never due.
namespace dorvane {

class NewbieGuideService {
 public:
  virtual ~NewbieGuideService() = default;
  virtual bool shouldShow() { return false; }
  virtual void markSeen() {}
};

}  // namespace dorvane
