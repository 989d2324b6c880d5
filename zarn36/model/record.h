// Layout of a model record: 1-based positions of every part of rmodel and imodel.
#ifndef ZARN36_MODEL_RECORD_H
#define ZARN36_MODEL_RECORD_H

namespace zarn36 {

// imodel header positions.
enum ImodelField : int {
    kRlen = 1,     // rmodel entries the model occupies
    kIlen = 2,     // imodel entries the model occupies
    kN = 3,
    kP = 4,
    kNk = 5,
    kMi = 6,
    kFamPos = 7,   // positions in imodel
    kFcatPos = 8,
    kFsubPos = 9,
    kFvarPos = 10,
    kLin0Pos = 11, // positions in rmodel
    kTbPos = 12,
    kCub0Pos = 13,
    kCubPos = 14,
    kCtabPos = 15,
};

// Positions and sizes fixed by nk and mi.
struct Layout {
    int nk;
    int mi;

    int fam() const { return 16; }
    int fcat() const { return 16 + 5 * nk; }
    int fsub() const { return fcat() + 2 * nk * mi; }
    int fvar() const { return fsub() + 3 * nk + 6; }
    int ilen() const { return 21 + nk * (8 + 3 * mi); }

    int lin0() const { return 1; }
    int tb() const { return 2; }
    int cub0() const { return 5 * nk + 2; }
    int cub() const { return 5 * nk + 3; }
    int ctab() const { return 5 * nk + 3 + nk * (5 * mi + 1); }
};

}  // namespace zarn36

#endif
