# The automation tests run tasks and workflow nodes through the real engine against its chat-completions
# stand-in.
if(TARGET app_automation_tests)
  target_link_libraries(app_automation_tests PRIVATE borvik_testing)
endif()
