# The same data and settings give the same model file, report and predictions in R as in
# the command-line host, and a model file written by any host predicts the same in all.

iris_na <- local({
  d <- iris
  d$Sepal.Width[c(3, 70)] <- NA
  d$Species[c(5, 120)] <- NA
  d
})

aq_log <- local({
  d <- airquality
  data.frame(`log(Ozone)` = log(d$Ozone), d[-1], check.names = FALSE)
})

# Three classes of a factor whose levels are not in sorted order.
bands <- local({
  set.seed(36)
  x <- runif(120)
  band <- cut(x + rnorm(120, sd = 0.2), c(-Inf, 0.35, 0.65, Inf), labels = FALSE)
  data.frame(y = factor(c("low", "mid", "high")[band], levels = c("low", "mid", "high")),
             x = x, g = c("a", "b", "c")[1 + (seq_len(120) %% 3)])
})

aq_dates <- local({
  d <- airquality[c("Ozone", "Temp", "Wind")]
  d$date <- as.Date(sprintf("1973-%02d-%02d", airquality$Month, airquality$Day))
  d
})

# Each case: the R call's arguments, the table the command-line host gets (the model
# frame's columns) and its options.
cases <- list(
  airquality = list(
    args = list(Ozone ~ ., data = airquality, categorical = "Month", mi = 2),
    table = airquality, cli = c("--response", "Ozone", "--categorical", "Month", "--mi", "2")),
  log_response = list(
    args = list(log(Ozone) ~ ., data = airquality, nk = 15),
    table = aq_log, cli = c("--response", "log(Ozone)", "--nk", "15")),
  dates = list(
    args = list(Ozone ~ ., data = aq_dates),
    table = aq_dates, cli = c("--response", "Ozone")),
  iris_factor_missing = list(
    args = list(Sepal.Length ~ ., data = iris_na, mi = 2),
    table = iris_na, cli = c("--response", "Sepal.Length", "--categorical", "Species", "--mi", "2")),
  weights = list(
    args = list(mpg ~ ., data = mtcars, weights = quote(wt), categorical = "cyl"),
    table = mtcars, cli = c("--response", "mpg", "--weights", "wt", "--categorical", "cyl")),
  poisson = list(
    args = list(breaks ~ wool + tension, data = warpbreaks, family = "poisson", mi = 2),
    table = warpbreaks,
    cli = c("--response", "breaks", "--categorical", "wool,tension", "--family", "poisson",
            "--mi", "2")),
  impute = list(
    args = list(Ozone ~ ., data = airquality, na.action = "impute"),
    table = airquality, cli = c("--response", "Ozone", "--na", "impute")),
  intervals = list(
    args = list(Ozone ~ ., data = airquality, categorical = "Month", intervals = TRUE),
    table = airquality, cli = c("--response", "Ozone", "--categorical", "Month", "--intervals")),
  logistic_labels = list(
    args = list(supp ~ len + dose, data = ToothGrowth, logistic = 1),
    table = ToothGrowth, cli = c("--response", "supp", "--logistic", "1")),
  logistic_factor_predictor = list(
    args = list(case ~ age + parity + education + spontaneous + induced, data = infert,
                logistic = 1, mi = 2),
    table = infert[c("case", "age", "parity", "education", "spontaneous", "induced")],
    cli = c("--response", "case", "--categorical", "education", "--logistic", "1", "--mi", "2")),
  several_classes = list(
    args = list(Species ~ ., data = iris_na, logistic = 1),
    table = iris_na, cli = c("--response", "Species", "--logistic", "1")),
  classes_in_levels_order = list(
    args = list(y ~ ., data = bands, logistic = 2),
    table = bands, cli = c("--response", "y", "--categorical", "g", "--logistic", "2"))
)

# The command-line host's predictions as a matrix of cells, named by its header.
cli_cells <- function(out) {
  cells <- do.call(rbind, strsplit(paste0(out[-1], " "), ",", fixed = TRUE))
  cells <- trimws(cells)
  colnames(cells) <- strsplit(out[1], ",", fixed = TRUE)[[1]]
  cells
}

fit_case <- function(case) {
  suppressWarnings(suppressMessages(do.call(zarn36, case$args)))
}

test_that("a fit gives the command-line host's model file, report and predictions", {
  cli <- spline_cli()
  for (name in names(cases)) {
    case <- cases[[name]]
    dir <- tempfile(name)
    dir.create(dir)
    csv <- write_exact_csv(case$table, file.path(dir, "data.csv"))
    cli_model <- file.path(dir, "cli.json")
    printed <- run_host(cli, c("fit", csv, case$cli, "-o", cli_model))
    fit <- fit_case(case)
    r_model <- file.path(dir, "r.json")
    write_model(fit, r_model)
    expect_identical(readLines(r_model), readLines(cli_model), label = name)

    # `spline fit` prints the report, then where the model went; a setting it suggests is
    # spelled as each host's user writes it.
    report <- strsplit(summary(fit)$text, "\n", fixed = TRUE)[[1]]
    expect_identical(report, sub("--na impute", "na.action = \"impute\"", head(printed, -2L),
                                 fixed = TRUE), label = name)
    expect_identical(run_host(cli, c("show", cli_model)),
                     strsplit(summary(read_model(cli_model))$text, "\n", fixed = TRUE)[[1]],
                     label = name)

    for (form in c("linear", "cubic")) {
      out <- run_host(cli, c("predict", cli_model, csv, "--form", form))
      if (!is.null(fit$classes)) {
        # Each class's probability (log-odds with --type link), then the most probable.
        label <- as.character(predict(fit, case$table, type = "class", form = form))
        for (type in c("prob", "link")) {
          if (type == "link") out <- run_host(cli, c("predict", cli_model, csv, "--form", form,
                                                     "--type", "link"))
          cells <- cli_cells(out)
          expect_identical(colnames(cells), c(sort(fit$classes, method = "radix"), "label"))
          p <- predict(fit, case$table, type = type, form = form)
          for (k in fit$classes) {
            expect_true(same_as_printed(p[, k], cells[, k]), label = paste(name, form, type, k))
          }
          expect_identical(ifelse(is.na(label), "", label), unname(cells[, "label"]))
        }
      } else if (fit$logistic) {
        cells <- do.call(rbind, strsplit(paste0(out[-1], " "), ",", fixed = TRUE))
        link <- predict(fit, case$table, type = "link", form = form)
        prob <- predict(fit, case$table, type = "response", form = form)
        expect_true(same_as_printed(link, trimws(cells[, 1])), label = paste(name, form))
        expect_true(same_as_printed(prob, trimws(cells[, 2])), label = paste(name, form))
      } else {
        expect_true(same_as_printed(predict(fit, case$table, form = form), out[-1]),
                    label = paste(name, form))
      }
    }
  }
})

test_that("prediction intervals are the command-line host's", {
  cli <- spline_cli()
  case <- cases$intervals
  csv <- write_exact_csv(case$table, tempfile(fileext = ".csv"))
  model <- tempfile(fileext = ".json")
  fit <- fit_case(case)
  write_model(fit, model)
  for (level in c(0.95, 0.5)) {
    printed <- run_host(cli, c("predict", model, csv, "--interval", level, "--form", "cubic"))
    cells <- do.call(rbind, strsplit(paste0(printed[-1], " "), ",", fixed = TRUE))
    cells <- matrix(as.numeric(trimws(cells)), ncol = 4)
    p <- predict(fit, case$table, interval = "prediction", level = level, se.fit = TRUE,
                 form = "cubic")
    expect_identical(unname(cbind(p$fit, p$se.fit)[, c(1, 4, 2, 3)]), cells, label = level)
  }
})

test_that("labels of a logistic model come back as the command-line host's classes", {
  cli <- spline_cli()
  case <- cases$logistic_labels
  csv <- write_exact_csv(case$table, tempfile(fileext = ".csv"))
  model <- tempfile(fileext = ".json")
  write_model(fit_case(case), model)
  printed <- run_host(cli, c("predict", model, csv, "--type", "label"))
  expect_identical(as.character(predict(read_model(model), case$table, type = "class")),
                   printed[-1])
})

test_that("one class's model is the command-line host's --class", {
  cli <- spline_cli()
  fit <- fit_case(cases$classes_in_levels_order)
  model <- tempfile(fileext = ".json")
  write_model(fit, model)
  for (k in fit$classes) {
    for (form in c("linear", "cubic")) {
      printed <- run_host(cli, c("export", model, "--lang", "c", "--class", k, "--form", form))
      expect_identical(strsplit(export_c(fit, form = form, class = k), "\n", fixed = TRUE)[[1]],
                       printed, label = paste(k, form))
    }
  }
})

python_predict <- function(python, model, csv, categorical = character()) {
  script <- c(
    "import sys, pandas, zarn36",
    "model, csv, form = sys.argv[1], sys.argv[2], sys.argv[3]",
    "frame = pandas.read_csv(csv)",
    "for v in zarn36.load(model).predict(frame, form=form): print(repr(float(v)))")
  file <- tempfile(fileext = ".py")
  writeLines(script, file)
  lapply(c(linear = "linear", cubic = "cubic"), function(form) {
    v <- as.numeric(run_host(python, c(file, model, csv, form)))
    v[is.nan(v)] <- NA_real_  # R's predictions are NA where a predictor is missing
    v
  })
}

test_that("a model saved in R predicts the same in Python and the command-line host", {
  cli <- spline_cli()
  python <- python_host()
  for (name in c("airquality", "iris_factor_missing", "weights")) {
    case <- cases[[name]]
    csv <- write_exact_csv(case$table, tempfile(fileext = ".csv"))
    model <- tempfile(fileext = ".json")
    fit <- fit_case(case)
    write_model(fit, model)
    py <- python_predict(python, model, csv)
    for (form in c("linear", "cubic")) {
      r <- unname(predict(fit, case$table, form = form))
      expect_identical(r, py[[form]], label = paste(name, form))
      out <- run_host(cli, c("predict", model, csv, "--form", form))
      expect_true(same_as_printed(r, out[-1]), label = paste(name, form))
    }
  }
})

test_that("models saved by Python and the command-line host predict the same in R", {
  cli <- spline_cli()
  python <- python_host()
  csv <- write_exact_csv(iris_na, tempfile(fileext = ".csv"))
  py_model <- tempfile(fileext = ".json")
  script <- tempfile(fileext = ".py")
  writeLines(c(
    "import sys, pandas, zarn36",
    "frame = pandas.read_csv(sys.argv[1])",
    "y = frame.pop('Sepal.Length')",
    "keep = y.notna() & frame.notna().all(axis=1)",
    "m = zarn36.fit(frame[keep], y[keep], response='Sepal.Length', categorical=['Species'],",
    "               mi=2, nk=21)",
    "m.save(sys.argv[2])"), script)
  run_host(python, c(script, csv, py_model))
  py <- python_predict(python, py_model, csv)
  from_py <- read_model(py_model)
  cli_model <- tempfile(fileext = ".json")
  run_host(cli, c("fit", csv, "--response", "Sepal.Length", "--categorical", "Species",
                  "--mi", "2", "-o", cli_model))
  from_cli <- read_model(cli_model)
  for (form in c("linear", "cubic")) {
    expect_identical(unname(predict(from_py, iris_na, form = form)), py[[form]], label = form)
    out <- run_host(cli, c("predict", cli_model, csv, "--form", form))
    expect_true(same_as_printed(predict(from_cli, iris_na, form = form), out[-1]), label = form)
  }
})
