// Window tests of pel1 on the real user-interface calls: loads pel1.dll like a host,
// moves, sizes, hides and shows a window of its own and answers message boxes from a
// helper thread. One line per check; exit status 0 only when all pass.
//
// Every window, box and the desktop they live on carry this process's id in their
// names, so runs side by side never see each other's windows; a watchdog ends a run
// that stalls.
#include <windows.h>

#include <cstdio>
#include <string>

#include "pel1.h"

namespace {

int failures = 0;
HDESK testDesktop = nullptr;  // the desktop of the test window and the boxes
std::string tag;              // " #<process id>", appended to every name

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

using MessageBoxFn = decltype(&_dllMessageBox);
using MoveWindowFn = decltype(&_dllMoveWindow);
using ShowWindowFn = decltype(&_dllShowWindow);

// What the helper thread looks for and presses, and what it saw.
struct Press {
    std::string caption;  // the caption the box must show
    int button;           // identifier to press
    int mustHave;         // a further button the box must carry
    size_t textLength;    // length of the text the box must show
    HANDLE closed = nullptr;  // set by the main thread once the box has returned
    bool found = false;
    bool hasButtons = false;
    bool textWhole = false;
};

BOOL CALLBACK findText(HWND child, LPARAM param) {
    auto* p = reinterpret_cast<Press*>(param);
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0 &&
        static_cast<size_t>(GetWindowTextLengthA(child)) == p->textLength)
        p->textWhole = true;
    return TRUE;
}

// Presses the button until the box has returned; after 20 s without finding the box by
// its caption, cancels any box on this run's desktop so the main thread goes on.
DWORD WINAPI pressButton(LPVOID param) {
    auto* p = static_cast<Press*>(param);
    SetThreadDesktop(testDesktop);
    for (int tries = 0; tries < 400; ++tries) {
        if (HWND box = FindWindowA(nullptr, p->caption.c_str())) {
            p->found = true;
            HWND button = GetDlgItem(box, p->button);
            p->hasButtons = button && GetDlgItem(box, p->mustHave);
            EnumChildWindows(box, findText, reinterpret_cast<LPARAM>(p));
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(p->button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        } else if (tries >= 400 / 2) {
            if (HWND other = FindWindowA("#32770", nullptr))
                PostMessageA(other, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        if (WaitForSingleObject(p->closed, 100) == WAIT_OBJECT_0) return 0;
    }
    return 0;
}

void messageBoxCase(MessageBoxFn messageBox, const std::string& text,
                    const std::string& caption, double style, Press press, double want,
                    const std::string& what) {
    press.closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, pressButton, &press, 0, nullptr);
    if (!press.closed || !thread) {
        check(false, what + ": helper thread");
        return;
    }
    double result = -1;
    const int rc = messageBox(&result, text.c_str(), caption.c_str(), &style);
    SetEvent(press.closed);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(press.closed);
    check(rc == 0, what + ": returns 0");
    check(press.found, what + ": box found by its caption");
    check(press.hasButtons, what + ": box carries the buttons of its style");
    check(press.textWhole, what + ": text shown whole");
    check(result == want, what + ": result is the button pressed (got " +
                              std::to_string(result) + ")");
}

DWORD WINAPI watchdog(LPVOID) {
    Sleep(120000);
    std::printf("FAIL timed out after 120 s\n");
    std::fflush(stdout);
    ExitProcess(3);
}

bool rectIs(HWND w, int x, int y, int width, int height) {
    RECT r;
    GetWindowRect(w, &r);
    return r.left == x && r.top == y && r.right - r.left == width && r.bottom - r.top == height;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: winpel1 LIBDIR\n");
        return 2;
    }
    CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    tag = " #" + std::to_string(GetCurrentProcessId());

    const std::string path = std::string(argv[1]) + "\\pel1.dll";
    HMODULE lib = LoadLibraryA(path.c_str());
    if (!lib) {
        std::printf("FAIL cannot load %s\n", path.c_str());
        return 1;
    }
    auto messageBox = reinterpret_cast<MessageBoxFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "_dllMessageBox")));
    auto moveWindow = reinterpret_cast<MoveWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "_dllMoveWindow")));
    auto showWindow = reinterpret_cast<ShowWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "_dllShowWindow")));
    if (!messageBox || !moveWindow || !showWindow) {
        std::printf("FAIL pel1.dll lacks an export\n");
        return 1;
    }

    // A desktop of this run's own; under Wine it also gets a display driver from this
    // process's environment, whatever desktop an earlier process set up.
    const std::string desktopName = "winpel1" + tag;
    testDesktop = CreateDesktopA(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!testDesktop || !SetThreadDesktop(testDesktop)) {
        std::printf("FAIL cannot create the test desktop (error %lu)\n", GetLastError());
        return 1;
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "winpel1";
    RegisterClassA(&wc);
    const std::string title = "pel1 test window" + tag;
    HWND win = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 50, 60,
                               200, 150, nullptr, nullptr, wc.hInstance, nullptr);
    if (!win) {
        std::printf("FAIL cannot create the test window (error %lu)\n", GetLastError());
        return 1;
    }
    ShowWindow(win, SW_SHOW);
    pump();

    double x = 10.7, y = 20, w = 300.2, h = 200.9, repaint = 1;
    check(moveWindow(title.c_str(), &x, &y, &w, &h, &repaint) == 0, "move returns 0");
    pump();
    check(rectIs(win, 10, 20, 300, 200), "move places and sizes the window (10, 20, 300, 200)");

    double hide = 0, show = 5.9;
    showWindow(title.c_str(), &hide);
    pump();
    check(!IsWindowVisible(win), "show command 0 hides the window");
    showWindow(title.c_str(), &show);
    pump();
    check(IsWindowVisible(win), "show command 5.9 shows it again");

    const std::string unknown = "no window has this title" + tag;
    double nx = 300, ny = 300, nw = 50, nh = 50;
    check(moveWindow(unknown.c_str(), &nx, &ny, &nw, &nh, &repaint) == 0 &&
              showWindow(unknown.c_str(), &hide) == 0,
          "unknown title returns 0");
    pump();
    check(rectIs(win, 10, 20, 300, 200) && IsWindowVisible(win),
          "unknown title changes nothing");

    const std::string question = "pel1 question" + tag;
    messageBoxCase(messageBox, "Continue?", question, 4, Press{question, IDNO, IDYES, 9}, IDNO,
                   "yes/no box, No pressed");
    // 3.9 truncates to 3: Yes, No and Cancel. The caption is cut to 254 characters.
    const std::string text254(254, 't');
    const std::string caption300 = "pel1 long" + tag + std::string(300, 'c');
    messageBoxCase(messageBox, text254, caption300, 3.9,
                   Press{caption300.substr(0, 254), IDYES, IDCANCEL, 254}, IDYES,
                   "yes/no/cancel box, Yes pressed");
    const std::string notice = "pel1 notice" + tag;
    messageBoxCase(messageBox, "Done.", notice, 0, Press{notice, IDOK, IDOK, 5}, IDOK,
                   "OK box, OK pressed");

    DestroyWindow(win);
    FreeLibrary(lib);
    std::printf("%s: %d failed\n", failures ? "FAIL" : "ok  ", failures);
    return failures ? 1 : 0;
}
