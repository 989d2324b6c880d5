\name{summary.zarn36}
\alias{summary.zarn36}
\alias{print.summary.zarn36}
\alias{print.zarn36}
\title{The report of a regression-spline model}
\description{
\code{summary} gives the model's report, the same text as the command-line host's
\code{spline fit} prints for the same data and settings (it comes from the same host
core): both forms as formulas in the data's units, the fit figures (effective
parameters, GCV, R-squared of both forms, or deviance, accuracy and AUC for a logistic
model; the charge per knot chosen by sample reuse), an analysis of variance of the term
groups and the relative importance of the variables. \code{print} shows the call and the
main figures.
}
\usage{
\method{summary}{zarn36}(object, newdata = NULL, class = NULL, \dots)
\method{print}{summary.zarn36}(x, \dots)
\method{print}{zarn36}(x, digits = 4L, \dots)
}
\arguments{
  \item{object, x}{a \code{"zarn36"} model, or its summary.}
  \item{newdata}{optional data holding the response (and weights) and predictors: the
    figures are then computed on its rows (RMSE and R-squared of both forms, the groups'
    standard deviations and the RSS importance; never a GCV). Without it the figures use
    the training rows kept in the model; a model that keeps none shows its formulas
    only.}
  \item{class}{a model of several classes: the report of this class's model alone (a level
    of the response), as a two-class model of the class against the rest; with
    \code{newdata}, its figures on those rows, whose response holds the whole model's
    classes.}
  \item{digits}{significant digits of the printed figures.}
  \item{\dots}{unused.}
}
\value{
\code{summary}: an object of class \code{"summary.zarn36"} with \code{text} (the report;
for a model just fitted that left rows out for missing values it ends with the note saying so) and
\code{figures}: every figure of the report (\code{rows}, \code{gcv}, \code{r2},
\code{rmse}, \code{effective_parameters}, ..., and the data frames \code{anova} and
\code{importance}).

A model of several classes: the report of the whole (rows by class, accuracy, log loss,
the confusion matrix of the linear form) and then of each class's model, in the host
core's sorted order of classes; \code{figures} holds \code{rows}, \code{weight},
\code{classes}, \code{counts} (the weight of each class), \code{accuracy} and
\code{log_loss} of both forms, \code{confusion} (per form a matrix, the true class in
rows and the most probable one in columns, weighted) and \code{members} (each class's
figures as above, named by class), all in the response's order of classes. \code{print}
shows each class's number of terms and the whole's accuracy and log loss.
}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month")
s <- summary(fit)
s
s$figures$importance
ir <- zarn36(Species ~ ., data = iris, logistic = 1)
summary(ir)$figures$confusion$linear
summary(ir, class = "versicolor")
}
