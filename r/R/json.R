# Settings and options go to the library as JSON objects; numbers are written with 17
# significant digits so that they read back as the same doubles.

json_array <- function(x) structure(as.list(x), class = "json_array")

json_value <- function(x, key) {
  if (is.null(x)) {
    return("null")
  }
  if (inherits(x, "json_array")) {
    return(paste0("[", paste(vapply(x, json_value, "", key = key), collapse = ","), "]"))
  }
  if (length(x) != 1L) {
    stop(sprintf("%s must be a single value", key), call. = FALSE)
  }
  if (is.logical(x)) {
    if (is.na(x)) stop(sprintf("%s must be TRUE or FALSE", key), call. = FALSE)
    return(if (x) "true" else "false")
  }
  if (is.numeric(x)) {
    if (!is.finite(x)) stop(sprintf("%s must be a finite number", key), call. = FALSE)
    return(sprintf("%.17g", as.double(x)))
  }
  if (is.character(x) || is.factor(x)) {
    x <- as.character(x)
    if (is.na(x)) stop(sprintf("%s must not be NA", key), call. = FALSE)
    return(as.character(jsonlite::toJSON(enc2utf8(x), auto_unbox = TRUE)))
  }
  stop(sprintf("%s must be a number, a string or a logical, not %s", key, class(x)[1]),
       call. = FALSE)
}

# A named list as a JSON object; NULL members are left out.
json_object <- function(fields) {
  fields <- fields[!vapply(fields, is.null, TRUE)]
  if (!length(fields)) {
    return("{}")
  }
  keys <- vapply(names(fields), json_value, "", key = "a key")
  values <- vapply(names(fields), function(k) json_value(fields[[k]], k), "")
  paste0("{", paste0(keys, ":", values, collapse = ","), "}")
}

from_json <- function(text) {
  jsonlite::fromJSON(text, simplifyVector = FALSE)
}
