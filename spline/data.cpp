/*
 * Holds columns of cells and turns single cells into numbers, dates or text on request. number
 * first tries number_if, which takes stored numbers and parses text cells, then parse_date, and
 * throws with the place named by where if neither works; single adds a range check on top. Whether
 * a cell is missing is a separate question for is_missing, to be asked before number, which throws
 * on an empty cell. Columns brought in through add have distinct names and equal lengths, which
 * rows relies on.
 */
#include "data.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "error.h"
#include "model.h"

namespace spline {

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::optional<double> parse_number(const std::string& s) {
    const std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    // from_chars takes no leading plus, hence the step above, and stops at the first character it
    // can't use, so the end is compared: 12abc stops at a and gives nothing. It also reads inf and
    // nan, which isfinite turns away.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return std::nullopt;
    return v;
}

const std::vector<std::string>& Missing::defaults() {
    static const std::vector<std::string> m{"NA",     "NaN",  "null",    "N/A",     "#N/A",
                                            "#N/A N/A", "#NA", "None",    "<NA>",    "-NaN",
                                            "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN"};
    return m;
}

// Checks the length before each fixed position is read, then adds the time as a share of 86400
// seconds: 1970-01-02T12:00 gives 1 + 43200 / 86400 = 1.5. Dates before 1970 are negative, and
// their time still counts forward from midnight.
std::optional<double> parse_date(const std::string& s) {
    const std::string t = trim(s);
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        if (at + n > t.size()) return false;
        out = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            out = out * 10 + (t[k] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0;
    if (t.size() < 10 || t[4] != '-' || t[7] != '-' || !digits(0, 4, y) || !digits(5, 2, mo) ||
        !digits(8, 2, d)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                          std::chrono::day(unsigned(d))};
    // Rejects days the calendar lacks, such as 2023-02-29, before the conversion to days.
    if (!ymd.ok()) return std::nullopt;
    double days = std::chrono::sys_days(ymd).time_since_epoch().count();
    if (t.size() == 10) return days;
    int h = 0, mi = 0, sec = 0;
    if ((t[10] != 'T' && t[10] != ' ') || !digits(11, 2, h) || t.size() < 16 || t[13] != ':' ||
        !digits(14, 2, mi) || h > 23 || mi > 59) {
        return std::nullopt;
    }
    std::size_t at = 16;
    double frac = 0;
    if (at < t.size() && t[at] == ':') {
        // A leap second, 60, is let through and counts as the start of the next minute.
        if (!digits(at + 1, 2, sec) || sec > 60) return std::nullopt;
        at += 3;
        if (at < t.size() && t[at] == '.') {
            double scale = 0.1;
            std::size_t k = at + 1;
            for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k, scale /= 10) frac += (t[k] - '0') * scale;
            if (k == at + 1) return std::nullopt;
            at = k;
        }
    }
    if (at < t.size() && t[at] == 'Z') ++at;
    // Whatever follows the time or its Z makes the cell no date, an offset such as +01:00
    // included.
    if (at != t.size()) return std::nullopt;
    return days + (h * 3600.0 + mi * 60.0 + sec + frac) / 86400.0;
}

void Missing::add(const std::vector<std::string>& given, bool keep_defaults) {
    // Empties the list as it stands, earlier additions included; with nothing given, only blank
    // cells are missing afterwards.
    if (!keep_defaults) markers.clear();
    markers.insert(markers.end(), given.begin(), given.end());
}

bool Missing::operator()(const std::string& cell) const {
    const std::string t = trim(cell);
    if (t.empty()) return true;
    for (const std::string& m : markers) {
        if (m.size() != t.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < t.size() && same; ++k) {
            // tolower is undefined for negative values, which a plain char can hold for bytes
            // beyond ASCII.
            same = std::tolower(static_cast<unsigned char>(t[k])) ==
                   std::tolower(static_cast<unsigned char>(m[k]));
        }
        if (same) return true;
    }
    return false;
}

std::size_t Data::rows() const {
    if (columns.empty()) return 0;
    const Column& c = columns.front();
    return c.kind == Column::Kind::numbers ? c.numbers.size() : c.cells.size();
}

int Data::column(const std::string& name) const {
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (columns[j].name == name) return static_cast<int>(j);
    }
    return -1;
}

void Data::add(Column c) {
    // Both checks come before the move, so a column that is turned away leaves the data as they
    // were.
    if (column(c.name) >= 0) throw Error("column name '" + c.name + "' repeats");
    const std::size_t n = c.kind == Column::Kind::numbers ? c.numbers.size() : c.cells.size();
    if (!columns.empty() && n != rows()) {
        throw Error("column '" + c.name + "' has " + std::to_string(n) + " rows, the data " +
                    std::to_string(rows()));
    }
    columns.push_back(std::move(c));
}

bool Data::is_missing(std::size_t row, int col) const {
    const Column& c = columns[col];
    // The markers apply to text cells only, so a label NA is a value; an infinite number isn't
    // missing either, though number_if gives nothing for it.
    switch (c.kind) {
        case Column::Kind::numbers: return std::isnan(c.numbers[row]);
        case Column::Kind::labels: return !c.cells[row] || c.cells[row]->empty();
        case Column::Kind::text: return !c.cells[row] || missing(*c.cells[row]);
    }
    return false;
}

std::string Data::text(std::size_t row, int col) const {
    const Column& c = columns[col];
    if (c.kind == Column::Kind::numbers) return shortest(c.numbers[row]);
    return c.cells[row] ? *c.cells[row] : std::string();
}

std::optional<double> Data::number_if(std::size_t row, int col) const {
    const Column& c = columns[col];
    if (c.kind == Column::Kind::numbers) {
        const double v = c.numbers[row];
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    // A label is a label even when it reads as a number; text from a file is parsed.
    if (c.kind == Column::Kind::labels || !c.cells[row]) return std::nullopt;
    return parse_number(*c.cells[row]);
}

std::string Data::where(std::size_t row, int col) const {
    const std::string& name = columns[col].name;
    if (!lines.empty() && row < lines.size()) {
        return source + ":" + std::to_string(lines[row]) + ": column " + std::to_string(col + 1) +
               " (" + name + ")";
    }
    return (source.empty() ? "" : source + ": ") + "row " + std::to_string(row + 1) +
           ": column '" + name + "'";
}

std::string Data::row_name(std::size_t row) const {
    if (!lines.empty() && row < lines.size()) return source + ":" + std::to_string(lines[row]);
    return "row " + std::to_string(row + 1);
}

double Data::number(std::size_t row, int col) const {
    if (auto v = number_if(row, col)) return *v;
    const Column& c = columns[col];
    if (c.kind != Column::Kind::numbers && c.cells[row]) {
        // A date is tried for labels as well, so a label 2020-01-01 has a number here while a
        // label 5 is refused.
        if (auto v = parse_date(*c.cells[row])) return *v;
    }
    const std::string cell = text(row, col);
    if (trim(cell).empty()) throw Error(where(row, col) + ": empty value");
    throw Error(where(row, col) + ": '" + cell + "' is not a finite number");
}

double Data::single(std::size_t row, int col) const {
    const double v = number(row, col);
    // The largest float is 0x1.fffffep127. The limit lies halfway between it and 2^128 and the tie
    // rounds up, hence >=; values between the two round down to the largest float and pass. The
    // double is returned unrounded.
    if (std::fabs(v) >= 0x1.ffffffp127) {  // rounds to infinity in single precision
        throw Error(where(row, col) + ": " + text(row, col) + " is beyond single precision");
    }
    return v;
}

}  // namespace spline
