# The fitting function: a model frame in R's conventions, handed to the host core.

zarn36 <- function(formula, data, weights, subset, na.action = stats::na.omit,
                   nk = NULL, mi = 1, df = 3, speed = 1, logistic = 0, nxv = NULL,
                   seed = 987654321, fv = 0, ic = 0, ms = 0,
                   categorical = NULL, additive = NULL, linear = NULL,
                   family = "gaussian", intervals = FALSE, keep_data = TRUE, threads = NULL) {
  cl <- match.call()
  if (missing(formula) || !inherits(formula, "formula")) {
    stop("give a formula, e.g. zarn36(y ~ ., data = d)", call. = FALSE)
  }
  if (length(formula) != 3L) {
    stop("the formula has no response (y ~ ...)", call. = FALSE)
  }
  na <- na_rule(na.action)
  numbers <- list(nk = nk, mi = mi, df = df, speed = speed, logistic = logistic, nxv = nxv,
                  seed = seed, fv = fv, ic = ic, ms = ms, threads = threads)
  for (key in names(numbers)) {
    v <- numbers[[key]]
    if (!is.null(v) && !(is.numeric(v) && length(v) == 1L && is.finite(v))) {
      stop(sprintf("%s must be a finite number", key), call. = FALSE)
    }
  }

  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("formula", "data", "subset", "weights"), names(mf), 0L))]
  mf$na.action <- na$frame
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  terms <- attr(mf, "terms")
  if (any(attr(terms, "order") > 1L)) {
    stop("the formula names interactions; list the variables only: the fit finds ",
         "interactions itself (up to order mi)", call. = FALSE)
  }
  if (!is.null(attr(terms, "offset"))) {
    stop("the model takes no offset", call. = FALSE)
  }

  response <- names(mf)[attr(terms, "response")]
  w <- stats::model.weights(mf)
  weights_name <- NULL
  if (!is.null(w)) {
    weights_name <- if (is.name(cl$weights)) as.character(cl$weights) else "(weights)"
  }
  # The terms' variables (not those the formula removes, y ~ . - z); as in the other hosts,
  # the weights column is no predictor, also when y ~ . names it.
  labels <- setdiff(attr(terms, "term.labels"), weights_name)
  if (!length(labels)) {
    stop("the formula names no predictor", call. = FALSE)
  }
  predictors <- flat_columns(mf[labels])

  y <- mf[[response]]
  if (!is.null(dim(y)) && NCOL(y) != 1L) {
    stop(sprintf("the response '%s' has %d columns; the model takes one", response, NCOL(y)),
         call. = FALSE)
  }
  if (is.logical(y)) y <- as.double(y)
  if ((is.factor(y) || is.character(y)) && identical(as.numeric(logistic), 0)) {
    stop(sprintf(paste0("the response '%s' is %s, not numbers; a least-squares fit needs ",
                        "numbers (for classes give logistic = 1)"),
                 response, if (is.factor(y)) "a factor" else "text"), call. = FALSE)
  }
  if (!is_category_column(y) && !is.numeric(y)) {
    stop(sprintf("the response '%s' is of class %s; it must hold numbers (or classes)",
                 response, class(y)[1]), call. = FALSE)
  }

  columns <- c(stats::setNames(list(y), response), predictors)
  if (!is.null(w)) columns[[weights_name]] <- w
  auto <- names(predictors)[vapply(predictors, is_category_column, TRUE)]
  settings <- list(
    response = response, weights = weights_name,
    categorical = json_array(unique(c(auto, as.character(categorical)))),
    additive = json_array(as.character(additive)), linear = json_array(as.character(linear)),
    nk = nk, mi = mi, df = df, speed = speed, logistic = logistic, nxv = nxv, seed = seed,
    fv = fv, ic = ic, ms = ms, na = na$core, keep_data = keep_data, threads = threads,
    host = "r",
    family = if (!identical(family, "gaussian")) family,
    intervals = if (!identical(intervals, FALSE)) intervals
  )
  source <- if (is.name(cl$data)) as.character(cl$data) else "the data"
  ptr <- .Call(zr_fit, spline_data(columns, source), json_object(settings))
  raise_messages(.Call(zr_messages, ptr))

  # The rows the fit used: with imputation, those holding the response (and weights).
  used <- !missing_rows(if (na$core == "impute") columns[c(response, weights_name)] else columns)
  omitted <- which(!used)
  if (length(omitted)) {
    names(omitted) <- attr(mf, "row.names")[omitted]
    class(omitted) <- na$class
  } else {
    omitted <- NULL
  }
  object <- new_zarn36(ptr, call = cl, terms = terms, frame = mf, used = used,
                       na.action = omitted)
  object$predictor_terms <- predictor_terms(terms, labels)
  object$xlevels <- number_levels(object, predictors, used)
  if (is.factor(y) && several(object)) object <- factor_classes(object, y, used)
  object
}

# The classes of a factor response in the order of its levels, which all results follow.
# A level with no row among those the fit used is no class: it is dropped with a warning.
factor_classes <- function(object, y, used) {
  lev <- levels(y)
  present <- lev[lev %in% as.character(y[used]) & nzchar(lev)]
  unused <- setdiff(lev[nzchar(lev)], present)
  if (length(unused)) {
    warning(sprintf("the response '%s': %s %s no row in the fit and %s no class of the model",
                    object$response, paste0("level '", unused, "'", collapse = ", "),
                    if (length(unused) > 1L) "have" else "has",
                    if (length(unused) > 1L) "are" else "is"), call. = FALSE)
  }
  object$classes <- present
  object$class_index <- class_index(present, response_labels(object))
  object
}

# Where each of the given classes stands among the model's (sorted) classes: by label, and
# by value for a label the model writes as a number in its shortest text ("1.0" is 1).
class_index <- function(classes, labels) {
  idx <- match(classes, labels)
  miss <- is.na(idx)
  if (any(miss)) {
    idx[miss] <- match(suppressWarnings(as.numeric(classes[miss])),
                       suppressWarnings(as.numeric(labels)))
  }
  if (length(classes) != length(labels) || anyNA(idx) || anyDuplicated(idx)) {
    stop(sprintf("the response's classes %s do not match the model's classes %s one to one",
                 paste(classes, collapse = ", "), paste(labels, collapse = ", ")), call. = FALSE)
  }
  idx
}

# Terms of the predictors alone, for new data: the variables of the given term labels with
# what model.frame keeps of them for prediction (the parameters of poly(), scale(), ...).
predictor_terms <- function(terms, labels) {
  text <- function(v) paste(deparse(v, width.cutoff = 500L), collapse = " ")
  out <- stats::terms(stats::reformulate(labels, env = environment(terms)))
  old <- vapply(as.list(attr(terms, "variables"))[-1L], text, "")
  idx <- match(vapply(as.list(attr(out, "variables"))[-1L], text, ""), old)
  predvars <- attr(terms, "predvars")
  if (!is.null(predvars)) attr(out, "predvars") <- as.call(c(quote(list), as.list(predvars)[-1L][idx]))
  classes <- attr(terms, "dataClasses")
  if (!is.null(classes)) attr(out, "dataClasses") <- classes[idx]
  out
}

# How an R missing-value action maps onto the library's rule: the library leaves the rows
# out itself (and says so, as in every host) for na.omit and na.exclude, refuses them for
# na.fail, fills missing predictor cells for "impute"; any other action runs in R first.
na_rule <- function(action) {
  if (identical(action, "impute")) {
    return(list(frame = quote(stats::na.pass), core = "impute", class = "omit"))
  }
  if (is.character(action)) action <- get(action, mode = "function")
  if (!is.function(action)) {
    stop("na.action must be a function such as na.omit", call. = FALSE)
  }
  if (identical(action, stats::na.omit)) {
    return(list(frame = quote(stats::na.pass), core = "omit", class = "omit"))
  }
  if (identical(action, stats::na.exclude)) {
    return(list(frame = quote(stats::na.pass), core = "omit", class = "exclude"))
  }
  if (identical(action, stats::na.fail)) {
    return(list(frame = quote(stats::na.pass), core = "fail", class = "fail"))
  }
  list(frame = action, core = "omit", class = "omit")
}

# Rows holding a missing value (NA, or an empty text cell) in any of the columns.
missing_rows <- function(columns) {
  out <- logical(length(columns[[1L]]))
  for (x in columns) {
    out <- out | is.na(x)
    if (is.character(x) || is.factor(x)) out <- out | (!is.na(x) & as.character(x) == "")
  }
  out
}

# The categories the fit saw of each categorical predictor the model holds as numbers (a
# text label's list is in the model itself).
number_levels <- function(object, predictors, used) {
  out <- list()
  for (p in object$info$predictors) {
    if (p$role == "categorical" && is.null(p$labels)) {
      x <- as_cells(predictors[[p$name]], p$name)
      out[[p$name]] <- sort(unique(suppressWarnings(as.numeric(x[used]))))
    }
  }
  out
}

# The library's warnings as R warnings, its notes as messages, but for those of the kinds
# in skip; returns the messages.
raise_messages <- function(json, skip = character()) {
  messages <- from_json(json)
  for (m in messages) {
    if (isTRUE(m$kind %in% skip)) next
    if (identical(m$level, "warning")) {
      warning(m$text, call. = FALSE)
    } else {
      message("note: ", m$text)
    }
  }
  invisible(messages)
}

# A model object around a handle. The model text goes with it, so that an object restored
# from a saved session (whose handle is gone) makes its handle anew.
new_zarn36 <- function(ptr, call = NULL, terms = NULL, frame = NULL, used = NULL,
                       na.action = NULL) {
  info <- from_json(.Call(zr_info, ptr))
  handle <- new.env(parent = emptyenv())
  handle$ptr <- ptr
  structure(list(
    call = call, terms = terms, model = frame, used = used, na.action = na.action,
    response = info$response, weights = info$weights,
    predictors = vapply(info$predictors, function(p) p$name, ""),
    logistic = info$logistic != 0, info = info,
    classes = if (!is.null(info$members)) unlist(info$response_labels),
    class_index = if (!is.null(info$members)) seq_along(info$members),
    text = .Call(zr_write, ptr), handle = handle
  ), class = "zarn36")
}

# TRUE for a model of several classes (one model per class against the rest); its classes,
# in the order of every result, are object$classes, at object$class_index among the model's.
several <- function(object) {
  !is.null(object$classes)
}

handle <- function(object) {
  h <- object$handle
  if (is.null(h$ptr) || .Call(zr_is_empty, h$ptr)) {
    h$ptr <- .Call(zr_read, object$text)
  }
  h$ptr
}
