// Stand-in for the four user-interface calls of pel1 on systems without them: a
// registry of named top-level windows and a message box that answers with a chosen
// button. Tests create windows, choose the answer and read back what the calls did.
#ifndef PEL1_DESKTOP_H
#define PEL1_DESKTOP_H

#include <cstdint>
#include <string>

namespace pel1::desktop {

struct Window {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    int lastShow = -1;     // last show command applied, -1 for none
    int lastRepaint = -1;  // repaint flag of the last move, -1 for none
    int moves = 0;
};

using HWND = Window*;
using BOOL = int;
using UINT = std::uint32_t;
using LPCSTR = const char*;

// Show commands by the platform's numbering; 0 hides, 1..11 show in some form.
constexpr int SW_HIDE = 0;
constexpr int SW_MAX = 11;

// Adds a visible top-level window; the handle stays valid until reset().
HWND createWindow(const std::string& title, int x = 0, int y = 0, int width = 100,
                  int height = 100);
// Removes every window and restores the message box's default answer.
void reset();

// What the last message box was asked to show.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT style = 0;
    bool owned = false;  // an owner window was passed
    int count = 0;       // boxes shown since reset()
};
const MessageBoxCall& lastMessageBox();
// The identifier the next boxes return (1 until changed); 0 stands for a failed box.
void answerMessageBoxWith(int button);

// The four calls, with the platform's meaning: a window matches on its exact title;
// a null handle makes MoveWindow and ShowWindow do nothing.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND window, int command);

}  // namespace pel1::desktop

#endif
