// A small strict CSV reader: a header row, then rows of the same length. Fields may be
// quoted ("" inside quotes is one quote); a quoted field may not span lines.
#ifndef CLI_CSV_H
#define CLI_CSV_H

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Cells that stand for a missing value: the empty cell always, and these markers in any
// letter case.
struct Missing {
    std::vector<std::string> markers{"NA", "NaN", "null"};
    bool operator()(const std::string& cell) const;
};

struct Table {
    std::string path;
    Missing missing;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;  // file line of each row

    int column(const std::string& name) const;  // -1 when absent
    // Cell (row, col) as a finite number; throws naming path:line:column otherwise.
    double number(std::size_t row, int col) const;
    // The same, also within the range of single precision, which the library works in.
    double single(std::size_t row, int col) const;
    std::string where(std::size_t row, int col) const;
    bool is_missing(std::size_t row, int col) const { return missing(rows[row][col]); }
};

// The whole file; a directory or an unreadable file is an error.
std::string read_file(const std::string& path);
Table read_csv(const std::string& path);
Table parse_csv(const std::string& text, const std::string& path);

// s without surrounding blanks and tabs.
std::string trim(const std::string& s);

// A finite number written in full (surrounding blanks allowed), or nothing.
std::optional<double> parse_number(const std::string& s);

}  // namespace cli

#endif
