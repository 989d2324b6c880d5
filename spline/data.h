// Named columns of data as a host hands them over: numbers (NaN missing), labels (absent or
// empty missing) or text cells read from a file (empty cells and the missing-value markers
// missing; numbers parsed where a column is used as one).
#ifndef SPLINE_DATA_H
#define SPLINE_DATA_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace spline {

// Cells that stand for a missing value: the empty cell always, and these markers in any
// letter case (by default the ones spreadsheets and data frames write).
struct Missing {
    static const std::vector<std::string>& defaults();
    std::vector<std::string> markers = defaults();
    // Markers given by a user: added to the defaults, or in their place.
    void add(const std::vector<std::string>& given, bool keep_defaults);
    bool operator()(const std::string& cell) const;
};

struct Column {
    enum class Kind { numbers, labels, text };
    std::string name;
    Kind kind = Kind::numbers;
    std::vector<double> numbers;                     // Kind::numbers
    std::vector<std::optional<std::string>> cells;  // Kind::labels and Kind::text
};

class Data {
public:
    // Where the rows come from, for messages: a file name and each row's line in it.
    std::string source;
    std::vector<long long> lines;
    Missing missing;
    std::vector<Column> columns;

    std::size_t rows() const;
    int column(const std::string& name) const;  // -1 when absent
    // Adds a column; throws Error when the name repeats or the length differs.
    void add(Column c);

    bool is_missing(std::size_t row, int col) const;
    // The cell's text: a label or text cell as it is, a number in its shortest form.
    std::string text(std::size_t row, int col) const;
    // The cell as a finite number, when it is one.
    std::optional<double> number_if(std::size_t row, int col) const;
    // The cell as a finite number; a label or text cell may also be an ISO date (see
    // parse_date). Throws naming the row otherwise.
    double number(std::size_t row, int col) const;
    // The same, also within the range of single precision, which the library works in.
    double single(std::size_t row, int col) const;
    // "file:line: column j (name)" or "row i: column 'name'" for messages.
    std::string where(std::size_t row, int col) const;
    // "file:line" or "row i" of a row, for messages.
    std::string row_name(std::size_t row) const;
    // What the rows are called in messages: the source, else "the data".
    std::string what() const { return source.empty() ? "the data" : source; }
};

// s without surrounding blanks and tabs.
std::string trim(const std::string& s);

// A finite number written in full (surrounding blanks allowed), or nothing.
std::optional<double> parse_number(const std::string& s);

// An ISO 8601 date, YYYY-MM-DD, optionally with a time (T or a blank, then HH:MM, HH:MM:SS
// or HH:MM:SS.fff, optionally Z), as days since 1970-01-01 (a time is the day's fraction);
// nothing when s is not one.
std::optional<double> parse_date(const std::string& s);

}  // namespace spline

#endif
