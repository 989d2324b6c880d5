# Partial dependence drawn with base graphics on a PNG device.

quiet <- function(expr) suppressWarnings(suppressMessages(expr))
aq <- quiet(zarn36(Ozone ~ ., data = airquality, categorical = "Month", mi = 2))

drawn <- function(expr) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 800, height = 600)
  on.exit(if (file.exists(f)) unlink(f))
  force(expr)
  grDevices::dev.off()
  file.size(f)
}

test_that("every variable, pairs and a categorical variable draw", {
  expect_gt(drawn(plot(aq)), 5000)
  expect_gt(drawn(plot(aq, which = list("Month", c("Temp", "Wind"), c("Wind", "Month")))), 5000)
  expect_gt(drawn(plot(aq, which = "Temp", form = "cubic", data = airquality[1:50, ])), 2000)
})

test_that("a model read from a file draws on its kept rows, and asks for data without them", {
  f <- tempfile(fileext = ".json")
  write_model(aq, f)
  expect_gt(drawn(plot(read_model(f), which = "Temp")), 2000)
  write_model(aq, f, keep_data = FALSE)
  expect_error(plot(read_model(f)), "keeps no training rows: give data")
  expect_error(plot(aq, which = "Nope"), "Nope")
})

test_that("a model of several classes draws every class, or one class's model", {
  d <- transform(iris, g = factor(rep(c("a", "b", "c"), 50)))
  ir <- quiet(zarn36(Species ~ ., data = d, logistic = 1))
  expect_gt(drawn(plot(ir)), 5000)
  expect_gt(drawn(plot(ir, which = list("g", c("Petal.Length", "Petal.Width")), form = "cubic")), 5000)
  expect_gt(drawn(plot(ir, class = "virginica", which = "Petal.Width")), 2000)
  expect_error(plot(ir, class = "rosea"), "not a class of the model")
})
