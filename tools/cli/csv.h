// A small strict CSV reader: a header row, then rows of the same length. Fields may be
// quoted ("" inside quotes is one quote); a quoted field may not span lines.
#ifndef CLI_CSV_H
#define CLI_CSV_H

#include <optional>
#include <string>
#include <vector>

#include "data.h"

namespace cli {

using namespace spline;

struct Table {
    std::string path;
    Missing missing;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;  // file line of each row

    int column(const std::string& name) const;  // -1 when absent
};

Table read_csv(const std::string& path);
Table parse_csv(const std::string& text, const std::string& path);

// The table as the host core's data: every column as text cells, rows named by file line.
// The cells move out of the table.
spline::Data table_data(Table&& t);

}  // namespace cli

#endif
