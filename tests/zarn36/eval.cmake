# Evaluator and entry-point tests of the spline library.
add_numlib_test(zarn36_eval_test LIBS zarn36_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/eval_forms_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eval_units_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eval_cubic_record_test.cpp)
add_numlib_test(zarn36_entry_test LIBS zarn36_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/entry_predict_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_fit_test.cpp)
