# Prediction benchmarks of the spline library.
add_numlib_bench(zarn36_eval_bench LIBS zarn36_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/eval_bench.cpp)
