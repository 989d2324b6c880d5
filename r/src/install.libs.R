# The glue and the copy of libspline it was linked against go to the same folder.
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
files <- c(paste0("zarn36", SHLIB_EXT), Sys.glob("libspline.so*"))
files <- files[!nzchar(Sys.readlink(files))]
stopifnot(file.copy(files, dest, overwrite = TRUE))
# The symbol tables of the glue's objects, for R CMD check's look at the compiled code.
if (file.exists("symbols.rds")) file.copy("symbols.rds", dest, overwrite = TRUE)
