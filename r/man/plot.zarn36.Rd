\name{plot.zarn36}
\alias{plot.zarn36}
\title{Partial dependence plots of a regression-spline model}
\description{
Draws, with base graphics, the partial dependence of the model on each chosen variable or
pair of variables: the average prediction over the data's rows while the variable is set
to each point of a grid over its range, every other predictor keeping each row's own
value. The host core computes the values, through the same path as \code{predict}. The
linear form is drawn solid blue, the cubic form dashed orange, the data's values as a rug;
a categorical variable shows each category's level per form with its number of rows, and a
pair a map per form.
}
\usage{
\method{plot}{zarn36}(x, which = NULL, data = NULL, form = c("both", "linear", "cubic"),
     points = 50, rows = 500, rug = TRUE, threads = 1, class = NULL, \dots)
}
\arguments{
  \item{x}{a \code{"zarn36"} model.}
  \item{which}{predictor names (one plot each), or a list whose elements are a name or a
    pair of names (a map per form). Default: every variable of the model, the most
    important first.}
  \item{data}{rows to average over; default the training rows kept in the model.}
  \item{form}{the forms to draw.}
  \item{points}{grid points per variable.}
  \item{rows}{at most this many rows are averaged over, evenly spaced through the data
    (0: all).}
  \item{rug}{draw the data's values on the axes (from \code{data}, or the model frame of
    a fit in R).}
  \item{threads}{threads sharing the predictions; the values do not depend on the count.}
  \item{class}{a model of several classes: draw this class's model alone (a level of the
    response), as a two-class model of the class against the rest.}
  \item{\dots}{further graphical parameters for \code{plot} and \code{image}.}
}
\details{
Several plots are laid out in one figure unless \code{par(mfrow)} is set already. A logistic
model's partial dependence averages probabilities (of the second label).

A model of several classes draws the partial dependence of each class's model, the
probability of its class against the rest (not normalised over the classes): without
\code{class}, one panel per variable with a colour per class (the linear form solid, the
cubic dashed) and a map per class and form for a pair; with \code{class}, that class's
model as a two-class model is drawn.
}
\value{\code{x}, invisibly.}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month", mi = 2)
plot(fit, which = c("Temp", "Wind"))
plot(fit, which = list(c("Temp", "Wind")), form = "cubic")
ir <- zarn36(Species ~ ., data = iris, logistic = 1)
plot(ir, which = c("Petal.Length", "Petal.Width"))
plot(ir, which = "Petal.Width", class = "virginica")
}
