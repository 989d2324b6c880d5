#include "csv.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "error.h"

namespace cli {

namespace {

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Splits one line into fields; column numbers in messages are 1-based field numbers.
std::vector<std::string> split(const std::string& line, const std::string& path, int lineno) {
    std::vector<std::string> out;
    std::string cur;
    std::size_t i = 0;
    for (;;) {
        // Leading blanks, then an optional quoted field.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cur += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                cur += line[i++];
            }
            if (!closed) {
                throw Error(path + ":" + std::to_string(lineno) + ": column " +
                            std::to_string(out.size() + 1) + ": unterminated quote");
            }
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i < line.size() && line[i] != ',') {
                throw Error(path + ":" + std::to_string(lineno) + ": column " +
                            std::to_string(out.size() + 1) + ": text after a closing quote");
            }
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') {
                    throw Error(path + ":" + std::to_string(lineno) + ": column " +
                                std::to_string(out.size() + 1) +
                                ": quote inside an unquoted field");
                }
                cur += line[i++];
            }
            cur = trim(cur);
        }
        out.push_back(cur);
        cur.clear();
        if (i >= line.size()) break;
        ++i;  // the comma
    }
    return out;
}

}  // namespace

std::optional<double> parse_number(const std::string& s) {
    const std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return std::nullopt;
    return v;
}

int Table::column(const std::string& name) const {
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (names[j] == name) return static_cast<int>(j);
    }
    return -1;
}

std::string Table::where(std::size_t row, int col) const {
    return path + ":" + std::to_string(lines[row]) + ": column " + std::to_string(col + 1) +
           " (" + names[col] + ")";
}

double Table::number(std::size_t row, int col) const {
    const std::string& cell = rows[row][col];
    if (auto v = parse_number(cell)) return *v;
    if (trim(cell).empty()) throw Error(where(row, col) + ": empty value");
    throw Error(where(row, col) + ": '" + cell + "' is not a finite number");
}

double Table::single(std::size_t row, int col) const {
    const double v = number(row, col);
    if (std::fabs(v) >= 0x1.ffffffp127) {  // rounds to infinity in single precision
        throw Error(where(row, col) + ": " + rows[row][col] + " is beyond single precision");
    }
    return v;
}

Table parse_csv(const std::string& text, const std::string& path) {
    Table t;
    t.path = path;
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lineno == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (trim(line).empty()) continue;
        std::vector<std::string> fields = split(line, path, lineno);
        if (!header) {
            std::set<std::string> seen;
            for (std::size_t j = 0; j < fields.size(); ++j) {
                const std::string where = path + ":" + std::to_string(lineno) + ": column " +
                                          std::to_string(j + 1);
                if (fields[j].empty()) throw Error(where + ": empty column name");
                if (!seen.insert(fields[j]).second) {
                    throw Error(where + ": column name '" + fields[j] + "' repeats");
                }
            }
            t.names = std::move(fields);
            header = true;
            continue;
        }
        if (fields.size() != t.names.size()) {
            throw Error(path + ":" + std::to_string(lineno) + ": " +
                        std::to_string(fields.size()) + " values, the header has " +
                        std::to_string(t.names.size()));
        }
        t.rows.push_back(std::move(fields));
        t.lines.push_back(lineno);
    }
    if (!header) throw Error(path + ": the file is empty");
    if (t.rows.empty()) throw Error(path + ": no data rows after the header");
    return t;
}

Table read_csv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    return parse_csv(s.str(), path);
}

}  // namespace cli
