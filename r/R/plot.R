# Partial dependence in base graphics: the values come from the host core, the drawing is
# R's. The linear form is solid blue, the cubic form dashed orange; the data's values are
# the rug. A model of several classes draws each class's model, a colour per class, the
# linear form solid and the cubic dashed.

linear_col <- "#1f77b4"
cubic_col <- "#ff7f0e"

# The model's variables in the order the report ranks them (importance), else in the
# order of their first term.
model_variables <- function(object) {
  if (several(object)) {
    # Each variable at its best rank in any class.
    ranks <- lapply(object$classes, function(k) model_variables(class_model(object, k)))
    all <- unique(unlist(ranks))
    best <- vapply(all, function(v) min(vapply(ranks, function(r) {
      i <- match(v, r)
      if (is.na(i)) Inf else i
    }, 0)), 0)
    return(all[order(best)])
  }
  seen <- unique(unlist(lapply(object$info$linear$terms, function(t) unlist(t$variables))))
  f <- summary(object)$figures
  if (!is.null(f$importance)) {
    ranked <- f$importance$variable[f$importance$terms > 0]
    seen <- c(ranked, setdiff(seen, ranked))
  }
  seen
}

plot.zarn36 <- function(x, which = NULL, data = NULL, form = c("both", "linear", "cubic"),
                        points = 50, rows = 500, rug = TRUE, threads = 1, class = NULL, ...) {
  form <- match.arg(form)
  if (!is.null(class)) {
    plot(class_model(x, class), which = which, data = data, form = form, points = points,
         rows = rows, rug = rug, threads = threads, ...)
    return(invisible(x))
  }
  forms <- if (form == "both") c("linear", "cubic") else form
  if (is.null(which)) which <- as.list(model_variables(x))
  if (is.character(which)) which <- as.list(which)
  if (!length(which)) {
    message("note: the model has no terms; nothing to plot")
    return(invisible(x))
  }
  for (w in which) {
    bad <- setdiff(w, x$predictors)
    if (length(bad) || !(length(w) %in% 1:2)) {
      stop(sprintf("which: %s is not one predictor or a pair of the model's predictors",
                   paste(w, collapse = ", ")), call. = FALSE)
    }
  }
  columns <- NULL
  if (!is.null(data)) {
    columns <- predictor_columns(x, data)
  } else if (!is.null(x$model)) {
    columns <- training_columns(x)
  }
  if (is.null(data) && !x$info$training_rows) {
    stop("the model keeps no training rows: give data", call. = FALSE)
  }
  rows_data <- if (is.null(data)) NULL else spline_data(columns, "data")

  members <- if (several(x)) lapply(x$classes, function(k) class_model(x, k))
  maps <- length(forms) * max(1L, length(members))
  panels <- sum(vapply(which, function(w) if (length(w) == 2L) maps else 1L, 0))
  if (panels > 1L && all(par("mfrow") == c(1L, 1L))) {
    din <- par("din")
    old <- par(mfrow = grDevices::n2mfrow(panels, asp = din[1L] / din[2L]))
    on.exit(par(old))
  }
  ylab <- paste("partial dependence of", x$response)
  for (w in which) {
    options <- list(variables = json_array(w), points = points, rows = rows, threads = threads)
    if (!is.null(members)) {
      pds <- lapply(members, function(m) {
        from_json(.Call(zr_partial_dependence, handle(m), rows_data, json_object(options)))
      })
      values <- lapply(w, function(v) if (rug && !is.null(columns)) columns[[v]])
      if (length(w) == 1L) {
        plot_classes(pds, w, forms, x$classes, values[[1L]], ...)
      } else {
        for (j in seq_along(pds)) {
          ylab <- paste("probability of", x$classes[j])
          for (f in forms) plot_pair(pds[[j]], w, f, ylab, values, ...)
        }
      }
      next
    }
    pd <- from_json(.Call(zr_partial_dependence, handle(x), rows_data, json_object(options)))
    if (isTRUE(pd$probability)) ylab <- paste("probability of", response_labels(x)[2L])
    values <- lapply(w, function(v) if (rug && !is.null(columns)) columns[[v]])
    if (length(w) == 1L) {
      plot_one(pd, w, forms, ylab, values[[1L]], ...)
    } else {
      for (f in forms) plot_pair(pd, w, f, ylab, values, ...)
    }
  }
  invisible(x)
}

grid_of <- function(pd, k) unlist(pd$grid[[k]])

category_labels <- function(pd, k) {
  labels <- unlist(pd$labels[[k]])
  if (!length(labels)) labels <- format(grid_of(pd, k))
  labels
}

# The categories under their positions 1..k, each with its count of rows in values.
category_axis <- function(labels, name, values) {
  counts <- ""
  if (!is.null(values)) {
    v <- as.character(as_cells(values, name))
    n <- vapply(seq_along(labels), function(i) sum(v == labels[i], na.rm = TRUE), 0)
    counts <- paste0("\nn = ", n)
  }
  axis(1, at = seq_along(labels), labels = paste0(labels, counts), padj = 0.5, cex.axis = 0.8)
}

# One variable's partial dependence of each class's model (its probability against the
# rest) in one panel: a colour per class, the linear form solid, the cubic dashed.
plot_classes <- function(pds, name, forms, classes, values, ...) {
  k <- length(classes)
  cols <- hcl.colors(k, "Dark 3")
  ltys <- c(linear = 1, cubic = 2)
  ylim <- range(unlist(lapply(pds, function(pd) pd[forms])), finite = TRUE)
  ylab <- "probability of each class against the rest"
  pd1 <- pds[[1L]]
  if (isTRUE(pd1$categorical[[1L]])) {
    labels <- category_labels(pd1, 1L)
    plot(c(0.5, length(labels) + 0.5), ylim, type = "n", xaxt = "n", xlab = name, ylab = ylab,
         ...)
    # Within each category a slot per class and form, side by side.
    slots <- k * length(forms)
    width <- 0.8 / slots
    s <- 0
    for (j in seq_len(k)) {
      for (f in forms) {
        at <- seq_along(labels) - 0.4 + width * (s + 0.5)
        segments(at - 0.4 * width, unlist(pds[[j]][[f]]), at + 0.4 * width, unlist(pds[[j]][[f]]),
                 col = cols[j], lwd = 3, lty = ltys[[f]])
        s <- s + 1
      }
    }
    category_axis(labels, name, values)
  } else {
    grid <- grid_of(pd1, 1L)
    plot(range(grid), ylim, type = "n", xlab = name, ylab = ylab, ...)
    for (j in seq_len(k)) {
      for (f in forms) lines(grid, unlist(pds[[j]][[f]]), col = cols[j], lty = ltys[[f]], lwd = 2)
    }
    if (!is.null(values)) graphics::rug(as.double(values[is.finite(as.double(values))]))
  }
  legend_text <- classes
  legend_col <- cols
  legend_lty <- rep(1, k)
  if (length(forms) == 2L) {
    legend_text <- c(legend_text, "linear form", "cubic form")
    legend_col <- c(legend_col, "grey40", "grey40")
    legend_lty <- c(legend_lty, 1, 2)
  }
  top_legend(legend_text, legend_col, legend_lty)
}

# A legend in one line above the plot region, smaller where it would be wider than that.
top_legend <- function(text, col, lty) {
  draw <- function(cex, plot) {
    legend("bottom", inset = c(0, 1.01), xpd = TRUE, horiz = TRUE, legend = text, col = col,
           lty = lty, lwd = 2, bty = "n", cex = cex, plot = plot)
  }
  width <- diff(par("usr")[1:2])
  cex <- 0.8
  for (i in 1:3) {
    need <- draw(cex, FALSE)$rect$w
    if (need <= width || cex <= 0.5) break
    cex <- max(0.5, cex * 0.97 * width / need)
  }
  draw(cex, TRUE)
}

plot_one <- function(pd, name, forms, ylab, values, ...) {
  curves <- lapply(forms, function(f) unlist(pd[[f]]))
  names(curves) <- forms
  ylim <- range(unlist(curves), finite = TRUE)
  cols <- c(linear = linear_col, cubic = cubic_col)
  ltys <- c(linear = 1, cubic = 2)
  if (isTRUE(pd$categorical[[1L]])) {
    labels <- category_labels(pd, 1L)
    k <- length(labels)
    plot(c(0.5, k + 0.5), ylim, type = "n", xaxt = "n", xlab = name, ylab = ylab, ...)
    shift <- if (length(forms) == 2L) c(linear = -0.18, cubic = 0.18) else c(linear = 0, cubic = 0)
    for (f in forms) {
      at <- seq_len(k) + shift[[f]]
      segments(at - 0.15, curves[[f]], at + 0.15, curves[[f]], col = cols[[f]], lwd = 3)
    }
    category_axis(labels, name, values)
  } else {
    grid <- grid_of(pd, 1L)
    plot(range(grid), ylim, type = "n", xlab = name, ylab = ylab, ...)
    for (f in forms) lines(grid, curves[[f]], col = cols[[f]], lty = ltys[[f]], lwd = 2)
    if (!is.null(values)) graphics::rug(as.double(values[is.finite(as.double(values))]))
  }
  if (length(forms) == 2L) {
    # Above the plot region, where it covers no curve.
    legend("bottom", inset = c(0, 1.01), xpd = TRUE, horiz = TRUE,
           legend = c("linear form", "cubic form"), col = cols, lty = ltys, lwd = 2, bty = "n",
           cex = 0.8)
  }
}

plot_pair <- function(pd, names, form, ylab, values, ...) {
  axes <- lapply(1:2, function(k) {
    if (isTRUE(pd$categorical[[k]])) {
      labels <- unlist(pd$labels[[k]])
      if (!length(labels)) labels <- format(grid_of(pd, k))
      list(at = seq_along(labels), labels = labels, categorical = TRUE)
    } else {
      list(at = grid_of(pd, k), labels = NULL, categorical = FALSE)
    }
  })
  # Row-major over the grid, the first variable slowest: a matrix indexed [first, second].
  z <- matrix(unlist(pd[[form]]), nrow = length(axes[[1L]]$at), byrow = TRUE)
  image(axes[[1L]]$at, axes[[2L]]$at, z, col = hcl.colors(64, "viridis"),
        xlab = names[1L], ylab = names[2L], xaxt = if (axes[[1L]]$categorical) "n" else "s",
        yaxt = if (axes[[2L]]$categorical) "n" else "s", ...)
  if (!axes[[1L]]$categorical && !axes[[2L]]$categorical) {
    contour(axes[[1L]]$at, axes[[2L]]$at, z, add = TRUE, col = "white", labcex = 0.7)
  }
  for (k in 1:2) {
    a <- axes[[k]]
    if (a$categorical) {
      axis(k, at = a$at, labels = a$labels, cex.axis = 0.8)
    } else if (!is.null(values[[k]])) {
      v <- as.double(values[[k]])
      graphics::rug(v[is.finite(v)], side = k)
    }
  }
  title(main = paste0(ylab, "\n", form, " form"), cex.main = 0.9, font.main = 1)
  box()
}
