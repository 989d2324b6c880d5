// Reads the reference tables written by gen_reference.py (tab-separated, '#' comments).
#ifndef DLLQUANTILE_TEST_REFDATA_H
#define DLLQUANTILE_TEST_REFDATA_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace refdata {

struct Row {
    std::string group;      // first column
    std::vector<double> v;  // the numbers that follow
};

inline std::vector<Row> load(const std::string& name) {
    const char* dir = std::getenv("NUMLIB_TESTDATA");
    std::string path = std::string(dir ? dir : ".") + "/data/" + name;
    std::ifstream in(path);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Row r;
        std::string field;
        std::getline(ls, r.group, '\t');
        while (std::getline(ls, field, '\t')) r.v.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(r);
    }
    return rows;
}

// |got - want| / |want| (absolute when want is 0).
inline double relerr(double got, double want) {
    double d = got > want ? got - want : want - got;
    double m = want < 0 ? -want : want;
    return m > 0 ? d / m : d;
}

}  // namespace refdata

#endif
