# Models of several classes: one two-class logistic model per class against the rest, in
# the host core. The core orders the classes (labels by bytes, numbers numerically); every
# result here follows object$classes, the response's order, the class object$classes[j]
# being the core's class object$class_index[j].

class_list <- function(object) {
  paste0("'", object$classes, "'", collapse = ", ")
}

# The error of a method that takes one class's model.
need_class <- function(object, what) {
  stop(sprintf("%s: a model of several classes has one model per class; give class = one of %s",
               what, class_list(object)), call. = FALSE)
}

no_class <- function(object) {
  stop("class = names a class of a model of several classes; this model has one ",
       if (object$logistic) "model of two classes" else "response", call. = FALSE)
}

# The core's position (1-based) of the class named by a label of the response.
class_position <- function(object, class) {
  if (!several(object)) no_class(object)
  if (!(is.character(class) || is.factor(class) || is.numeric(class)) || length(class) != 1L ||
      is.na(class)) {
    stop(sprintf("class must be one label of the response (%s)", class_list(object)),
         call. = FALSE)
  }
  j <- if (is.numeric(class)) {
    match(class, suppressWarnings(as.numeric(object$classes)))
  } else {
    match(as.character(class), object$classes)
  }
  if (is.na(j)) {
    stop(sprintf("class '%s' is not a class of the model (%s)", class, class_list(object)),
         call. = FALSE)
  }
  object$class_index[j]
}

# One class's model as a model of its own: two classes, "not <class>" and <class>. It keeps
# the R side of the whole model (formula, model frame), so that it reads data as that does.
class_model <- function(object, class) {
  k <- class_position(object, class)
  m <- new_zarn36(.Call(zr_model_class, handle(object), k - 1))
  for (field in c("call", "terms", "model", "used", "na.action", "predictor_terms", "xlevels")) {
    m[field] <- list(object[[field]])
  }
  m
}

# Each row's probability (type "probability") or log-odds ("link") of each class, a matrix
# with a column per class.
predict_classes <- function(object, columns, form, type) {
  k <- length(object$classes)
  out <- .Call(zr_predict_classes, handle(object), spline_data(columns, "newdata"),
               json_object(list(form = form, type = type)), k)
  out <- as_missing(object, columns, form, out)[, object$class_index, drop = FALSE]
  colnames(out) <- object$classes
  out
}

# Each row's most probable class (the core's choice), a factor of the classes.
predict_class_labels <- function(object, columns, form) {
  idx <- predict_core(object, columns, list(form = form, type = "label"))
  factor(object$classes[match(idx + 1, object$class_index)], levels = object$classes)
}

# The position among object$classes of each value of a response (NA for none).
response_class <- function(object, y) {
  if (is.numeric(y)) {
    return(match(y, suppressWarnings(as.numeric(object$classes))))
  }
  match(as.character(y), object$classes)
}

# The figures of the whole in the classes' order: counts by class, the confusion matrices
# with the true class in rows, and each class's own figures.
class_figures <- function(object, figures) {
  o <- object$class_index
  lev <- object$classes
  figures$classes <- lev
  if (!is.null(figures$counts)) figures$counts <- stats::setNames(unlist(figures$counts)[o], lev)
  for (f in names(figures$confusion)) {
    m <- matrix(unlist(figures$confusion[[f]]), nrow = length(lev), byrow = TRUE)[o, o, drop = FALSE]
    dimnames(m) <- list(true = lev, predicted = lev)
    figures$confusion[[f]] <- m
  }
  if (!is.null(figures$members)) {
    figures$members <- stats::setNames(lapply(figures$members[o], member_figures), lev)
  }
  figures
}

member_figures <- function(figures) {
  figures$anova <- records(figures$anova)
  figures$importance <- records(figures$importance)
  figures
}
