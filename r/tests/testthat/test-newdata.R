# Bad newdata and model files give R errors that say what is wrong.

quiet <- function(expr) suppressWarnings(suppressMessages(expr))
ir <- quiet(zarn36(Sepal.Length ~ ., data = iris, mi = 2))
aq <- quiet(zarn36(Ozone ~ ., data = airquality, categorical = "Month"))

test_that("newdata without a column the model needs is refused by name", {
  expect_error(predict(ir, iris[-2]), "newdata has no column 'Sepal.Width' \\(the model needs it\\)")
  expect_error(predict(ir, iris[c("Species")]), "no column 'Sepal.Width', 'Petal.Length', 'Petal.Width'")
  from_file <- read_model(local({
    f <- tempfile(fileext = ".json")
    write_model(ir, f)
    f
  }))
  expect_error(predict(from_file, iris[-5]), "no column 'Species'")
  expect_error(predict(ir, 1:3), "newdata must be a data frame")
})

test_that("a column of NA alone (logical in R) predicts as missing", {
  new <- iris[1:3, ]
  new$Petal.Width <- NA
  new$Species <- NA
  expect_identical(unname(predict(ir, new)), rep(NA_real_, 3))
})

test_that("a category the fit never saw is an error, or predicts as unseen when asked", {
  new <- iris[c(1, 51), ]
  new$Species <- factor(c("setosa", "atlantica"))
  expect_error(predict(ir, new), "column 'Species' holds a level the fit never saw: atlantica")
  expect_warning(p <- predict(ir, new, unseen = "predict"), "atlantica")
  expect_identical(unname(p[1]), unname(predict(ir, iris[1, ])))
  month <- airquality[1:3, ]
  month$Month <- c(5, 10, 11)
  expect_error(predict(aq, month), "column 'Month' holds levels the fit never saw: 10, 11")
})

test_that("a damaged or missing model file is refused", {
  f <- tempfile(fileext = ".json")
  write_model(ir, f)
  text <- readLines(f)
  writeLines(sub('"zarn36-model"', '"other"', text), f)
  expect_error(read_model(f), "format")
  writeLines(text[1:5], f)
  expect_error(read_model(f), "JSON")
  expect_error(read_model(file.path(tempdir(), "none.json")), "none.json")
})
