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

A model of several classes has one model per class, each with terms of its own:
\code{coef} gives them all as a list by class, or one class's with \code{class};
\code{model.matrix} needs \code{class}. \code{fitted} gives the matrix of each class's
probability (as \code{predict(type = "prob")}) and \code{residuals} the matrix of each
class's indicator (1 for the rows of the class, else 0) minus that probability.
}
\usage{
\method{coef}{zarn36}(object, form = c("linear", "cubic"), class = NULL, \dots)
\method{fitted}{zarn36}(object, form = c("linear", "cubic"), \dots)
\method{residuals}{zarn36}(object, form = c("linear", "cubic"), \dots)
\method{model.matrix}{zarn36}(object, data = NULL, form = c("linear", "cubic"), class = NULL,
             \dots)
\method{nobs}{zarn36}(object, \dots)
}
\arguments{
  \item{object}{a \code{"zarn36"} model.}
  \item{form}{the piecewise-linear or the piecewise-cubic form.}
  \item{data}{rows to evaluate the basis on; default the training rows.}
  \item{class}{a model of several classes: the class whose model is meant, a level of the
    response (a number for a numeric response: \code{class = 10} is \code{"10"}); an
    error for any other model.}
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
For several classes \code{coef} without \code{class} is a list of such vectors named by
class, and \code{fitted} and \code{residuals} are matrices with a column per class.
}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month")
coef(fit)
x <- model.matrix(fit, form = "cubic")
all.equal(drop(x \%*\% coef(fit, form = "cubic")), fitted(fit, form = "cubic"),
          tolerance = 1e-5)
ir <- zarn36(Species ~ ., data = iris, logistic = 1)
coef(ir, class = "virginica")
x <- model.matrix(ir, class = "virginica")
head(plogis(x \%*\% coef(ir, class = "virginica")))  # the class model's own probability
head(fitted(ir))                                      # normalised over the classes
}
