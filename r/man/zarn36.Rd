\name{zarn36}
\alias{zarn36}
\alias{zarn36-package}
\title{Fit an adaptive regression-spline model}
\description{
Fits a model of hinge functions placed by a forward stepwise pass and pruned by a
backward pass under generalized cross-validation (GCV), with categorical predictors
entering through subsets of their categories, a smoothed piecewise-cubic form beside the
piecewise-linear one, and optionally a logistic refit for a response of two classes, or
one model per class against the rest for three or more. The
fit runs in the host core \code{libspline}, which the command-line host \code{spline} and
the Python package use too: the same data and settings give the same model file, report
and predictions in all of them.
}
\usage{
zarn36(formula, data, weights, subset, na.action = stats::na.omit,
       nk = NULL, mi = 1, df = 3, speed = 1, logistic = 0, nxv = NULL,
       seed = 987654321, fv = 0, ic = 0, ms = 0,
       categorical = NULL, additive = NULL, linear = NULL,
       family = "gaussian", intervals = FALSE, keep_data = TRUE, threads = NULL)
}
\arguments{
  \item{formula}{a formula \code{response ~ predictors}: \code{y ~ .}, \code{y ~ a + b},
    \code{log(y) ~ .}, \code{y ~ . - z}. Transforms go through \code{\link{model.frame}}
    and are applied again to new data. The formula lists variables only: the fit finds
    interactions itself (up to order \code{mi}), so interaction terms are refused.}
  \item{data}{a data frame (or list) holding the variables.}
  \item{weights}{optional observation weights (not negative), evaluated in \code{data}.
    Given by a column name, the model records that name, and the column is no predictor
    (also under \code{y ~ .}), as in the other hosts.}
  \item{subset}{optional rows to use, evaluated in \code{data}.}
  \item{na.action}{what to do with rows holding a missing value (\code{NA}, or an empty
    text cell) in the response, the weights or a predictor. \code{na.omit} (the default)
    and \code{na.exclude} leave them out, with a note saying how many and in which
    columns, as the other hosts do; with \code{na.exclude} \code{fitted} and
    \code{residuals} are padded with \code{NA}. \code{na.fail} refuses the first one,
    naming its row and column. \code{"impute"} keeps the rows that miss only predictors: a
    missing predictor cell stands for the median of the fit's rows (a category of its own
    for a categorical predictor), also at prediction. Any other function runs on the model
    frame first.}
  \item{nk}{the maximum number of basis functions; \code{NULL}: max(21, 2p + 1) for p
    predictors, at most 1000.}
  \item{mi}{the maximum interaction order.}
  \item{df}{the charge in effective parameters per knot.}
  \item{speed}{1 (exhaustive search) to 5 (fastest).}
  \item{logistic}{0 least squares; 1 logistic by maximum likelihood; 2 logistic by least
    squares on the probability scale. A response of two values: 0 and 1 as they are, any
    other two (a factor, text, \code{1}/\code{2}) mapped in sorted order to 0 and 1, the
    probability being that of the second. A response of 3 to 100 values (a factor, text or
    numbers) gives a model of several classes; see Details.}
  \item{nxv}{sample reuse to choose \code{df}: K > 0 K-fold cross-validation, K < 0 a
    test set of every |K|-th row, 0 none.}
  \item{seed}{the seed of the sample reuse.}
  \item{fv}{a penalty for a variable not yet in the model.}
  \item{ic}{the interaction rule between ordinal and categorical variables (0, 1, 2).}
  \item{ms}{the minimum number of observations between knots (0: from the data).}
  \item{categorical}{names of further categorical predictors (numbers used as
    categories). Factors, character and logical columns are categorical anyway.}
  \item{additive}{names of predictors that enter only additively (no interactions).}
  \item{linear}{names of predictors that enter only linearly (no knots; implies
    additive).}
  \item{family}{\code{"gaussian"} (least squares), or \code{"poisson"} (counts),
    \code{"gamma"} (positive values), \code{"binomial"} (proportions in [0, 1] with their
    trials as \code{weights}): the basis is chosen as for least squares, then both forms'
    coefficients are refitted by iteratively reweighted least squares under the family's
    likelihood, on the link scale (log, or log-odds for binomial).}
  \item{intervals}{keep what prediction intervals need (least squares): a model of the
    spread of out-of-fold residuals and each form's covariance; see
    \code{\link{predict.zarn36}}.}
  \item{keep_data}{keep the training rows in the model, so that \code{summary},
    \code{plot} and a saved model file have them.}
  \item{threads}{the number of threads of the fit; \code{NULL} or 0: every core. Any
    count gives the same model bit for bit.}
}
\details{
Predictor names are the model frame's column names (\code{"log(Wind)"} for a transformed
one; a matrix variable such as \code{poly(x, 2)} gives one predictor per column). Numeric
columns are ordinal predictors, and so are dates and date-times, as days since 1970-01-01
(the time as the day's fraction, in UTC), as every host reads ISO dates from a CSV file. A factor, character or logical column is a
categorical predictor: its values go to the host core as text cells, as a CSV file's
cells do, so a column whose values are all numbers (a factor of month numbers) keeps
those numbers as category values, and any other keeps its sorted labels.

The fit's warnings (the forward pass reaching \code{nk}, values merged by single
precision, a constant model) become R warnings, its notes messages.

\emph{Several classes.} A logistic fit of a response holding 3 to 100 values fits one
two-class model per class, that class against the rest, each with the same settings (the
automatic selection of \code{nk} and the charge per knot runs for each); a row's
probabilities are the class models' probabilities divided by their sum. The classes of a
factor are its levels in the factor's order, and every result follows that order: the
columns of \code{predict(type = "prob")}, the levels of \code{predict(type = "class")},
the figures of \code{summary} and the list of \code{coef}. A level that no row used by the
fit holds is no class of the model: it is dropped, with a warning naming it (for a model
of two classes, such as \code{subset = Species != "setosa"}, silently, as before). Text
responses keep the host core's order (labels by their bytes), numbers their numerical
order (\code{1, 2, 10}). A model of two classes keeps the order of two-class models:
sorted, the probability being that of the second. The host core also sorts the classes in
a model file and in the report's text, so a model read from a file
(\code{\link{read_model}}) has its classes in sorted order; \code{saveRDS} keeps the
factor's. Methods that take one class's model (\code{coef}, \code{model.matrix},
\code{summary}, \code{plot}, \code{export_c}) name it with \code{class = "<level>"}.

The object keeps the model frame (as \code{lm} does) and the model's text, so that it
still works after \code{saveRDS}/\code{readRDS} or a saved workspace.
}
\value{
An object of class \code{"zarn36"}: a list with the \code{call}, \code{terms}, the model
frame \code{model}, \code{used} (the rows the fit used), \code{na.action},
\code{response}, \code{weights} and \code{predictors} (names), \code{logistic},
\code{classes} (a model of several classes: its classes in the order of every result;
else \code{NULL}), and
\code{info}: the model as the host core describes it (roles, label lists, units,
settings, and each form's constant and terms with their coefficients, formulas and
factors in the data's units; for several classes, \code{members} with each class's model
in the core's sorted order). Its methods: \code{\link{print.zarn36}},
\code{\link{summary.zarn36}}, \code{\link{predict.zarn36}}, \code{\link{plot.zarn36}},
\code{\link{coef.zarn36}}, \code{fitted}, \code{residuals}, \code{model.matrix},
\code{nobs}; \code{\link{write_model}} saves it.
}
\seealso{\code{\link{predict.zarn36}}, \code{\link{summary.zarn36}}, \code{\link{plot.zarn36}},
  \code{\link{read_model}}}
\examples{
fit <- zarn36(Ozone ~ ., data = airquality, categorical = "Month", mi = 2)
fit
summary(fit)
head(predict(fit, airquality, form = "cubic"))

# Two classes: the probability of "VC" (the second label in sorted order).
tg <- zarn36(supp ~ len + dose, data = ToothGrowth, logistic = 1)
table(predict(tg, ToothGrowth, type = "class"), ToothGrowth$supp)

# Three classes: a model per species against the rest.
ir <- zarn36(Species ~ ., data = iris, logistic = 1)
ir
head(predict(ir, iris, type = "prob"))
table(predict(ir, iris, type = "class"), iris$Species)
}
