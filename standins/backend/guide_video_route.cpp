/*
 * Serves the compiled-in guide video without a login; the size is passed explicitly because the
 * bytes may contain NULs.
 */
#include <string>

#include "guide_video_data.h"
#include "routes.h"

namespace dorvane::standin {

void AddGuideVideoRoute(RouteTable& routes) {
  routes.AddRaw("GET", std::string(kGuideVideoPath), Access::kOpen, [](const ApiCall&, httplib::Response& response) {
    response.set_content(std::string(reinterpret_cast<const char*>(kGuideVideo), kGuideVideoSize), "video/mp4");
  });
}

}  // namespace dorvane::standin
