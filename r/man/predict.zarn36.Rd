\name{predict.zarn36}
\alias{predict.zarn36}
\title{Predictions of a regression-spline model}
\description{
Predicts the rows of new data (or the training rows) with either form of the model,
through the host core.
}
\usage{
\method{predict}{zarn36}(object, newdata, type = c("response", "link", "class", "prob"),
        form = c("linear", "cubic"), interval = c("none", "prediction"),
        level = 0.95, se.fit = FALSE, unseen = c("error", "predict"), \dots)
}
\arguments{
  \item{object}{a \code{"zarn36"} model.}
  \item{newdata}{a data frame with the model's variables (other columns are ignored). A
    model fitted in R reads them through its formula, so \code{log(x)} is computed from
    column \code{x}; a model read from a file reads its predictors by name. Missing:
    the training rows.}
  \item{type}{\code{"response"}: the model's value (a logistic model's probability, a
    family's mean); \code{"link"}: a logistic model's log-odds, a family's link (else the
    same as \code{"response"});
    \code{"class"}: a logistic model's class (the second label where the probability is at
    least 0.5), a factor of the response's labels, or 0/1 for a 0/1 response;
    \code{"prob"}: a logistic model's probabilities of both classes, a two-column matrix.
    A model of several classes: \code{"prob"} (and \code{"response"}) the matrix of each
    class's probability, the rows summing to 1; \code{"link"} the matrix of each class
    model's log-odds (its class against the rest); \code{"class"} the most probable class
    (the host core's choice, the first of equals in sorted order), a factor whose levels are
    the classes. The columns and levels are the classes in the response's order (see
    \code{\link{zarn36}}).}
  \item{form}{the piecewise-linear or the smoothed piecewise-cubic form.}
  \item{interval}{\code{"prediction"}: also a prediction interval at \code{level}, for a
    least-squares model fitted with \code{intervals = TRUE}: the prediction plus and minus the normal
    quantile times the spread of new observations that the model of out-of-fold residuals
    gives at the row, so that it widens where the data are noisier.}
  \item{level}{the interval's level, strictly between 0 and 1.}
  \item{se.fit}{also the standard error of the fitted mean (from the least-squares fit on
    the chosen basis), for a model fitted with \code{intervals = TRUE}.}
  \item{unseen}{a category value that the fit never saw is an error (\code{"error"}), or
    (\code{"predict"}) predicts as an unseen category, outside every subset of the model,
    with a warning, as the other hosts do.}
  \item{\dots}{unused.}
}
\value{
A numeric vector (a factor for \code{type = "class"}, a matrix for \code{type = "prob"}
and for every type but \code{"class"} of a model of several classes) named by the rows; with \code{interval = "prediction"} a matrix of columns \code{fit},
\code{lwr}, \code{upr}; with \code{se.fit = TRUE} a list of \code{fit} (the vector or
that matrix) and \code{se.fit}, as \code{predict.lm} gives them. A row missing a predictor that the form uses predicts as \code{NA}
(for several classes, a predictor that any class's model uses: \code{NA} in every column).
Without \code{newdata} the result follows the fit's \code{na.action}.
}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month")
predict(fit, airquality[1:5, ], form = "cubic")
iv <- zarn36(Ozone ~ ., data = airquality, intervals = TRUE)
predict(iv, airquality[1:5, ], interval = "prediction", level = 0.9)
ir <- zarn36(Species ~ ., data = iris, logistic = 1)
predict(ir, iris[c(1, 51, 101), ], type = "prob")
predict(ir, iris[c(1, 51, 101), ], type = "class")
}
