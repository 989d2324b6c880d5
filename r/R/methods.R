# The methods of a fitted model: prediction, figures, coefficients and the basis, all
# through the host core.

no_column <- function(names) {
  sprintf("newdata has no column %s (the model needs %s)",
          paste0("'", names, "'", collapse = ", "), if (length(names) > 1L) "them" else "it")
}

as_frame <- function(newdata) {
  if (is.data.frame(newdata)) {
    return(newdata)
  }
  if (is.matrix(newdata) || is.list(newdata)) {
    return(as.data.frame(newdata, stringsAsFactors = FALSE, optional = TRUE))
  }
  stop("newdata must be a data frame", call. = FALSE)
}

# The model's predictor columns from newdata: through the formula for a model fitted in
# R, by name for one read from a file.
predictor_columns <- function(object, newdata) {
  newdata <- as_frame(newdata)
  if (!is.null(object$predictor_terms)) {
    tt <- object$predictor_terms
    absent <- setdiff(all.vars(tt), names(newdata))
    if (length(absent)) stop(no_column(absent), call. = FALSE)
    columns <- flat_columns(stats::model.frame(tt, newdata, na.action = stats::na.pass))
  } else {
    columns <- as.list(newdata)
  }
  absent <- setdiff(object$predictors, names(columns))
  if (length(absent)) stop(no_column(absent), call. = FALSE)
  columns[object$predictors]
}

# The predictor columns and the row names of data, else of the training rows.
columns_of <- function(object, data = NULL) {
  if (is.null(data)) {
    return(list(columns = training_columns(object), rows = row.names(object$model)[object$used]))
  }
  data <- as_frame(data)
  list(columns = predictor_columns(object, data), rows = row.names(data))
}

# The training rows' predictor columns, from the model frame a fit in R keeps.
training_columns <- function(object) {
  if (is.null(object$model)) {
    stop("the model was read from a file and keeps no R data: give newdata", call. = FALSE)
  }
  labels <- attr(object$predictor_terms, "term.labels")
  columns <- flat_columns(object$model[labels])
  lapply(columns[object$predictors], function(x) x[object$used])
}

# A category in newdata that the fit never saw is an error, as in R's other models.
check_levels <- function(object, columns) {
  for (p in object$info$predictors) {
    if (p$role != "categorical") next
    x <- columns[[p$name]]
    if (!is.null(p$labels)) {
      seen <- unlist(p$labels)
      v <- as_cells(x, p$name)
      v <- as.character(v[!is.na(v)])
      v <- v[nzchar(v)]
    } else if (!is.null(object$xlevels[[p$name]])) {
      seen <- object$xlevels[[p$name]]
      v <- suppressWarnings(as.numeric(as_cells(x, p$name)))
      v <- v[!is.na(v)]
    } else {
      next
    }
    new <- unique(v[!(v %in% seen)])
    if (length(new)) {
      shown <- if (length(new) > 10L) c(head(new, 10L), "...") else new
      stop(sprintf("newdata: column '%s' holds %s the fit never saw: %s",
                   p$name, if (length(new) > 1L) "levels" else "a level",
                   paste(shown, collapse = ", ")), call. = FALSE)
    }
  }
}

response_labels <- function(object) {
  labels <- unlist(object$info$response_labels)
  if (is.null(labels)) c("0", "1") else labels
}

predict.zarn36 <- function(object, newdata, type = c("response", "link", "class", "prob"),
                           form = c("linear", "cubic"), interval = c("none", "prediction"),
                           level = 0.95, se.fit = FALSE, unseen = c("error", "predict"), ...) {
  type <- match.arg(type)
  form <- match.arg(form)
  interval <- match.arg(interval)
  unseen <- match.arg(unseen)
  if (type %in% c("class", "prob") && !object$logistic) {
    stop(sprintf("type = \"%s\" needs a logistic model (logistic = 1 or 2)", type),
         call. = FALSE)
  }
  training <- missing(newdata) || is.null(newdata)
  at <- columns_of(object, if (training) NULL else newdata)
  columns <- at$columns
  rows <- at$rows
  if (!training && unseen == "error") check_levels(object, columns)
  if (several(object)) {
    if (interval != "none" || isTRUE(se.fit)) {
      stop("a model of several classes has no prediction intervals or standard errors",
           call. = FALSE)
    }
    out <- if (type == "class") {
      predict_class_labels(object, columns, form)
    } else {
      predict_classes(object, columns, form, if (type == "link") "link" else "probability")
    }
    if (is.matrix(out)) rownames(out) <- rows else names(out) <- rows
    if (training) out <- stats::napredict(object$na.action, out)
    return(out)
  }
  if (interval != "none" || isTRUE(se.fit)) {
    if (type != "response") {
      stop("intervals and standard errors are of the response (type = \"response\")",
           call. = FALSE)
    }
    out <- predict_interval(object, columns, rows, form, level, interval, se.fit)
    if (!training) {
      return(out)
    }
    if (is.list(out)) {
      return(lapply(out, function(v) stats::napredict(object$na.action, v)))
    }
    return(stats::napredict(object$na.action, out))
  }
  core_type <- switch(type, response = "response", link = "link", class = "label",
                      prob = "probability")
  out <- predict_core(object, columns, list(form = form, type = core_type))
  names(out) <- rows
  if (type == "class") {
    labels <- unlist(object$info$response_labels)
    if (!is.null(labels)) out <- factor(labels[out + 1], levels = labels)
  } else if (type == "prob") {
    out <- cbind(1 - out, out)
    dimnames(out) <- list(rows, response_labels(object))
  }
  if (training) out <- stats::napredict(object$na.action, out)
  out
}

predict_core <- function(object, columns, options) {
  res <- .Call(zr_predict, handle(object), spline_data(columns, "newdata"),
               json_object(options))
  # A row missing a predictor predicts as NA, which needs no note; a complete row whose
  # value is not finite keeps it, with the core's warning.
  raise_messages(res[[2L]], skip = "missing")
  as_missing(object, columns, options$form, res[[1L]])
}

# As predict.lm gives them: the prediction interval as a matrix fit, lwr, upr, and with
# se.fit a list of the prediction and the standard error of the fitted mean.
predict_interval <- function(object, columns, rows, form, level, interval, se.fit) {
  res <- .Call(zr_predict_interval, handle(object), spline_data(columns, "newdata"),
               json_object(list(form = form, level = level)))
  res <- lapply(res, function(v) stats::setNames(as_missing(object, columns, form, v), rows))
  fit <- res[[1L]]
  if (interval == "prediction") {
    fit <- cbind(fit = res[[1L]], lwr = res[[3L]], upr = res[[4L]])
  }
  if (isTRUE(se.fit)) list(fit = fit, se.fit = res[[2L]]) else fit
}

# The library marks a row missing a predictor the form uses with NaN: such rows become R's
# NA. Any other value, NaN included, is the model's.
as_missing <- function(object, columns, form, values) {
  used <- form_variables(object, form)
  if (length(used)) {
    # A matrix (the basis) recycles the row mask over its columns.
    values[missing_rows(columns[used]) & is.nan(values)] <- NA_real_
  }
  values
}

# The variables that a form uses (in any class's model).
form_variables <- function(object, form) {
  parts <- if (several(object)) object$info$members else list(object$info)
  unique(unlist(lapply(parts, function(p) lapply(p[[form]]$terms, function(t) unlist(t$variables)))))
}

fitted.zarn36 <- function(object, form = c("linear", "cubic"), ...) {
  stats::predict(object, form = match.arg(form))
}

# The response of the rows the fit used, as the model frame holds it.
model_response_values <- function(object) {
  if (is.null(object$model)) {
    stop("the model was read from a file and keeps no R data", call. = FALSE)
  }
  object$model[[object$response]][object$used]
}

# The response as the model sees it: a two-class response as 0 and 1.
model_response <- function(object) {
  y <- model_response_values(object)
  if (object$logistic && !is.numeric(y)) {
    y <- match(as.character(y), response_labels(object)) - 1
  }
  as.double(y)
}

residuals.zarn36 <- function(object, form = c("linear", "cubic"), ...) {
  if (several(object)) {
    # Each class's indicator minus its probability, as the fitted matrix.
    f <- predict_classes(object, training_columns(object), match.arg(form), "probability")
    y <- response_class(object, model_response_values(object))
    r <- outer(y, seq_along(object$classes), "==") - f
    rownames(r) <- row.names(object$model)[object$used]
    return(stats::naresid(object$na.action, r))
  }
  f <- predict_core(object, training_columns(object),
                    list(form = match.arg(form), type = "response"))
  r <- model_response(object) - f
  names(r) <- row.names(object$model)[object$used]
  stats::naresid(object$na.action, r)
}

coef.zarn36 <- function(object, form = c("linear", "cubic"), class = NULL, ...) {
  form <- match.arg(form)
  if (several(object)) {
    members <- object$info$members
    if (!is.null(class)) {
      return(form_coef(members[[class_position(object, class)]], form))
    }
    return(stats::setNames(lapply(members[object$class_index], form_coef, form = form),
                           object$classes))
  }
  if (!is.null(class)) no_class(object)
  form_coef(object$info, form)
}

# The constant and the terms' coefficients of a form of a model's info.
form_coef <- function(info, form) {
  part <- info[[form]]
  terms <- part$terms
  stats::setNames(c(part$constant, vapply(terms, function(t) t$coefficient, 0)),
                  c("(Intercept)", vapply(terms, function(t) t$basis, "")))
}

model.matrix.zarn36 <- function(object, data = NULL, form = c("linear", "cubic"), class = NULL,
                                ...) {
  form <- match.arg(form)
  if (several(object)) {
    if (is.null(class)) need_class(object, "model.matrix")
    return(stats::model.matrix(class_model(object, class), data = data, form = form))
  }
  if (!is.null(class)) no_class(object)
  at <- columns_of(object, data)
  columns <- at$columns
  rows <- at$rows
  k <- length(object$info[[form]]$terms)
  basis <- .Call(zr_basis, handle(object), spline_data(columns),
                 json_object(list(form = form)), k)
  out <- cbind(1, as_missing(object, columns, form, basis))
  dimnames(out) <- list(rows, names(coef(object, form = form)))
  out
}

nobs.zarn36 <- function(object, ...) {
  if (!is.null(object$used)) sum(object$used) else object$info$training_rows
}

# The figures of the report as a data frame (a list of records in the JSON).
records <- function(x) {
  if (!length(x)) {
    return(NULL)
  }
  cols <- names(x[[1L]])
  out <- lapply(cols, function(k) {
    v <- lapply(x, function(r) r[[k]])
    if (all(lengths(v) == 1L) && all(vapply(v, is.atomic, TRUE))) unlist(v) else I(v)
  })
  names(out) <- cols
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

# Response, weights and predictors of newdata for figures on its rows.
figure_data <- function(object, newdata) {
  newdata <- as_frame(newdata)
  columns <- predictor_columns(object, newdata)
  if (!is.null(object$terms)) {
    absent <- setdiff(all.vars(object$terms[[2L]]), names(newdata))
    if (length(absent)) stop(no_column(absent), call. = FALSE)
    y <- eval(object$terms[[2L]], newdata, environment(object$terms))
  } else {
    if (!(object$response %in% names(newdata))) stop(no_column(object$response), call. = FALSE)
    y <- newdata[[object$response]]
  }
  if (is.logical(y)) y <- as.double(y)
  out <- c(stats::setNames(list(y), object$response), columns)
  if (!is.null(object$weights)) {
    if (!(object$weights %in% names(newdata))) stop(no_column(object$weights), call. = FALSE)
    out[[object$weights]] <- newdata[[object$weights]]
  }
  spline_data(out)
}

summary.zarn36 <- function(object, newdata = NULL, class = NULL, ...) {
  if (!is.null(class)) {
    return(summary(class_model(object, class), newdata = newdata))
  }
  data <- if (is.null(newdata)) NULL else figure_data(object, newdata)
  ptr <- handle(object)
  text <- .Call(zr_report, ptr, data)
  figures <- from_json(.Call(zr_summary, ptr, data))
  figures <- if (several(object)) class_figures(object, figures) else member_figures(figures)
  structure(list(call = object$call, text = text, figures = figures),
            class = "summary.zarn36")
}

print.summary.zarn36 <- function(x, ...) {
  cat(x$text)
  if (!endsWith(x$text, "\n")) cat("\n")
  invisible(x)
}

print.zarn36 <- function(x, digits = 4L, ...) {
  if (!is.null(x$call)) {
    cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  }
  info <- x$info
  p <- length(info$predictors)
  family <- if (!is.null(info$family) && info$family != "gaussian") {
    sprintf(" (%s family)", info$family)
  } else {
    ""
  }
  if (several(x)) {
    return(print_classes(x, digits))
  }
  cat(sprintf("Model of %s on %d predictor%s%s: %d terms in the linear form, %d in the cubic\n",
              info$response, p, if (p == 1L) "" else "s", family,
              length(info$linear$terms), length(info$cubic$terms)))
  f <- from_json(.Call(zr_summary, handle(x), NULL))
  if (!is.null(f$rows) && f$rows > 0) {
    g <- function(v) sprintf("%.*g", as.integer(digits), v)
    both <- function(what, v) sprintf("%s linear form %s, cubic form %s", what, g(v$linear), g(v$cubic))
    first <- sprintf("%d rows", as.integer(f$rows))
    if (!is.null(f$effective_parameters)) {
      first <- paste0(first, ", effective parameters ", g(f$effective_parameters))
    }
    if (!is.null(f$gcv)) first <- paste0(first, ", GCV ", g(f$gcv))
    second <- if (x$logistic && !is.null(f$accuracy)) {
      both("accuracy", f$accuracy)
    } else if (!is.null(f$r2)) {
      both("R^2", f$r2)
    } else if (!is.null(f$deviance)) {
      both("deviance", f$deviance)
    }
    cat(first, "\n", if (length(second)) paste0(second, "\n"), sep = "")
  }
  invisible(x)
}

print_classes <- function(x, digits) {
  info <- x$info
  p <- length(info$predictors)
  k <- length(x$classes)
  cat(sprintf("Model of %s on %d predictor%s: %d classes, each against the rest\n",
              info$response, p, if (p == 1L) "" else "s", k))
  width <- max(nchar(x$classes, type = "width"))
  for (j in seq_len(k)) {
    m <- info$members[[x$class_index[j]]]
    cat(sprintf("  %s%s  %d terms in the linear form, %d in the cubic\n", x$classes[j],
                strrep(" ", width - nchar(x$classes[j], type = "width")),
                length(m$linear$terms), length(m$cubic$terms)))
  }
  f <- from_json(.Call(zr_summary, handle(x), NULL))
  if (!is.null(f$rows) && f$rows > 0) {
    g <- function(v) sprintf("%.*g", as.integer(digits), v)
    both <- function(what, v) sprintf("%s linear form %s, cubic form %s", what, g(v$linear), g(v$cubic))
    cat(sprintf("%d rows, %s\n%s\n", as.integer(f$rows), both("accuracy", f$accuracy),
                both("log loss", f$log_loss)))
  }
  invisible(x)
}

# ---- the model file and the C export ----

read_model <- function(file) {
  new_zarn36(.Call(zr_load, as.character(file)))
}

write_model <- function(object, file, keep_data = TRUE) {
  if (!inherits(object, "zarn36")) stop("object must be a zarn36 model", call. = FALSE)
  ptr <- handle(object)
  if (!keep_data) ptr <- .Call(zr_strip, ptr)
  .Call(zr_save, ptr, as.character(file))
  invisible(file)
}

export_c <- function(object, form = c("linear", "cubic"), name = "model", file = NULL,
                     class = NULL, type = c("response", "link")) {
  if (several(object)) {
    if (is.null(class)) need_class(object, "export_c")
    object <- class_model(object, class)
  } else if (!is.null(class)) {
    no_class(object)
  }
  text <- .Call(zr_export, handle(object),
                json_object(list(lang = "c", form = match.arg(form), name = name,
                                 type = match.arg(type))))
  if (is.null(file)) {
    return(text)
  }
  writeLines(text, file, sep = "", useBytes = TRUE)
  invisible(text)
}
