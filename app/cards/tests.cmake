# The result cards' tests run the detail requests against the stand-in backend in the same process.
if(TARGET app_cards_tests AND TARGET dorvane_standin_backend)
  target_link_libraries(app_cards_tests PRIVATE dorvane_standin_backend)
endif()
