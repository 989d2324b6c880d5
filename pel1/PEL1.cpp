/*
 * Shows a message box, and moves or shows a window looked up by title, for a caller that passes
 * numbers as doubles by address. Each export copies its strings into fixed local buffers,
 * truncates its numbers to integers and then makes the platform call. On Windows that call goes to
 * the system; elsewhere the same names resolve to an in-memory desktop, whose one shared object
 * holds the windows, the last box and the chosen answer.
 */
#include "pel1.h"

#include <cstddef>
#include <cstdint>

#include "toint.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <list>

#include "desktop.h"
using namespace pel1::desktop;
#endif

namespace {

using numlib::toint;

// Bounded copy: at most N - 1 characters of s, always NUL-terminated.
template <std::size_t N>
void copyBounded(char (&buf)[N], const char* s) {
    std::size_t i = 0;
    for (; i + 1 < N && s[i] != '\0'; ++i) buf[i] = s[i];
    buf[i] = '\0';
}

// Truncation to an unsigned 32-bit style: below 2^31 through the signed conversion
// (-1 gives 0xFFFFFFFF), from 2^31 on offset by 2^31 (2^32 or more, and NaN, give 0).
std::uint32_t toStyle(double v) {
    if (v < 2147483648.0) return static_cast<std::uint32_t>(toint(v));
    // Subtracting 2^31 first brings the value into signed range: 2147483652 converts as 4, and
    // adding the top bit back gives 0x80000004.
    return static_cast<std::uint32_t>(toint(v - 2147483648.0)) + 0x80000000u;
}

}  // namespace

// The button identifier goes out through result; the return value is 0 whatever was pressed.
int _dllMessageBox(double* result, const char* text, const char* caption, double* style) {
    char textBuf[255];
    char captionBuf[255];
    copyBounded(textBuf, text);
    copyBounded(captionBuf, caption);
    const UINT bits = toStyle(*style);
    *result = MessageBoxA(nullptr, textBuf, captionBuf, bits);
    return 0;
}

int _dllMoveWindow(const char* title, double* x, double* y, double* width, double* height,
                   double* repaint) {
    char titleBuf[256];
    copyBounded(titleBuf, title);
    const HWND window = FindWindowA(nullptr, titleBuf);
    const int ix = toint(*x);
    const int iy = toint(*y);
    const int iw = toint(*width);
    const int ih = toint(*height);
    const int ir = toint(*repaint);
    MoveWindow(window, ix, iy, iw, ih, ir);
    return 0;
}

int _dllShowWindow(const char* title, double* command) {
    char titleBuf[256];
    copyBounded(titleBuf, title);
    const HWND window = FindWindowA(nullptr, titleBuf);
    ShowWindow(window, toint(*command));
    return 0;
}

#ifndef _WIN32
namespace pel1::desktop {
namespace {

struct Desktop {
    std::list<Window> windows;  // stable addresses serve as handles
    MessageBoxCall lastBox;
    int answer = 1;
};

Desktop& desk() {
    static Desktop d;
    return d;
}

// Compares addresses without dereferencing w, so a null handle simply matches nothing.
bool known(HWND w) {
    for (auto& win : desk().windows)
        if (&win == w) return true;
    return false;
}

}  // namespace

HWND createWindow(const std::string& title, int x, int y, int width, int height) {
    Window w;
    w.title = title;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    desk().windows.push_back(w);
    return &desk().windows.back();
}

// Assigns into the one static object, so a reference from lastMessageBox stays valid and then
// reads the defaults.
void reset() { desk() = Desktop{}; }

const MessageBoxCall& lastMessageBox() { return desk().lastBox; }

void answerMessageBoxWith(int button) { desk().answer = button; }

HWND FindWindowA(LPCSTR, LPCSTR windowName) {
    if (windowName == nullptr) return nullptr;
    for (auto& w : desk().windows)
        if (w.title == windowName) return &w;
    return nullptr;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    MessageBoxCall& box = desk().lastBox;
    const int count = box.count;
    // Replaces the whole record, which is why the old count is read beforehand.
    box = MessageBoxCall{text, caption, style, owner != nullptr, count + 1};
    return desk().answer;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!known(window)) return 0;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->lastRepaint = repaint;
    ++window->moves;
    return 1;
}

// Returns the earlier visibility, not success: showing a hidden window gives 0, the same as a
// rejected handle or command.
BOOL ShowWindow(HWND window, int command) {
    if (!known(window) || command < SW_HIDE || command > SW_MAX) return 0;
    const BOOL wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    window->lastShow = command;
    return wasVisible;
}

}  // namespace pel1::desktop
#endif
