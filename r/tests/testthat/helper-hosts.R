# The other hosts, when the test command names them: the command-line host ($SPLINE) and a
# Python with the zarn36 package installed ($ZARN36_PYTHON).

spline_cli <- function() {
  path <- Sys.getenv("SPLINE")
  if (!nzchar(path) || !file.exists(path)) skip("SPLINE does not name the command-line host")
  path
}

python_host <- function() {
  path <- Sys.getenv("ZARN36_PYTHON")
  if (!nzchar(path) || !file.exists(path)) skip("ZARN36_PYTHON does not name a Python with zarn36")
  path
}

# Runs a host; fails the test with its standard error when it fails.
run_host <- function(command, args) {
  err <- tempfile()
  out <- suppressWarnings(system2(command, shQuote(args), stdout = TRUE, stderr = err))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop(paste(c(sprintf("%s failed (%d):", basename(command), status), readLines(err)),
               collapse = "\n"))
  }
  out
}

# A frame as CSV that reads back as the same values: numbers with 17 significant digits,
# NA as NA, text quoted.
write_exact_csv <- function(frame, path) {
  text <- !vapply(frame, is.numeric, TRUE)
  for (n in names(frame)[!text]) {
    x <- frame[[n]]
    frame[[n]] <- ifelse(is.na(x), NA, sprintf("%.17g", x))
  }
  utils::write.csv(frame, path, row.names = FALSE, quote = which(text), na = "NA")
  path
}

# The command-line host prints a value of a response in [0, 1] units with 9 significant
# digits (enough to restore the library's single-precision value), else in the shortest
# text that restores the double: either way it is this text of R's double.
same_as_printed <- function(values, printed) {
  ok <- ifelse(is.na(values), printed == "",
               sprintf("%.9g", values) == printed | as.numeric(printed) == values)
  all(ok)
}
