/*
 * Turns CSV text into a table of strings and then into columns of text cells. The text is first
 * searched for a CR without LF, then read line by line: each line that is not blank is split into
 * fields, the fields are checked for their bytes, and the first such line becomes the header that
 * fixes the width of the rows after it. Problems in the text are thrown as Error with path and
 * line, and with the field number where one field is at fault. Turning the table into columns
 * comes last, because it empties the rows.
 */
#include "csv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "error.h"
#include "io.h"

namespace cli {

namespace {

// Splits one line into fields; column numbers in messages are 1-based field numbers.
std::vector<std::string> split(const std::string& line, const std::string& path, int lineno) {
    // Each pass takes one field and stops at its comma or at the end of the line. Thus "a,,b"
    // gives three fields, the middle one empty.
    std::vector<std::string> out;
    std::string cur;
    std::size_t i = 0;
    for (;;) {
        // Leading blanks, then an optional quoted field.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A quote opens a field only as its first character after blanks; later in an unquoted
        // field it is an error.
        if (i < line.size() && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    // A doubled quote stands for one and the field goes on: "a""b" in quotes reads
                    // as a"b.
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
            // The text was cut into lines before this, so a quote still open here cannot be closed
            // by the next line.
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
            // Blanks around unquoted text are dropped, while those between quotes stay part of the
            // cell.
            cur = trim(cur);
        }
        out.push_back(cur);
        cur.clear();
        // The end is tested before the comma is skipped, so "a," runs one more pass and ends with
        // an empty field.
        if (i >= line.size()) break;
        ++i;  // the comma
    }
    return out;
}

}  // namespace

// A linear search by exact name. parse_csv refuses repeated names, so in its tables the first
// match is the sole one.
int Table::column(const std::string& name) const {
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (names[j] == name) return static_cast<int>(j);
    }
    return -1;
}

namespace {

// Length of the UTF-8 sequence at s[k], or 0 when it is not valid UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t utf8_length(const std::string& s, std::size_t k) {
    // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned c = b(k);
    if (c < 0x80) return 1;
    std::size_t n;
    // Bounds of the second byte, narrowed for four lead bytes: E0 and F0 with a low second byte
    // would be overlong, ED with a high one a surrogate, F4 with a high one past U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the cell is refused before its later bytes are read.
    if (k + n > s.size()) return 0;
    if (b(k + 1) < lo || b(k + 1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (b(k + i) < 0x80 || b(k + i) > 0xBF) return 0;
    }
    return n;
}

// "path:line: column j" of field j (0-based), built only for a message.
std::string cell_where(const std::string& path, int lineno, std::size_t j) {
    return path + ":" + std::to_string(lineno) + ": column " + std::to_string(j + 1);
}

// Refuses bytes a CSV cell may not hold: a NUL, a byte-order mark after the start, text
// that is not UTF-8. Column numbers are field numbers, as everywhere.
void check_cells(const std::vector<std::string>& fields, const std::string& path, int lineno) {
    for (std::size_t j = 0; j < fields.size(); ++j) {
        const std::string& f = fields[j];
        auto where = [&] { return cell_where(path, lineno, j) + ": "; };
        // NUL and the byte-order mark are both well-formed UTF-8, so the loop below would let them
        // pass; they need tests of their own.
        if (f.find('\0') != std::string::npos) throw Error(where() + "a NUL byte in the cell");
        if (f.find("\xEF\xBB\xBF") != std::string::npos) {
            throw Error(where() + "a byte-order mark inside the file (were two files joined?)");
        }
        // Steps by whole sequences, so a continuation byte is judged as part of its character and
        // not as a lead byte.
        for (std::size_t k = 0; k < f.size();) {
            const std::size_t n = utf8_length(f, k);
            if (n == 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(f[k]));
                throw Error(where() + "the byte " + hex + " is not UTF-8 text (convert the file to UTF-8)");
            }
            k += n;
        }
    }
}

}  // namespace

Table parse_csv(const std::string& text, const std::string& path) {
    // Line ends of CR alone would make the whole file one line.
    for (std::size_t k = text.find('\r'); k != std::string::npos; k = text.find('\r', k + 1)) {
        // A CR as the very last byte is refused too. The line number is 1 plus the LFs before it.
        if (k + 1 >= text.size() || text[k + 1] != '\n') {
            int line = 1;
            for (std::size_t i = 0; i < k; ++i) line += text[i] == '\n' ? 1 : 0;
            throw Error(path + ":" + std::to_string(line) +
                        ": a line ends in CR alone; save the file with LF or CRLF line ends");
        }
    }
    Table t;
    t.path = path;
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Done before split, so the mark does not become part of the first column name;
        // check_cells refuses one found later.
        if (lineno == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Blank lines are skipped after being counted, so line numbers still match the file. In a
        // table of one column an empty cell therefore has to be written as "".
        if (trim(line).empty()) continue;
        std::vector<std::string> fields = split(line, path, lineno);
        check_cells(fields, path, lineno);
        if (!header) {
            std::set<std::string> seen;
            for (std::size_t j = 0; j < fields.size(); ++j) {
                if (fields[j].empty()) throw Error(cell_where(path, lineno, j) + ": empty column name");
                if (!seen.insert(fields[j]).second) {
                    throw Error(cell_where(path, lineno, j) + ": column name '" + fields[j] +
                                "' repeats");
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
        // rows and lines grow together: lines[i] is the file line of rows[i].
        t.rows.push_back(std::move(fields));
        t.lines.push_back(lineno);
    }
    // A file of blank lines ends here as well, since none of them became the header.
    if (!header) throw Error(path + ": the file is empty");
    if (t.rows.empty()) throw Error(path + ": no data rows after the header");
    return t;
}

Table read_csv(const std::string& path) { return parse_csv(read_file(path), path); }

Data table_data(Table&& t) {
    Data d;
    d.source = t.path;
    d.missing = std::move(t.missing);
    d.lines.assign(t.lines.begin(), t.lines.end());
    for (std::size_t j = 0; j < t.names.size(); ++j) {
        Column c;
        c.name = t.names[j];
        c.kind = Column::Kind::text;
        c.cells.reserve(t.rows.size());
        // Each string is moved from its row into column j. Indexing row[j] relies on every row
        // being as wide as the header, which parse_csv enforces.
        for (auto& row : t.rows) c.cells.emplace_back(std::move(row[j]));
        d.columns.push_back(std::move(c));
    }
    return d;
}

}  // namespace cli
