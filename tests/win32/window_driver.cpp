// Drives the running Windows program from outside, the way an operator's mouse and keys
// would, through window messages to its controls; used by the Windows test script.
//   zorvane_window_driver COMMAND [ARGS] ...
//     wait-main SECONDS        until the main window is visible
//     add INDEX                select a catalogue entry and press << 追加
//     clear                    press 初期化
//     count N                  type the repeat count
//     run                      press テスト実行
//     escape                   press Escape in the catalogue; the window must stay
//     wait-status TEXT SECONDS until the status box shows TEXT
//     wait-window TITLE SECS   until a window with that title is visible
//     rect TITLE               print the window's rectangle on the screen: x y width height
//     text TITLE ID            print the text of control ID of a window
//     box-text TITLE           print the texts of a window's static controls (a message box's)
//     press TITLE ID           press button ID of a window
//     wait-number TITLE ID N SECONDS
//                              until control ID of that window shows a number of at least N
//     log                      print the log pane's text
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
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

using namespace mainwin;
using ui::win32::narrow;
using ui::win32::widen;

namespace {

const char* const kMainTitle = "ZorvaneⅡ基板 試験プログラム";

std::string textOf(HWND h) {
    // Across processes WM_GETTEXT is copied by the system; GetWindowText would not ask.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    buffer.resize(copied);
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

// Whatever ID the system gives a message box's text, it is its static control with text.
BOOL CALLBACK printStaticText(HWND child, LPARAM) {
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    if (lstrcmpiW(kind, L"Static") == 0 && !textOf(child).empty())
        std::printf("%s\n", textOf(child).c_str());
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

int main() {
    // The arguments in UTF-16: the narrow ones would pass through the system code page.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
    HWND mainWindow = nullptr;
    auto item = [&](int id) { return GetDlgItem(mainWindow, id); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& cmd = args[i];
        auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : ""; };
        const bool anyWindow = cmd == "wait-window" || cmd == "rect" || cmd == "text" ||
                               cmd == "wait-number" || cmd == "box-text" || cmd == "press";
        if (cmd != "wait-main" && !anyWindow && !mainWindow) mainWindow = windowTitled(kMainTitle);
        if (cmd == "wait-main") {
            double s = std::stod(next());
            if (!waitFor(s, [&] { return (mainWindow = windowTitled(kMainTitle)) != nullptr; }))
                return fail("no main window");
            std::printf("main window: %s\n", textOf(mainWindow).c_str());
        } else if (!mainWindow && !anyWindow) {
            return fail("no main window for " + cmd);
        } else if (cmd == "add") {
            int index = std::stoi(next());
            SendMessageW(item(Catalogue), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(Catalogue, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(item(Catalogue)));
            SendMessageW(item(Add), BM_CLICK, 0, 0);
        } else if (cmd == "clear") {
            SendMessageW(item(Clear), BM_CLICK, 0, 0);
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
            if (!IsWindow(mainWindow) || !IsWindowVisible(mainWindow))
                return fail("Escape ended the program");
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
        } else if (cmd == "text") {
            HWND h = windowTitled(next());
            int id = std::stoi(next());
            if (!h) return fail("no such window");
            std::printf("%s\n", textOf(GetDlgItem(h, id)).c_str());
        } else if (cmd == "box-text") {
            HWND h = windowTitled(next());
            if (!h) return fail("no such window");
            EnumChildWindows(h, printStaticText, 0);
        } else if (cmd == "press") {
            HWND h = windowTitled(next());
            int id = std::stoi(next());
            if (!h || !GetDlgItem(h, id)) return fail("no such button");
            PostMessageW(GetDlgItem(h, id), BM_CLICK, 0, 0);
        } else if (cmd == "wait-number") {
            std::string title = next();
            int id = std::stoi(next());
            long want = std::stol(next());
            double s = std::stod(next());
            std::string shown;
            if (!waitFor(s, [&] {
                    HWND h = windowTitled(title);
                    shown = h ? textOf(GetDlgItem(h, id)) : "";
                    return !shown.empty() && shown.size() < 10 &&
                           shown.find_first_not_of("0123456789") == std::string::npos &&
                           std::stol(shown) >= want;
                }))
                return fail("control " + std::to_string(id) + " shows '" + shown + "', not " +
                            std::to_string(want) + " or more");
            std::printf("%s %d: %s\n", title.c_str(), id, shown.c_str());
        } else if (cmd == "log") {
            std::printf("%s\n", textOf(item(LogPane)).c_str());
        } else if (cmd == "close") {
            double s = std::stod(next());
            DWORD pid = 0;
            GetWindowThreadProcessId(mainWindow, &pid);
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            auto start = std::chrono::steady_clock::now();
            PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            DWORD limit = static_cast<DWORD>(s * 1000);
            bool ended = process && WaitForSingleObject(process, limit) == WAIT_OBJECT_0;
            double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
