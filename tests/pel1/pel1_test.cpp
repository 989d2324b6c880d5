/*
 * Calls the exported message box and window functions as a host would, with every number passed as
 * a pointer to double, and then inspects what the desktop recorded. A test first presets an answer
 * or creates windows, makes the call, and reads the last box or the window's fields. The return
 * value is 0 throughout, even when no window matches, so the effects can only be seen in those
 * records.
 */
#include "pel1.h"
#include "desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

namespace desk = pel1::desktop;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Desktop state is shared between tests, so counts such as the five boxes below hold only from a
// reset start.
class Pel1 : public ::testing::Test {
protected:
    void SetUp() override { desk::reset(); }
    void TearDown() override { desk::reset(); }
};

double messageBox(const std::string& text, const std::string& caption, double style) {
    // Differs from all the button values used here, so an output left unwritten cannot pass for
    // button 0.
    double result = -7;
    EXPECT_EQ(_dllMessageBox(&result, text.c_str(), caption.c_str(), &style), 0);
    return result;
}

TEST_F(Pel1, MessageBoxReturnsTheChosenButton) {
    for (int button : {1, 2, 6, 7, 0}) {  // 0: the box could not be shown
        desk::answerMessageBoxWith(button);
        EXPECT_EQ(messageBox("Proceed?", "Question", 4), button);
    }
    const auto& box = desk::lastMessageBox();
    EXPECT_EQ(box.text, "Proceed?");
    EXPECT_EQ(box.caption, "Question");
    EXPECT_FALSE(box.owned);
    EXPECT_EQ(box.count, 5);
}

// The expected bits fit a rule with two ranges. Below 2^31 the style converts as a signed 32-bit
// integer, so -1 gives 0xFFFFFFFF and -3e9 overflows to 0x80000000. Otherwise 2^31 is subtracted
// first and the top bit flipped afterwards: 4294967296 leaves 2^31, which overflows to 0x80000000
// and flips to 0. NaN ends at 0 the same way.
TEST_F(Pel1, StyleIsTruncatedToUnsigned32Bits) {
    const struct {
        double style;
        desk::UINT bits;
    } cases[] = {
        {3.9, 3u},
        {0, 0u},
        {-0.9, 0u},
        {4294967295.0, 0xFFFFFFFFu},
        {-1, 0xFFFFFFFFu},
        {2147483647.0, 0x7FFFFFFFu},
        {2147483648.0, 0x80000000u},
        {2147483648.7, 0x80000000u},
        {-2147483648.0, 0x80000000u},
        {-3e9, 0x80000000u},
        {4294967296.0, 0u},
        {1e20, 0u},
        {std::numeric_limits<double>::infinity(), 0u},
        {-std::numeric_limits<double>::infinity(), 0x80000000u},
        {kNaN, 0u},
    };
    for (const auto& c : cases) {
        messageBox("t", "c", c.style);
        EXPECT_EQ(desk::lastMessageBox().style, c.bits) << "style " << c.style;
    }
}

TEST_F(Pel1, TextAndCaptionAreCutToTheirBuffers) {
    // Both longer strings start with t254 and go on with another letter, so a cut one place too
    // late would show a b or c.
    const std::string t254(254, 'a'), t255 = t254 + "b", t400 = t254 + std::string(146, 'c');
    messageBox(t254, t254, 0);
    EXPECT_EQ(desk::lastMessageBox().text, t254);  // shown whole
    EXPECT_EQ(desk::lastMessageBox().caption, t254);
    messageBox(t255, t400, 0);
    EXPECT_EQ(desk::lastMessageBox().text, t254);
    EXPECT_EQ(desk::lastMessageBox().caption, t254);
    messageBox("", "", 0);
    EXPECT_EQ(desk::lastMessageBox().text, "");
}

int moveWindow(const std::string& title, double x, double y, double w, double h, double r) {
    return _dllMoveWindow(title.c_str(), &x, &y, &w, &h, &r);
}

TEST_F(Pel1, MoveWindowConvertsEachNumberByTruncation) {
    const auto win = desk::createWindow("Report", 1, 2, 3, 4);
    const auto other = desk::createWindow("Other", 5, 6, 7, 8);
    // Truncation is toward zero: -20.9 becomes -20, not -21. 1e10 and NaN have no 32-bit value and
    // become INT32_MIN; a plain C++ cast would be undefined for them.
    EXPECT_EQ(moveWindow("Report", 10.7, -20.9, -3.2, 1e10, 1.9), 0);
    EXPECT_EQ(win->x, 10);
    EXPECT_EQ(win->y, -20);
    EXPECT_EQ(win->width, -3);
    EXPECT_EQ(win->height, INT32_MIN);
    EXPECT_EQ(win->lastRepaint, 1);
    moveWindow("Report", kNaN, 0, 0, 0, 0);
    EXPECT_EQ(win->x, INT32_MIN);
    EXPECT_EQ(win->lastRepaint, 0);
    EXPECT_EQ(other->moves, 0);
}

TEST_F(Pel1, ShowWindowAppliesTheTruncatedCommand) {
    const auto win = desk::createWindow("Report");
    double hide = 0.8, show = 5.3;
    EXPECT_EQ(_dllShowWindow("Report", &hide), 0);
    EXPECT_FALSE(win->visible);
    EXPECT_EQ(win->lastShow, 0);
    EXPECT_EQ(_dllShowWindow("Report", &show), 0);
    EXPECT_TRUE(win->visible);
    EXPECT_EQ(win->lastShow, 5);
}

TEST_F(Pel1, UnknownTitleChangesNothing) {
    const auto win = desk::createWindow("Report", 1, 2, 3, 4);
    double hide = 0;
    EXPECT_EQ(moveWindow("report", 9, 9, 9, 9, 1), 0);  // titles match exactly
    EXPECT_EQ(moveWindow("", 9, 9, 9, 9, 1), 0);
    // Extends the real title by one letter, so a prefix match would wrongly hide the window.
    EXPECT_EQ(_dllShowWindow("Reports", &hide), 0);
    EXPECT_EQ(win->moves, 0);
    EXPECT_EQ(win->x, 1);
    EXPECT_TRUE(win->visible);
    // -1 is what a window holds before its first show command, distinct from 0, which hides.
    EXPECT_EQ(win->lastShow, -1);
}

// A title is looked up by its first 255 characters.
TEST_F(Pel1, LongTitleIsCutTo255Characters) {
    const std::string t255(255, 'w');
    const auto win = desk::createWindow(t255);
    const auto longer = desk::createWindow(t255 + "x");
    EXPECT_EQ(moveWindow(t255, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(win->moves, 1);
    // The cut title equals that of win, which moves a second time, although a window with the full
    // title exists.
    EXPECT_EQ(moveWindow(t255 + "x", 2, 2, 2, 2, 0), 0);
    EXPECT_EQ(win->moves, 2);
    EXPECT_EQ(longer->moves, 0);
}

}  // namespace
