/*
 * Checks how CSV text becomes typed cells. Most tests feed literal text through parse_csv, and
 * several pass the resulting table to table_data and then read single cells by row and column,
 * both counted from 0. Errors are compared as whole strings, so the file, line and column they
 * name are fixed here along with the wording.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "csv.h"
#include "error.h"

namespace cli {
using namespace spline;
namespace {

// An empty result means the text parsed; as each expected message is non-empty, a malformed case
// that is accepted shows up as a mismatch.
std::string error_of(const std::string& text) {
    try {
        parse_csv(text, "data.csv");
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(Csv, MalformedFilesNameFileLineAndColumn) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "data.csv: the file is empty"},
        {"\n\n", "data.csv: the file is empty"},
        {"a,b\n", "data.csv: no data rows after the header"},
        {"a,b\n1,2\n3\n", "data.csv:3: 1 values, the header has 2"},
        {"a,b\n1,2,3\n", "data.csv:2: 3 values, the header has 2"},
        {"a,b\n1,\"2\n", "data.csv:2: column 2: unterminated quote"},
        {"a,b\n1,\"2\"x\n", "data.csv:2: column 2: text after a closing quote"},
        {"a,b,a\n1,2,3\n", "data.csv:1: column 3: column name 'a' repeats"},
        {"a,,c\n1,2,3\n", "data.csv:1: column 2: empty column name"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(Csv, QuotesBlankLinesCrlfAndByteOrderMark) {
    const Table t = parse_csv("\xEF\xBB\xBFname,\"x, y\"\r\n\r\n \"a \"\"b\"\"\" , 2.5 \r\nc,3\n\n",
                              "d.csv");
    ASSERT_EQ(t.names, (std::vector<std::string>{"name", "x, y"}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][0], "a \"b\"");
    // Reads from a copy, so t stays intact for the check of its lines below.
    EXPECT_EQ(table_data(Table(t)).number(0, 1), 2.5);
    EXPECT_EQ(t.lines, (std::vector<int>{3, 4}));
}

TEST(Csv, NumbersAreFiniteAndWhole) {
    EXPECT_EQ(parse_number(" +1.5e2 "), 150.0);
    EXPECT_EQ(parse_number("-0.25"), -0.25);
    // The whole cell must be a plain decimal: strtod alone would accept nan, inf and 0x10, and
    // would stop quietly before the x of 1.5x.
    for (const char* bad : {"", " ", "1.5x", "nan", "inf", "-inf", "1e400", "0x10", "1,5"}) {
        EXPECT_FALSE(parse_number(bad).has_value()) << bad;
    }
    const Data t = table_data(parse_csv("a,b\n1,2\n3,abc\n4,\n", "d.csv"));
    auto cell_error = [&](std::size_t row) -> std::string {
        try {
            t.number(row, 1);
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(cell_error(1), "d.csv:3: column 2 (b): 'abc' is not a finite number");
    EXPECT_EQ(cell_error(2), "d.csv:4: column 2 (b): empty value");

    // Values the library would round to infinity are refused where they stand.
    const Data big = table_data(parse_csv("a\n3.4e38\n-1e39\n", "big.csv"));
    // The value comes back in double, not rounded to float, or this exact comparison would fail.
    EXPECT_EQ(big.single(0, 0), 3.4e38);
    try {
        big.single(1, 0);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "big.csv:3: column 1 (a): -1e39 is beyond single precision");
    }
}

TEST(Csv, IsoDatesAreDaysSince1970) {
    // A time adds its fraction of the day, also before 1970: 18:00 on day -1 gives -1 + 0.75 =
    // -0.25.
    const std::pair<const char*, double> good[] = {
        {"1970-01-01", 0},           {"2020-01-31", 18292},        {" 2020-01-31T12:00 ", 18292.5},
        {"1969-12-31 18:00:00Z", -0.25}, {"2000-02-29T00:00:36.5", 11016 + 36.5 / 86400}};
    // A failed parse becomes NaN, which equals nothing, so it fails the comparison.
    for (const auto& [text, days] : good) EXPECT_DOUBLE_EQ(parse_date(text).value_or(NAN), days) << text;
    for (const char* bad : {"2020-02-30", "2020-1-31", "2020-01-31T25:00", "2020-01-31T12", "2020-01-31x",
                            "31.01.2020", "20200131", "2020-01-31T12:00:00.", ""}) {
        EXPECT_FALSE(parse_date(bad).has_value()) << bad;
    }
    // A date is a number where a column is used as one, not where it names a category.
    const Data d = table_data(parse_csv("d\n2020-01-31\nnone\n", "d.csv"));
    EXPECT_EQ(d.number(0, 0), 18292);
    EXPECT_FALSE(d.number_if(0, 0).has_value());
    EXPECT_TRUE(d.is_missing(1, 0));  // None is one of the default markers
}

TEST(Csv, MissingFileIsAnError) {
    EXPECT_THROW(read_csv("/nonexistent/d.csv"), Error);
}

}  // namespace
}  // namespace cli
