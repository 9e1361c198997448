// Message boxes and the open and save file boxes of the Win32 backend.
#include <algorithm>
#include <vector>

#include "ui/dialog.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/win32_backend.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

namespace ui {

namespace {

HWND boxOwner(Dialog* owner) {
    if (owner)
        if (HWND h = static_cast<HWND>(windowHandle(*owner))) return h;
    // A box without an owner dialog still belongs over the window the operator is in.
    HWND active = GetActiveWindow();
    return active;
}

// A filter list of the file box: description and pattern pairs, each ended by a zero, the
// whole list by another. "*.*" is every file, whatever its name.
void addFilter(std::wstring& list, const std::string& pattern) {
    std::wstring p = win32::widen(pattern.empty() ? std::string("*.*") : pattern);
    std::wstring description = p == L"*.*" ? L"すべてのファイル (*.*)" : p;
    list += description;
    list.push_back(L'\0');
    list += p;
    list.push_back(L'\0');
}

constexpr DWORD kPathChars = 32768;

// The box's buttons say what the rest of the program says, in Japanese, whatever the
// language of the system: relabelled as the box is about to show. It shows over the window
// that asked, not in the middle of the screen.
HHOOK boxHook = nullptr;
bool boxRelabelled = false;
HWND boxAskedBy = nullptr;

void centreOverOwner(HWND box, HWND owner) {
    RECT self{}, over{};
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &over) ||
        !GetWindowRect(box, &self))
        return;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi);
    const int w = self.right - self.left, h = self.bottom - self.top;
    int x = over.left + (over.right - over.left - w) / 2;
    int y = over.top + (over.bottom - over.top - h) / 2;
    x = std::max<int>(mi.rcWork.left, std::min<int>(x, mi.rcWork.right - w));
    y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - h));
    SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK relabelButtons(int code, WPARAM wParam, LPARAM lParam) {
    // The first dialog window activated after the call is the box itself.
    if (code == HCBT_ACTIVATE && !boxRelabelled) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(box, cls, 16);
        if (std::wstring(cls) == L"#32770") {
            boxRelabelled = true;
            centreOverOwner(box, boxAskedBy);
            SetDlgItemTextW(box, IDCANCEL, L"キャンセル");
            SetDlgItemTextW(box, IDYES, L"はい(&Y)");
            SetDlgItemTextW(box, IDNO, L"いいえ(&N)");
        }
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

}  // namespace

int Win32Backend::messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                             unsigned flags) {
    std::wstring wideText = win32::widen(text);
    std::wstring wideCaption = win32::widen(caption);
    // Our flags are the system's own values.
    HHOOK outer = boxHook;
    HWND outerAsker = boxAskedBy;
    boxRelabelled = false;
    boxAskedBy = boxOwner(owner);
    boxHook = SetWindowsHookExW(WH_CBT, relabelButtons, nullptr, GetCurrentThreadId());
    int answer = MessageBoxW(boxAskedBy, wideText.c_str(), wideCaption.c_str(), flags);
    if (boxHook) UnhookWindowsHookEx(boxHook);
    boxHook = outer;
    boxAskedBy = outerAsker;
    boxRelabelled = true;
    if (answer == 0) return (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    return answer;
}

std::optional<std::string> Win32Backend::fileDialog(Dialog* owner, FileDialogKind kind,
                                                    const std::string& proposed,
                                                    const std::string& filter) {
    // The proposal stands in the name box, wild cards too ("*.idm", which the box then lists
    // by); the filter is the one asked for.
    std::wstring filters;
    addFilter(filters, filter);
    filters.push_back(L'\0');

    std::vector<wchar_t> path(kPathChars, L'\0');
    std::wstring proposal = win32::widen(proposed);
    if (proposal.size() < kPathChars) std::copy(proposal.begin(), proposal.end(), path.begin());
    std::vector<wchar_t> directory(kPathChars, L'\0');
    GetCurrentDirectoryW(kPathChars, directory.data());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = boxOwner(owner);
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = kPathChars;
    ofn.lpstrInitialDir = directory.data();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    BOOL ok;
    if (kind == FileDialogKind::Open) {
        ofn.Flags |= OFN_FILEMUSTEXIST;
        ok = GetOpenFileNameW(&ofn);
    } else {
        if (kind == FileDialogKind::Save) ofn.Flags |= OFN_OVERWRITEPROMPT;
        ok = GetSaveFileNameW(&ofn);
    }
    if (!ok) return std::nullopt;
    return win32::narrow(std::wstring(path.data()));
}

}  // namespace ui
