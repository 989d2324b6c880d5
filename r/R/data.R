# R values as the library's columns: numbers as doubles (NA is NaN, missing), and factors,
# text and logicals as text cells (NA missing), which the library reads as a CSV host's
# cells: a categorical column of number cells keeps its numbers, any other its labels.

# TRUE for the column types that enter as categories.
is_category_column <- function(x) {
  is.factor(x) || is.character(x) || is.logical(x)
}

# One column in the glue's terms: a double vector or a character vector.
as_cells <- function(x, name) {
  if (is.factor(x)) {
    return(as.character(x))
  }
  if (is.character(x)) {
    return(enc2utf8(x))
  }
  if (is.logical(x)) {
    return(c("FALSE", "TRUE")[x + 1L])
  }
  # Date-times as days since 1970-01-01 (UTC), the time as the day's fraction: the numbers
  # every host reads from an ISO date, and those of R's dates.
  if (inherits(x, "POSIXt")) {
    return(as.double(as.POSIXct(x)) / 86400)
  }
  if (is.numeric(unclass(x)) && !is.complex(x) && is.null(dim(x))) {
    return(as.double(unclass(x)))
  }
  stop(sprintf("column '%s' is of class %s; a column must hold numbers, text, a factor or logicals",
               name, paste(class(x), collapse = "/")), call. = FALSE)
}

# A model frame's variables as plain named columns: a matrix variable (poly(x, 2), a
# matrix column of a data frame) becomes one column per matrix column.
flat_columns <- function(frame) {
  out <- list()
  for (name in names(frame)) {
    x <- frame[[name]]
    if (is.matrix(x) && !is.factor(x)) {
      sub <- colnames(x)
      if (is.null(sub)) sub <- seq_len(ncol(x))
      for (j in seq_len(ncol(x))) out[[paste0(name, sub[j])]] <- x[, j]
    } else if (is.data.frame(x)) {
      stop(sprintf("column '%s' is a data frame; give its columns instead", name), call. = FALSE)
    } else {
      out[[name]] <- x
    }
  }
  out
}

# A data handle over named columns; source is what messages call the rows.
spline_data <- function(columns, source = NULL) {
  cells <- Map(as_cells, columns, names(columns))
  names(cells) <- names(columns)
  .Call(zr_data, cells, source)
}
