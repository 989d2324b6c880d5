# R's conventions over the host core: formulas, data, subsets, weights, missing values,
# column types, and the methods of a fitted model.

quiet <- function(expr) suppressWarnings(suppressMessages(expr))

aq <- quiet(zarn36(Ozone ~ ., data = airquality, categorical = "Month", mi = 2))

test_that("the formula chooses the predictors and transforms through model.frame", {
  two <- zarn36(Ozone ~ Temp + Wind, data = airquality) |> quiet()
  expect_identical(two$predictors, c("Temp", "Wind"))
  dropped <- zarn36(Ozone ~ . - Day, data = airquality) |> quiet()
  expect_false("Day" %in% dropped$predictors)

  logged <- zarn36(log(Ozone) ~ log(Wind) + Temp, data = airquality) |> quiet()
  expect_identical(logged$response, "log(Ozone)")
  expect_identical(logged$predictors, c("log(Wind)", "Temp"))
  # newdata holds the raw columns; the formula transforms them as at the fit.
  by_hand <- read_model(local({
    f <- tempfile(fileext = ".json")
    write_model(logged, f)
    f
  }))
  raw <- airquality[1:20, ]
  expect_identical(predict(logged, raw),
                   predict(by_hand, data.frame(`log(Wind)` = log(raw$Wind), Temp = raw$Temp,
                                               check.names = FALSE)))
  expect_error(zarn36(Ozone ~ Temp * Wind, data = airquality), "interactions")
})

test_that("subset, weights and na.action act as in R's other fitting functions", {
  sub <- zarn36(Ozone ~ ., data = airquality, subset = Month > 6) |> quiet()
  direct <- zarn36(Ozone ~ ., data = airquality[airquality$Month > 6, ]) |> quiet()
  expect_identical(coef(sub), coef(direct))

  # The weights column is no predictor, also under `.`.
  w <- zarn36(mpg ~ ., data = mtcars, weights = wt) |> quiet()
  expect_identical(w$weights, "wt")
  expect_false("wt" %in% w$predictors)
  expect_silent(predict(w, mtcars[setdiff(names(mtcars), "wt")]))
  expect_false(identical(coef(w), coef(zarn36(mpg ~ . - wt, data = mtcars) |> quiet())))

  expect_message(zarn36(Ozone ~ ., data = airquality) |> suppressWarnings(),
                 "airquality: 42 of 153 rows left out for missing values \\(Ozone 37, Solar.R 7\\)")
  expect_length(fitted(aq), 111)
  expect_identical(nobs(aq), 111L)
  ex <- zarn36(Ozone ~ ., data = airquality, na.action = na.exclude) |> quiet()
  expect_length(fitted(ex), 153)
  expect_length(residuals(ex), 153)
  expect_identical(unname(which(is.na(residuals(ex)))), which(!complete.cases(airquality)))
  plain <- zarn36(Ozone ~ ., data = airquality) |> quiet()
  expect_identical(fitted(ex)[complete.cases(airquality)], fitted(plain))
  expect_error(zarn36(Ozone ~ ., data = airquality, na.action = na.fail),
               "row 5: column 'Ozone'.*missing")
  # The core's hints spell settings as R's user writes them.
  holes <- iris
  holes$Sepal.Width[1:3] <- NA
  notes <- capture_messages(zarn36(Sepal.Length ~ ., data = holes))
  expect_match(notes, "most for Sepal.Width: na.action = \"impute\" keeps them", all = FALSE)
})

test_that("factors, text and logicals are categorical predictors", {
  d <- data.frame(y = mtcars$mpg, w = mtcars$wt, gear = factor(mtcars$gear),
                  am = mtcars$am == 1, carb = as.character(mtcars$carb))
  fit <- zarn36(y ~ ., data = d) |> quiet()
  roles <- vapply(fit$info$predictors, function(p) p$role, "")
  expect_identical(roles, c("ordinal", "categorical", "categorical", "categorical"))
  labels <- fit$info$predictors[[3]]$labels
  expect_identical(unlist(labels), c("FALSE", "TRUE"))
  expect_identical(predict(fit, d[1:5, ]), fitted(fit)[1:5])
})

test_that("dates and date-times are days since 1970-01-01", {
  day <- data.frame(y = sin(1:60 / 6), t = as.Date("2020-01-01") + 0:59)
  at <- data.frame(y = day$y, t = as.POSIXct(day$t, tz = "UTC"))
  num <- data.frame(y = day$y, t = as.numeric(day$t))
  by_day <- zarn36(y ~ t, data = day) |> quiet()
  expect_identical(quiet(zarn36(y ~ t, data = at))$text, by_day$text)
  expect_identical(quiet(zarn36(y ~ t, data = num))$text, by_day$text)
  noon <- at
  noon$t <- noon$t + 43200
  expect_identical(predict(by_day, noon), predict(by_day, data.frame(t = num$t + 0.5)))
})

test_that("a non-numeric response is refused unless the fit is logistic", {
  expect_error(zarn36(Species ~ ., data = iris),
               "response 'Species' is a factor, not numbers.*logistic = 1")
  d <- data.frame(y = letters[1:10], x = 1:10)
  expect_error(zarn36(y ~ x, data = d), "response 'y' is text")
  many <- data.frame(y = rep(paste0("c", 1:101), 2), x = 1:202)
  expect_error(zarn36(y ~ x, data = many, logistic = 1), "2 to 100 values; it holds 101")
})

test_that("settings reach the fit and bad ones are refused with their name", {
  fit <- zarn36(Ozone ~ ., data = airquality, nk = 11, df = 2, speed = 2) |> quiet()
  expect_identical(fit$info$settings$nk, 11L)
  expect_identical(fit$info$settings$df, 2)
  one <- zarn36(Ozone ~ ., data = airquality, mi = 2, threads = 1) |> quiet()
  four <- zarn36(Ozone ~ ., data = airquality, mi = 2, threads = 4) |> quiet()
  expect_identical(four$text, one$text)
  expect_error(zarn36(Ozone ~ ., data = airquality, mi = NA), "mi must be a finite number")
  expect_error(zarn36(Ozone ~ ., data = airquality, nk = -1), "nk")
  expect_error(zarn36(Ozone ~ ., data = airquality, speed = "fast"), "speed")
  expect_error(zarn36(Ozone ~ ., data = airquality, categorical = "Nope"), "Nope")
  bad <- airquality
  bad$Wind[4] <- Inf
  expect_error(zarn36(Ozone ~ ., data = bad), "bad: row 4: column 'Wind'")
})

test_that("predict gives both forms in every type", {
  lin <- predict(aq, airquality)
  cub <- predict(aq, airquality, form = "cubic")
  expect_length(lin, 153)
  expect_false(identical(lin, cub))
  # Rows missing a predictor the form uses predict as NA.
  expect_identical(unname(is.na(lin)), is.na(airquality$Solar.R))
  expect_identical(predict(aq, airquality, type = "link"), lin)
  # A complete row far outside the data overflows the terms: its value is kept, with a
  # warning, never passed off as missing.
  far <- airquality[1:3, ]
  far$Temp[2] <- 1e20
  far$Solar.R[2] <- -1e20
  expect_warning(p <- predict(aq, far), "1 of 3 rows .* not a finite number")
  expect_true(is.infinite(p[[2]]) || is.nan(p[[2]]))
  expect_identical(p[-2], lin[1:3][-2])
  expect_error(predict(aq, airquality, type = "class"), "logistic model")

  tg <- zarn36(supp ~ len + dose, data = ToothGrowth, logistic = 1) |> quiet()
  p <- predict(tg, ToothGrowth)
  link <- predict(tg, ToothGrowth, type = "link")
  expect_true(all(p > 0 & p < 1))
  expect_equal(p, plogis(link), tolerance = 1e-6)
  cls <- predict(tg, ToothGrowth, type = "class")
  expect_identical(levels(cls), c("OJ", "VC"))
  expect_identical(as.character(cls), unname(ifelse(p >= 0.5, "VC", "OJ")))
  prob <- predict(tg, ToothGrowth, type = "prob")
  expect_identical(colnames(prob), c("OJ", "VC"))
  expect_equal(unname(rowSums(prob)), rep(1, 60))
  expect_identical(unname(residuals(tg)), (ToothGrowth$supp == "VC") - unname(fitted(tg)))
})

test_that("prediction intervals and standard errors come as predict.lm gives them", {
  iv <- zarn36(Ozone ~ ., data = airquality, intervals = TRUE) |> quiet()
  p <- predict(iv, airquality, interval = "prediction")
  expect_identical(colnames(p), c("fit", "lwr", "upr"))
  expect_identical(p[, "fit"], predict(iv, airquality))
  ok <- !is.na(p[, "fit"])
  expect_true(all(p[ok, "lwr"] < p[ok, "fit"] & p[ok, "fit"] < p[ok, "upr"]))
  half <- predict(iv, airquality, interval = "prediction", level = 0.5)
  expect_true(all((half[, "upr"] - half[, "lwr"] < p[, "upr"] - p[, "lwr"])[ok]))
  se <- predict(iv, airquality, se.fit = TRUE)
  expect_identical(names(se), c("fit", "se.fit"))
  expect_true(all(se$se.fit[ok] > 0))
  expect_identical(nrow(predict(iv, interval = "prediction")), nobs(iv))
  expect_error(predict(aq, airquality, interval = "prediction"), "fitted without intervals")
  expect_error(predict(iv, airquality, interval = "prediction", type = "link"), "type = \"response\"")
  expect_error(predict(iv, airquality, interval = "prediction", level = 1.5), "level")
})

test_that("a response family refits the basis and predicts the mean or the link", {
  pois <- zarn36(breaks ~ wool + tension, data = warpbreaks, family = "poisson") |> quiet()
  expect_identical(pois$info$family, "poisson")
  mean <- predict(pois, warpbreaks)
  expect_equal(mean, exp(predict(pois, warpbreaks, type = "link")))
  expect_match(summary(pois)$text, "poisson")
  neg <- transform(warpbreaks, breaks = -breaks)
  expect_error(zarn36(breaks ~ wool, data = neg, family = "poisson"), "row 1: column 'breaks'.*negative")
  expect_error(zarn36(breaks ~ wool, data = warpbreaks, family = "normal"), "family")
})

test_that("na.action = \"impute\" keeps the rows missing only predictors", {
  im <- zarn36(Ozone ~ ., data = airquality, na.action = "impute") |> quiet()
  expect_identical(nobs(im), sum(!is.na(airquality$Ozone)))
  expect_false(anyNA(predict(im, airquality)))
  expect_length(residuals(im), nobs(im))
})

test_that("coef, fitted, residuals and the basis agree with predict", {
  expect_identical(names(coef(aq))[1], "(Intercept)")
  expect_match(names(coef(aq))[-1], "^(max|\\[|\\()")
  expect_length(coef(aq, form = "cubic"), length(aq$info$cubic$terms) + 1)
  used <- complete.cases(airquality)
  expect_identical(fitted(aq), predict(aq, airquality)[used])
  expect_identical(unname(residuals(aq)), airquality$Ozone[used] - unname(fitted(aq)))
  for (form in c("linear", "cubic")) {
    x <- model.matrix(aq, airquality, form = form)
    expect_identical(colnames(x), names(coef(aq, form = form)))
    # The library sums in single precision; the basis times the coefficients in double.
    expect_equal(drop(x %*% coef(aq, form = form)), predict(aq, airquality, form = form),
                 tolerance = 1e-5)
  }
  expect_identical(dim(model.matrix(aq)), c(111L, length(coef(aq))))
})

test_that("print and summary show the model and the report's figures", {
  expect_output(print(aq), "Model of Ozone on 5 predictors.*111 rows.*R\\^2 linear form 0.8719")
  s <- summary(aq)
  expect_output(print(s), "Piecewise-linear form")
  expect_match(s$text, "42 of 153 rows left out for missing values")
  expect_identical(s$figures$rows, 111L)
  expect_true(all(c("variable", "rss", "gcv", "terms") %in% names(s$figures$importance)))
  # Figures on other rows: the same rows give the same R^2.
  on_rows <- summary(aq, newdata = airquality)
  expect_equal(on_rows$figures$r2$linear, s$figures$r2$linear)
  expect_match(on_rows$text, "Figures on the rows of")
})

test_that("a model survives saving the R session and its own model file", {
  f <- tempfile(fileext = ".rds")
  saveRDS(aq, f)
  back <- readRDS(f)
  expect_identical(predict(back, airquality, form = "cubic"),
                   predict(aq, airquality, form = "cubic"))
  m <- tempfile(fileext = ".json")
  write_model(aq, m)
  expect_identical(predict(read_model(m), airquality), predict(aq, airquality))
  expect_identical(summary(read_model(m))$figures$gcv, summary(aq)$figures$gcv)
  write_model(aq, m, keep_data = FALSE)
  expect_identical(read_model(m)$info$training_rows, 0L)
  expect_match(export_c(aq, form = "cubic", name = "ozone"), "double ozone\\(")
})

test_that("export_c gives a family model's mean or its link", {
  d <- data.frame(x = seq(0, 2, length.out = 80))
  d$y <- floor(exp(1 + d$x) + 0.5)
  fit <- zarn36(y ~ x, data = d, family = "poisson")
  expect_true(grepl("exp(", export_c(fit), fixed = TRUE))
  expect_false(grepl("exp(", export_c(fit, type = "link"), fixed = TRUE))
  expect_error(export_c(fit, type = "mean"))
})
