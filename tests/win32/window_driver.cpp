// Drives the running Windows program from outside, the way an operator's mouse and keys
// would, through window messages to its controls; used by the Windows test script.
//   zorvane_window_driver COMMAND [ARGS] ...
//     wait-main SECONDS        until the main window is visible
//     add INDEX                select a catalogue entry and press << 追加
//     count N                  type the repeat count
//     run                      press テスト実行
//     escape                   press Escape in the catalogue; the window must stay
//     wait-status TEXT SECONDS until the status box shows TEXT
//     wait-window TITLE SECS   until a window with that title is visible
//     rect TITLE               print the window's rectangle on the screen: x y width height
//     close SECONDS            close the main window; the program must end within SECONDS
// Exit status 0 when every command did what it should, 1 at the first that did not.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "session/main_test_dialog.h"
#include "ui/win32/dialog_template_win32.h"
// Last: it defines macros named like the dialog layer's constants.
#include <windows.h>

using namespace mainwin;
using ui::win32::narrow;
using ui::win32::widen;

namespace {

const char* const kMainTitle = "ZorvaneⅡ基板 試験プログラム";

std::string textOf(HWND h) {
    wchar_t buffer[512] = {};
    // Across processes WM_GETTEXT is copied by the system; GetWindowText would not ask.
    SendMessageTimeoutW(h, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                        5000, nullptr);
    return narrow(buffer);
}

struct Find {
    std::string prefix;
    HWND found = nullptr;
};

BOOL CALLBACK findWindow(HWND h, LPARAM data) {
    auto* f = reinterpret_cast<Find*>(data);
    if (!IsWindowVisible(h)) return TRUE;
    if (textOf(h).rfind(f->prefix, 0) == 0) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND windowTitled(const std::string& prefix) {
    Find f{prefix};
    EnumWindows(findWindow, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

template <typename Done>
bool waitFor(double seconds, Done done) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    HWND mainWindow = nullptr;
    auto item = [&](int id) { return GetDlgItem(mainWindow, id); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& cmd = args[i];
        auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : ""; };
        if (cmd != "wait-main" && cmd != "wait-window" && cmd != "rect" && !mainWindow)
            mainWindow = windowTitled(kMainTitle);
        if (cmd == "wait-main") {
            double s = std::stod(next());
            if (!waitFor(s, [&] { return (mainWindow = windowTitled(kMainTitle)) != nullptr; }))
                return fail("no main window");
            std::printf("main window: %s\n", textOf(mainWindow).c_str());
        } else if (!mainWindow && cmd != "wait-window" && cmd != "rect") {
            return fail("no main window for " + cmd);
        } else if (cmd == "add") {
            int index = std::stoi(next());
            SendMessageW(item(Catalogue), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(Catalogue, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(item(Catalogue)));
            SendMessageW(item(Add), BM_CLICK, 0, 0);
        } else if (cmd == "count") {
            std::wstring text = widen(next());
            SendMessageW(item(RepeatCount), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        } else if (cmd == "run") {
            SendMessageW(item(Run), BM_CLICK, 0, 0);
        } else if (cmd == "escape") {
            HWND list = item(Catalogue);
            PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageW(list, WM_KEYUP, VK_ESCAPE, 0xC0010001);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!IsWindow(mainWindow) || !IsWindowVisible(mainWindow)) return fail("Escape ended the program");
            std::printf("escape: the main window stays\n");
        } else if (cmd == "wait-status") {
            std::string want = next();
            double s = std::stod(next());
            if (!waitFor(s, [&] { return textOf(item(StatusBox)) == want; }))
                return fail("status is '" + textOf(item(StatusBox)) + "', not '" + want + "'");
            std::printf("status: %s\n", want.c_str());
        } else if (cmd == "wait-window") {
            std::string title = next();
            double s = std::stod(next());
            if (!waitFor(s, [&] { return windowTitled(title) != nullptr; }))
                return fail("no window " + title);
            std::printf("window: %s\n", title.c_str());
        } else if (cmd == "rect") {
            HWND h = windowTitled(next());
            RECT r{};
            if (!h || !GetWindowRect(h, &r)) return fail("no window to measure");
            std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else if (cmd == "close") {
            double s = std::stod(next());
            DWORD pid = 0;
            GetWindowThreadProcessId(mainWindow, &pid);
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            auto start = std::chrono::steady_clock::now();
            PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            DWORD limit = static_cast<DWORD>(s * 1000);
            bool ended = process && WaitForSingleObject(process, limit) == WAIT_OBJECT_0;
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count();
            if (process) CloseHandle(process);
            if (!ended) return fail("the program did not end within " + std::to_string(s) + " s");
            std::printf("closed: the program ended %.2f s after the close\n", took);
        } else {
            return fail("unknown command " + cmd);
        }
        std::fflush(stdout);
    }
    return 0;
}
