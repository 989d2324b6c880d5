library(testthat)
library(zarn36)

test_check("zarn36")
