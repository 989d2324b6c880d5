# Categorical subset search and sample-reuse tests of the spline library.
add_numlib_test(zarn36_reuse_test LIBS zarn36_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/reuse_csp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reuse_cv_test.cpp)
