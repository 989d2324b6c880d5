\name{coef.zarn36}
\alias{coef.zarn36}
\alias{fitted.zarn36}
\alias{residuals.zarn36}
\alias{model.matrix.zarn36}
\alias{nobs.zarn36}
\title{Coefficients, fitted values, residuals and basis of a regression-spline model}
\description{
The terms of either form of the model as R's accessors give them. The basis functions are
the columns of \code{model.matrix}: products of hinges, category indicators and (cubic
form) smoothed hinges, evaluated by the host core in the data's units, with the
intercept's column of ones first, so that \code{model.matrix(fit) \%*\% coef(fit)} gives
the predictions up to the host core's single precision (the link, for a model of a
response family, whose coefficients are on the link scale).
}
\usage{
\method{coef}{zarn36}(object, form = c("linear", "cubic"), \dots)
\method{fitted}{zarn36}(object, form = c("linear", "cubic"), \dots)
\method{residuals}{zarn36}(object, form = c("linear", "cubic"), \dots)
\method{model.matrix}{zarn36}(object, data = NULL, form = c("linear", "cubic"), \dots)
\method{nobs}{zarn36}(object, \dots)
}
\arguments{
  \item{object}{a \code{"zarn36"} model.}
  \item{form}{the piecewise-linear or the piecewise-cubic form.}
  \item{data}{rows to evaluate the basis on; default the training rows.}
  \item{\dots}{unused.}
}
\value{
\code{coef}: the constant, named \code{"(Intercept)"}, and each term's coefficient, named
by its basis function (\code{"max(0, Temp - 76)"}, \code{"[Month in {6,7,9}]"},
\code{"cr(Temp; 66.5, 76, 86.5)"}). \code{fitted}: the predictions of the training rows
(probabilities for a logistic model). \code{residuals}: the response (0/1 for a logistic
model) minus the fitted values. Both follow the fit's \code{na.action}; they need the
model frame, which a model read from a file does not have. \code{model.matrix}: the basis,
one row per row of the data (\code{NA} where a used predictor is missing). \code{nobs}:
the number of rows the fit used.
}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month")
coef(fit)
x <- model.matrix(fit, form = "cubic")
all.equal(drop(x \%*\% coef(fit, form = "cubic")), fitted(fit, form = "cubic"),
          tolerance = 1e-5)
}
