// Return codes of the spline library's exports.
#ifndef ZARN36_STATUS_H
#define ZARN36_STATUS_H

namespace zarn36 {

enum Status : int {
    kOk = 0,
    kNoPredictor = 1,  // no predictor can enter: the constant model was returned
    kBadCount = 2,     // n, p, nk or mi below 1 (fit), or n, p, lengths below 0 (prediction)
    kBadRole = 3,      // an lx entry outside -3..3
    kBadData = 4,      // a NaN or infinite value in x, y or w
    kBadWeight = 5,    // total weight not positive
    kBadModel = 6,     // prediction: the model record fails its checks
    kNoMemory = 7,     // working memory could not be obtained
    kCubicDropped = 8, // fit: the cubic form was not finite on the training rows and is the
                       // constant; the linear form is valid
    kSpreadTooLarge = 9,  // fit: y varies too widely for the single-precision criteria; no
                          // term could be judged and the constant model was returned
};

}  // namespace zarn36

#endif
