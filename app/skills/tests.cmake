# The skill and plugin store's tests run their requests and downloads against the stand-in backend in the same
# process.
if(TARGET app_skills_tests AND TARGET dorvane_standin_backend)
  target_link_libraries(app_skills_tests PRIVATE dorvane_standin_backend)
endif()
