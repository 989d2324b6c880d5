add_numlib_test(zarn36_cubic_test LIBS zarn36_core SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cubic_family_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cubic_form_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cubic_logit_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cubic_fit_test.cpp)
