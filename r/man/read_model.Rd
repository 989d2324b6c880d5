\name{read_model}
\alias{read_model}
\alias{write_model}
\alias{export_c}
\title{Model files and the C export}
\description{
\code{read_model} and \code{write_model} read and write the model files of the
command-line host \code{spline} and the Python package (JSON, format
\code{"zarn36-model"}, versions 1 to 4; 4 for a model of several classes): a file written
by any of them predicts the same in all. \code{export_c} writes the model (one class's
model of a model of several classes) as one self-contained C function that computes as
the host core's prediction does.
}
\usage{
read_model(file)
write_model(object, file, keep_data = TRUE)
export_c(object, form = c("linear", "cubic"), name = "model", file = NULL, class = NULL,
         type = c("response", "link"))
}
\arguments{
  \item{file}{a file name. \code{write_model} writes a temporary file in the same folder
    and renames it into place, so a failure leaves no partial file.}
  \item{object}{a \code{"zarn36"} model.}
  \item{keep_data}{write the training rows that the model keeps (for the report and
    plots of \code{spline show} and \code{spline plot}); \code{FALSE}: the model only.}
  \item{form}{the form to export.}
  \item{name}{the C function's name.}
  \item{class}{a model of several classes: the class whose model is written (a level of the
    response; the command-line host's \code{spline export --class}); needed for such a
    model, an error for any other.}
  \item{type}{a model of a \code{family}: its mean (\code{"response"}) or its linear
    predictor (\code{"link"}); any other model has one export for either.}
}
\details{
A model read from a file has no R formula: \code{predict} reads its predictors from
\code{newdata} by name, and \code{fitted} and \code{residuals} are not available (the
report and plots use the training rows the file keeps). A model of several classes read
from a file has its classes in the file's sorted order, not in the order of the levels of
the factor it was fitted on (\code{saveRDS}/\code{readRDS} keeps that).
}
\value{
\code{read_model}: a \code{"zarn36"} model. \code{write_model}: \code{file}, invisibly.
\code{export_c}: the C text (invisibly when written to \code{file}).
}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month")
f <- tempfile(fileext = ".json")
write_model(fit, f)
identical(predict(read_model(f), airquality), predict(fit, airquality))
cat(substr(export_c(fit), 1, 300))
}
