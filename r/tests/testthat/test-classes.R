# Models of several classes: one model per class against the rest in the core, the R side
# keeping the response's order of levels in every result.

quiet <- function(expr) suppressWarnings(suppressMessages(expr))

ir <- quiet(zarn36(Species ~ ., data = iris, logistic = 1))

# Three bands of x with noise, as a factor whose levels are not in sorted order (the core
# sorts them high, low, mid) and that holds a level no row has.
bands <- local({
  set.seed(36)
  x <- runif(150)
  z <- runif(150)
  band <- cut(x + rnorm(150, sd = 0.2), c(-Inf, 0.35, 0.65, Inf), labels = FALSE)
  data.frame(y = factor(c("low", "mid", "high")[band], levels = c("low", "mid", "high", "none")),
             x = x, z = z, g = c("a", "b", "c")[1 + (seq_len(150) %% 3)])
})
sorted <- c("high", "low", "mid")

test_that("a factor response keeps its order of levels; a level with no row is no class", {
  expect_warning(fit <- suppressMessages(zarn36(y ~ ., data = bands, logistic = 1)),
                 "response 'y': level 'none' has no row in the fit and is no class of the model")
  expect_identical(fit$classes, c("low", "mid", "high"))
  # The same data with the levels in sorted order give the same model in the core.
  resorted <- transform(bands, y = factor(as.character(y), levels = sorted))
  same <- quiet(zarn36(y ~ ., data = resorted, logistic = 1))
  expect_identical(same$classes, sorted)
  expect_identical(fit$text, same$text)

  for (form in c("linear", "cubic")) {
    prob <- predict(fit, bands, type = "prob", form = form)
    expect_identical(dimnames(prob), list(row.names(bands), c("low", "mid", "high")))
    expect_identical(prob[, sorted], predict(same, bands, type = "prob", form = form))
    expect_equal(unname(rowSums(prob)), rep(1, 150), tolerance = 1e-12)
    link <- predict(fit, bands, type = "link", form = form)
    expect_identical(link[, sorted], predict(same, bands, type = "link", form = form))
    expect_equal(prob, plogis(link) / rowSums(plogis(link)), tolerance = 1e-6)
    cls <- predict(fit, bands, type = "class", form = form)
    expect_identical(levels(cls), c("low", "mid", "high"))
    expect_identical(as.character(cls), colnames(prob)[max.col(prob, "first")])
    expect_identical(as.character(cls), as.character(predict(same, bands, type = "class",
                                                             form = form)))
  }
  expect_identical(names(coef(fit)), c("low", "mid", "high"))
  expect_identical(coef(fit)[sorted], coef(same))

  # The whole's figures in the levels' order: the confusion matrix is the table of the
  # training rows' classes against the predicted ones.
  f <- summary(fit)$figures
  expect_identical(f$classes, c("low", "mid", "high"))
  expect_identical(names(f$members), c("low", "mid", "high"))
  expect_equal(f$counts, c(low = sum(bands$y == "low"), mid = sum(bands$y == "mid"),
                           high = sum(bands$y == "high")))
  for (form in c("linear", "cubic")) {
    predicted <- predict(fit, bands, type = "class", form = form)
    want <- table(true = droplevels(bands$y), predicted = predicted)
    expect_equal(f$confusion[[form]], unclass(want), ignore_attr = "class", label = form)
    expect_equal(f$accuracy[[form]], mean(as.character(predicted) == bands$y), label = form)
  }
})

test_that("text and numbers keep the core's order of classes: bytes and values", {
  text <- quiet(zarn36(y ~ x + z, data = transform(bands, y = as.character(y)), logistic = 1))
  expect_identical(text$classes, sorted)
  expect_identical(colnames(predict(text, bands, type = "prob")), sorted)
  numbers <- transform(bands, y = c(low = 1, mid = 2, high = 10)[as.character(y)])
  num <- quiet(zarn36(y ~ x + z, data = numbers, logistic = 1))
  expect_identical(num$classes, c("1", "2", "10"))
  cls <- predict(num, numbers, type = "class")
  expect_identical(levels(cls), c("1", "2", "10"))
  expect_identical(coef(num, class = 10), coef(num, class = "10"))
  expect_false(identical(coef(num, class = 10), coef(num, class = 1)))
  r <- residuals(num)
  expect_identical(dim(r), c(150L, 3L))
  expect_identical(unname(r + fitted(num)),
                   unname(outer(numbers$y, c(1, 2, 10), "==") * 1))
})

test_that("predict, fitted and residuals of several classes follow the rows and na.action", {
  holes <- iris
  holes$Petal.Width[c(3, 60)] <- NA
  holes$Species[7] <- NA
  ex <- quiet(zarn36(Species ~ ., data = holes, logistic = 1, na.action = na.exclude))
  prob <- predict(ex, holes, type = "prob")
  expect_identical(unname(which(is.na(prob[, "setosa"]))), c(3L, 60L))
  expect_true(all(is.na(prob[c(3, 60), ])))
  expect_identical(which(is.na(predict(ex, holes, type = "class"))), c(`3` = 3L, `60` = 60L))
  expect_true(all(is.na(predict(ex, holes, type = "link")[c(3, 60), ])))
  expect_identical(predict(ex, holes), prob)

  # Without newdata: the training rows, padded for na.exclude.
  fit <- fitted(ex, form = "cubic")
  expect_identical(dim(fit), c(150L, 3L))
  expect_identical(unname(which(is.na(fit[, 1]))), c(3L, 7L, 60L))
  used <- -c(3, 7, 60)
  expect_identical(fit[used, ], predict(ex, holes[used, ], type = "prob", form = "cubic"))
  r <- residuals(ex, form = "cubic")
  expect_identical(dim(r), c(150L, 3L))
  expect_equal(unname(rowSums(r[used, ])), rep(0, 147), tolerance = 1e-12)
  expect_identical(unname(r[used, ] + fit[used, ]),
                   outer(as.character(holes$Species[used]), levels(iris$Species), "==") * 1)
  expect_identical(nobs(ex), 147L)

  # A row missing a predictor that some class's model uses is missing in every class (here
  # Sepal.Length is versicolor's alone, Sepal.Width nobody's).
  uses <- lapply(ir$info$members, function(m) unlist(lapply(m$linear$terms, `[[`, "variables")))
  for (v in names(iris)[1:4]) {
    rows <- iris[c(1, 51, 101), ]
    rows[[v]][2] <- NA
    p <- predict(ir, rows, type = "link")
    used <- any(vapply(uses, function(u) v %in% u, TRUE))
    expect_identical(is.na(p[2, ]), rep(used, 3), ignore_attr = TRUE, label = v)
    expect_false(anyNA(p[-2, ]), label = v)
  }

  expect_error(predict(ir, iris, interval = "prediction"), "no prediction intervals")
  expect_error(predict(ir, iris, se.fit = TRUE), "no prediction intervals or standard errors")
})

test_that("a class's terms, basis and C export go through class =", {
  all <- coef(ir, form = "cubic")
  expect_identical(names(all), levels(iris$Species))
  expect_identical(coef(ir, form = "cubic", class = "virginica"), all$virginica)
  link <- predict(ir, iris, type = "link", form = "cubic")
  for (k in levels(iris$Species)) {
    x <- model.matrix(ir, iris, form = "cubic", class = k)
    expect_identical(colnames(x), names(all[[k]]))
    expect_equal(drop(x %*% all[[k]]), link[, k], tolerance = 1e-5, label = k)
  }
  expect_identical(dim(model.matrix(ir, class = "setosa")), c(150L, length(coef(ir)$setosa)))
  expect_match(export_c(ir, class = "versicolor", name = "versicolor"), "double versicolor\\(")

  wants <- "give class = one of 'setosa', 'versicolor', 'virginica'"
  expect_error(model.matrix(ir), paste("model.matrix:.*", wants))
  expect_error(export_c(ir), paste("export_c:.*", wants))
  expect_error(coef(ir, class = "rosea"), "class 'rosea' is not a class of the model")
  expect_error(coef(ir, class = c("setosa", "virginica")), "one label")
  aq <- quiet(zarn36(Ozone ~ ., data = airquality))
  expect_error(coef(aq, class = "setosa"), "this model has one response")
  tg <- quiet(zarn36(supp ~ len + dose, data = ToothGrowth, logistic = 1))
  expect_error(model.matrix(tg, class = "VC"), "this model has one model of two classes")
})

test_that("print and summary show the whole and each class", {
  expect_output(print(ir), paste0("Model of Species on 4 predictors: 3 classes, each against ",
                                  "the rest\n  setosa +[0-9]+ terms.*\n  versicolor.*\n  virginica.*",
                                  "150 rows, accuracy linear form"))
  s <- summary(ir)
  expect_output(print(s), "setosa")
  for (k in levels(iris$Species)) expect_match(s$text, k)
  expect_true(all(c("variable", "rss", "gcv", "terms") %in% names(s$figures$members$virginica$importance)))
  expect_gt(s$figures$accuracy$linear, 0.9)
  on_rows <- summary(ir, newdata = iris)
  expect_equal(on_rows$figures$accuracy, s$figures$accuracy)
  expect_equal(on_rows$figures$confusion, s$figures$confusion)

  one <- summary(ir, class = "versicolor")
  expect_match(one$text, "versicolor")
  expect_equal(one$figures$rows, 150L)
  # On rows of the whole model's classes, the class against the rest.
  expect_equal(summary(ir, newdata = iris, class = "versicolor")$figures$accuracy,
               one$figures$accuracy)
})

test_that("a model of three classes survives its model file and saving the R session", {
  fit <- quiet(zarn36(y ~ ., data = bands, logistic = 1))
  f <- tempfile(fileext = ".json")
  write_model(fit, f)
  back <- read_model(f)
  # A model file holds the core's order of classes.
  expect_identical(back$classes, sorted)
  expect_identical(predict(back, bands, type = "prob"), predict(fit, bands, type = "prob")[, sorted])
  expect_identical(predict(back, bands, type = "class", form = "cubic"),
                   factor(predict(fit, bands, type = "class", form = "cubic"), levels = sorted))
  expect_identical(summary(back)$text, summary(read_model(f))$text)
  write_model(fit, f, keep_data = FALSE)
  expect_identical(read_model(f)$info$training_rows, 0L)

  rds <- tempfile(fileext = ".rds")
  saveRDS(fit, rds)
  restored <- readRDS(rds)
  expect_identical(restored$classes, c("low", "mid", "high"))
  expect_identical(predict(restored, bands, type = "prob", form = "cubic"),
                   predict(fit, bands, type = "prob", form = "cubic"))
  expect_identical(coef(restored, class = "mid"), coef(fit, class = "mid"))
})

test_that("two classes stay a model of two, also with an unused level", {
  two <- quiet(zarn36(Species ~ ., data = iris, subset = Species != "setosa", logistic = 1))
  expect_null(two$classes)
  expect_identical(colnames(predict(two, iris[51:150, ], type = "prob")), c("versicolor", "virginica"))
  expect_identical(levels(predict(two, iris[51:150, ], type = "class")), c("versicolor", "virginica"))
  expect_length(predict(two, iris[51:150, ]), 100)
})
