# The onboarding guide's build setting: the media host its introduction video is fetched from. Empty: the API
# root's origin (the local stand-in serves the video). Only newbie_guide_video.cpp includes the header.
set(DORVANE_GUIDE_VIDEO_HOST "" CACHE STRING
  "Media host of the onboarding guide's video, e.g. https://host (https unless the host is loopback); empty: the API root's origin")
dorvane_check_backend_address(DORVANE_GUIDE_VIDEO_HOST)
configure_file(${CMAKE_CURRENT_LIST_DIR}/onboarding_settings.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/account/onboarding/onboarding_settings.h @ONLY)
