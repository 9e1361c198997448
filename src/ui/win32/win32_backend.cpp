#include "ui/win32/win32_backend.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/text_log.h"
#include "ui/win32/app_icon.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/log_view.h"
#include "ui/window_placement.h"
// Last: it defines macros named like the dialog layer's constants (IDOK, MB_OK, ...), which
// from here on are the system's own, with the same values.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
// clang-format on

namespace ui {

namespace {

constexpr UINT kCallsMessage = WM_APP + 1;  // on the call window: run the queued calls
constexpr UINT kShowMessage = WM_APP + 2;   // on a modeless dialog: initialised, show it
constexpr UINT kTurnMessage = WM_APP + 3;   // on a dialog: the paints of this turn are over
constexpr UINT_PTR kLogTimer = 1;
constexpr UINT_PTR kFirstUserTimer = 100;
constexpr int kLogSliceMs = 8;
constexpr int kLogFloodMs = 10;

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

std::wstring windowText(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
    n = GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return text;
}

// The per-window record of an open dialog. It outlives its window while a handler of that
// window is still running (a click may close the window that delivers it).
struct Win32Window {
    Win32Backend::Impl* backend = nullptr;
    Dialog* dialog = nullptr;
    HWND hwnd = nullptr;
    std::vector<uint32_t> dialogTemplate;
    std::map<int, HWND> controls;
    std::map<int, std::vector<std::string>> shownItems;  // what lists and combos show
    std::map<int, win32::LogView> logs;
    std::map<int, LONG> richBaseHeight;  // twips, the rich edit's own default
    std::set<int> ownUpdates;
    bool painting = false;
    // Surfaces whose next paint the dialog asked for itself (updateSurface) only show the
    // surface. Any other paint is the window system's and lets the dialog draw first, once
    // per turn of the message loop for all its surfaces.
    bool paintedThisTurn = false;
    bool modal = false;
    bool modalEnded = false;
    int modalCode = IDCANCEL;
    int syncing = 0;  // state is being written into the controls: their echoes are not the user's
    int busy = 0;     // handlers of this window on the stack
    bool gone = false;
    UINT_PTR nextTimer = kFirstUserTimer;
    struct Timer {
        int ms;
        std::function<void()> fn;
    };
    std::map<UINT_PTR, Timer> timers;
    std::size_t menuEntriesShown = 0;
    HWND statusLine = nullptr;      // the status line below the template's area, once shown
    int templateClientHeight = 0;   // the client area's height without it
    std::string placeKey;           // the kind of window, for WindowPlaces
    std::optional<Point> placedAt;  // where placeModeless put it, if it did
};

Win32Window* windowData(const Dialog& dialog) {
    return static_cast<Win32Window*>(dialog.backendData);
}

void release(Win32Window* win) {
    win->gone = true;
    if (win->busy == 0) delete win;
}

// Keeps the record alive while a handler runs.
class Busy {
  public:
    explicit Busy(Win32Window* win) : win_(win) { ++win_->busy; }
    ~Busy() {
        if (--win_->busy == 0 && win_->gone) delete win_;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    Win32Window* win_;
};

class Syncing {
  public:
    explicit Syncing(Win32Window* win) : win_(win) { ++win_->syncing; }
    ~Syncing() { --win_->syncing; }
    Syncing(const Syncing&) = delete;
    Syncing& operator=(const Syncing&) = delete;

  private:
    Win32Window* win_;
};

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool ignoresEnter(HWND dialog, const MSG& msg);
LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                           DWORD_PTR data);

}  // namespace

struct Win32Backend::Impl {
    DWORD windowThread = 0;
    HWND callWindow = nullptr;
    HMODULE richEdit = nullptr;
    HHOOK messageFilter = nullptr;
    HANDLE wakeEvent = nullptr;
    std::mutex lock;
    std::deque<std::function<void()>> calls;
    bool callsPosted = false;
    std::set<HWND> dialogs;  // every open dialog window, for keyboard navigation
    std::map<std::pair<int, bool>, SIZE> baseUnits;
    WindowPlaces places;

    void post(std::function<void()> fn) {
        bool postNow = false;
        {
            std::lock_guard guard(lock);
            calls.push_back(std::move(fn));
            postNow = !callsPosted;
            callsPosted = true;
        }
        if (postNow) PostMessageW(callWindow, kCallsMessage, 0, 0);
        SetEvent(wakeEvent);
    }

    // Runs what is queued, one call at a time. A call may open a box whose message loop
    // comes back here: the flag is cleared first, so later calls post again.
    void runCalls() {
        {
            std::lock_guard guard(lock);
            callsPosted = false;
        }
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard guard(lock);
                if (calls.empty()) return;
                fn = std::move(calls.front());
                calls.pop_front();
            }
            fn();
        }
    }

    // Tab, arrows, Enter and Escape in our dialogs, whichever message loop is running.
    bool dialogMessage(MSG& msg) {
        if (!msg.hwnd) return false;
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (!root || !dialogs.count(root)) return false;
        if (ignoresEnter(root, msg)) return true;
        return IsDialogMessageW(root, &msg) != FALSE;
    }

    SIZE dialogBaseUnits(const DialogTemplate& t) {
        auto key = std::make_pair(t.fontPoints, t.proportionalFont);
        auto it = baseUnits.find(key);
        if (it != baseUnits.end()) return it->second;
        // The dialog manager's own way: the template's font at the screen's resolution, the
        // average width of the 52 Latin letters and the font height.
        HDC dc = GetDC(nullptr);
        int points = t.fontPoints > 0 ? t.fontPoints : 9;
        HFONT font = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0,
                                 FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                 PROOF_QUALITY, FF_DONTCARE, win32::dialogFace(t));
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SIZE extent{};
        GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                              &extent);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(nullptr, dc);
        SIZE base{(extent.cx / 26 + 1) / 2, tm.tmHeight};
        if (base.cx <= 0 || base.cy <= 0) base = {6, 12};
        baseUnits[key] = base;
        return base;
    }
};

namespace {

thread_local int filterDepth = 0;
Win32Backend::Impl* filterBackend = nullptr;

// The dialog boxes' own message loops (modal dialogs, message boxes, file boxes) pass every
// message through this filter first: the modeless dialogs get their keyboard navigation here.
LRESULT CALLBACK messageFilter(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX && filterDepth == 0 && filterBackend) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        HWND root = msg->hwnd ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
        if (root && filterBackend->dialogs.count(root)) {
            if (ignoresEnter(root, *msg)) return TRUE;
            ++filterDepth;  // IsDialogMessageW calls the filter itself
            bool handled = IsDialogMessageW(root, msg) != FALSE;
            --filterDepth;
            if (handled) return TRUE;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Enter presses the default button, or the push button that has the focus. In a dialog
// without a default button (the main window) Enter elsewhere presses nothing: the dialog
// manager would take it for the OK command (TP終了) and end the program under the operator's
// fingers.
bool ignoresEnter(HWND dialog, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
    auto* win = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!win || !win->dialog) return false;
    for (const auto& c : win->dialog->dialogTemplate().controls)
        if (c.kind == ControlKind::DefaultPushButton) return false;
    HWND focus = GetFocus();
    if (!focus) return true;
    // Controls that take Enter themselves (a multi-line edit, a dropped-down list) keep it.
    MSG copy = msg;
    LRESULT wants = SendMessageW(focus, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&copy));
    if (wants & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    if (wants & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        // Pressed here: the dialog manager would press its default, the OK command.
        SendMessageW(focus, BM_CLICK, 0, 0);
        return true;
    }
    HWND combo = GetParent(focus);
    for (HWND c : {focus, combo}) {
        wchar_t cls[16] = {};
        if (c && GetClassNameW(c, cls, 16) && std::wstring(cls) == L"ComboBox" &&
            SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0))
            return false;
    }
    return true;
}

LRESULT CALLBACK callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCallsMessage) {
        auto* impl = reinterpret_cast<Win32Backend::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (impl) impl->runCalls();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const ControlState* layoutState(Win32Window* win, int id) {
    if (!win->dialog || !win->dialog->hasItem(id)) return nullptr;
    const ControlState& s = win->dialog->state(id);
    return s.layout ? &s : nullptr;
}

// The entries a list of several selections shows selected, ascending.
std::vector<int> selectedListItems(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    if (count <= 0) return {};
    std::vector<int> items(static_cast<std::size_t>(count));
    const LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                     reinterpret_cast<LPARAM>(items.data()));
    items.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::sort(items.begin(), items.end());
    return items;
}

void syncItems(HWND h, std::vector<std::string>& shown, const std::vector<std::string>& wanted,
               UINT deleteMessage, UINT insertMessage) {
    if (shown == wanted) return;
    // Only what changed: the common start and end stay, so the view does not jump.
    std::size_t head = 0;
    while (head < shown.size() && head < wanted.size() && shown[head] == wanted[head]) ++head;
    std::size_t tail = 0;
    while (tail < shown.size() - head && tail < wanted.size() - head &&
           shown[shown.size() - 1 - tail] == wanted[wanted.size() - 1 - tail])
        ++tail;
    for (std::size_t i = shown.size() - tail; i-- > head;) SendMessageW(h, deleteMessage, i, 0);
    // Inserted at the state's index, never sorted again by the control: the state decides
    // the order, so indexes mean the same on both sides.
    for (std::size_t i = head; i < wanted.size() - tail; ++i) {
        std::wstring text = win32::widen(wanted[i]);
        SendMessageW(h, insertMessage, i, reinterpret_cast<LPARAM>(text.c_str()));
    }
    shown = wanted;
}

void setTextIfChanged(HWND h, const std::string& text) {
    std::wstring wide = win32::widen(text);
    if (windowText(h) != wide) SetWindowTextW(h, wide.c_str());
}

void applyRichFormat(Win32Window* win, int id, HWND h, const ControlState& s) {
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
    cf.dwEffects = s.bold ? CFE_BOLD : 0;
    cf.crTextColor = RGB(s.color.r, s.color.g, s.color.b);
    cf.yHeight = win->richBaseHeight[id] + s.extraHeightTwips;
    SendMessageW(h, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    SendMessageW(h, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof(pf);
    pf.dwMask = PFM_ALIGNMENT;
    pf.wAlignment = (s.layout->style & Centered) ? PFA_CENTER : PFA_LEFT;
    SendMessageW(h, EM_SETSEL, 0, -1);
    SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    SendMessageW(h, EM_SETSEL, 0, 0);
}

// A multi-line rich edit's rows of their own colour, over the colour applyRichFormat gave
// all of its text. The control keeps each "\r\n" as one paragraph mark, so a row starts one
// character after the UTF-16 end of the row before it.
void applyRowColors(HWND h, const ControlState& s) {
    if (s.rowColors.empty()) return;
    std::size_t row = 0, at = 0;
    LONG start = 0;
    for (const RowColor& colored : s.rowColors) {
        LONG length = 0;
        for (;;) {
            std::size_t end = s.text.find('\n', at);
            if (end == std::string::npos) end = s.text.size();
            std::size_t textEnd = end > at && s.text[end - 1] == '\r' ? end - 1 : end;
            length = static_cast<LONG>(win32::widen(s.text.substr(at, textEnd - at)).size());
            if (row == colored.row || end == s.text.size()) break;
            start += length + 1;
            at = end + 1;
            ++row;
        }
        if (row != colored.row) break;  // beyond the text
        CHARRANGE range{start, start + length};
        SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof(cf);
        cf.dwMask = CFM_COLOR;
        cf.crTextColor = RGB(colored.color.r, colored.color.g, colored.color.b);
        SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    SendMessageW(h, EM_SETSEL, 0, 0);
}

void startLogTimer(Win32Window* win, bool flooded) {
    if (!win->hwnd || win->logs.empty()) return;
    int ms = flooded ? kLogFloodMs : kWin32LogRefreshMs;
    // A repaint held back to the next display frame comes when that frame does.
    for (const auto& [id, view] : win->logs)
        if (int due = view.repaintDueInMs(); due >= 0) ms = std::min(ms, std::max(due, 1));
    SetTimer(win->hwnd, kLogTimer, static_cast<UINT>(ms), nullptr);
}

void catchUp(Win32Window* win, bool complete) {
    bool behind = false;
    do {
        behind = false;
        for (auto& [id, view] : win->logs) behind |= view.catchUp(complete ? 0 : kLogSliceMs);
    } while (behind && complete);
    // While a flood is being shown, come back as soon as other messages have been served.
    startLogTimer(win, behind);
}

void syncControl(Win32Window* win, int id) {
    auto it = win->controls.find(id);
    const ControlState* sp = layoutState(win, id);
    if (it == win->controls.end() || !sp) return;
    HWND h = it->second;
    const ControlState& s = *sp;
    Syncing syncing(win);
    if ((IsWindowEnabled(h) != FALSE) != s.enabled) {
        // A control that loses its focus by being disabled hands it on, so the keyboard
        // keeps working.
        if (!s.enabled && GetFocus() == h) SendMessageW(win->hwnd, WM_NEXTDLGCTL, 0, FALSE);
        EnableWindow(h, s.enabled);
    }
    if (((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0) != s.visible)
        ShowWindow(h, s.visible ? SW_SHOWNA : SW_HIDE);
    switch (s.layout->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::Static:
        case ControlKind::GroupBox:
            setTextIfChanged(h, s.text);
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            setTextIfChanged(h, s.text);
            WPARAM check = s.checked ? BST_CHECKED : BST_UNCHECKED;
            if (static_cast<WPARAM>(SendMessageW(h, BM_GETCHECK, 0, 0)) != check)
                SendMessageW(h, BM_SETCHECK, check, 0);
            break;
        }
        case ControlKind::Edit:
        case ControlKind::RichEdit:
            if (s.log) {
                auto view = win->logs.find(id);
                if (view == win->logs.end() || view->second.log() != s.log) {
                    win->logs.erase(id);
                    win->logs.emplace(id, win32::LogView(h, s.log));
                    catchUp(win, false);
                }
                startLogTimer(win, false);
            } else {
                win->logs.erase(id);
                setTextIfChanged(h, s.text);
            }
            if (s.layout->kind == ControlKind::RichEdit) {
                applyRichFormat(win, id, h, s);
                applyRowColors(h, s);
            }
            break;
        case ControlKind::ListBox: {
            syncItems(h, win->shownItems[id], s.items, LB_DELETESTRING, LB_INSERTSTRING);
            if (s.layout->style & MultiSelect) {
                // A list of several selections has no current selection to set.
                if (selectedListItems(h) != s.selectedItems) {
                    SendMessageW(h, LB_SETSEL, FALSE, -1);
                    for (int i : s.selectedItems)
                        SendMessageW(h, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
                }
            } else if (SendMessageW(h, LB_GETCURSEL, 0, 0) != s.selection)
                SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(s.selection), 0);
            break;
        }
        case ControlKind::ComboBox: {
            syncItems(h, win->shownItems[id], s.items, CB_DELETESTRING, CB_INSERTSTRING);
            if (SendMessageW(h, CB_GETCURSEL, 0, 0) != s.selection)
                SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(s.selection), 0);
            if ((s.layout->style & Editable) && s.selection < 0) setTextIfChanged(h, s.text);
            break;
        }
        case ControlKind::Frame:
            InvalidateRect(h, nullptr, FALSE);
            break;
        case ControlKind::Icon:
            break;
    }
}

// The system menu offers what the window's boxes do and no more: these windows keep their
// size, and only a template with a minimise box can be minimised.
void trimSystemMenu(Win32Window* win) {
    HMENU menu = GetSystemMenu(win->hwnd, FALSE);
    if (!menu) return;
    for (UINT command : {SC_MAXIMIZE, SC_SIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);
    if (!win->dialog->dialogTemplate().minimizeBox) DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
}

void syncSystemMenu(Win32Window* win) {
    const auto& entries = win->dialog->systemMenu();
    if (win->menuEntriesShown >= entries.size()) return;
    HMENU menu = GetSystemMenu(win->hwnd, FALSE);
    if (!menu) return;
    for (std::size_t i = win->menuEntriesShown; i < entries.size(); ++i) {
        if (i == 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        std::wstring text = win32::widen(entries[i].text);
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(entries[i].command), text.c_str());
    }
    win->menuEntriesShown = entries.size();
}

ScreenRect screenRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

RECT workAreaOf(HWND hwnd) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// The main window's controls, on the screen, by how much the operator needs them.
void addMainWindowParts(PlacementScene& scene, Win32Window* main) {
    for (const auto& layout : main->dialog->dialogTemplate().controls) {
        auto it = main->controls.find(layout.id);
        RECT r{};
        if (layout.id != kNoId && it != main->controls.end() && GetWindowRect(it->second, &r))
            addMainWindowPart(scene, main->dialog->needInSight(layout.id), screenRect(r));
    }
}

// As WindowPlaces says. The main window need not be on screen yet (a window opened from
// its first turn of the loop comes before the dialog manager shows it): its place is set.
void placeModeless(Win32Window* win) {
    Dialog* top = win->dialog;
    while (top && top->owner()) top = top->owner();
    Win32Window* main = top && top != win->dialog ? windowData(*top) : nullptr;
    if (!main || !main->hwnd || IsIconic(main->hwnd)) return;
    PlacementScene scene;
    RECT anchor{}, self{};
    GetWindowRect(main->hwnd, &anchor);
    GetWindowRect(win->hwnd, &self);
    scene.main = screenRect(anchor);
    scene.screen = screenRect(workAreaOf(main->hwnd));
    addMainWindowParts(scene, main);
    std::vector<HWND> open;
    for (HWND other : win->backend->dialogs) {
        RECT r{};
        if (other != win->hwnd && other != main->hwnd && IsWindowVisible(other) &&
            GetWindowRect(other, &r)) {
            open.push_back(other);
            scene.open.push_back(screenRect(r));
        }
    }
    win->placeKey = WindowPlaces::key(*win->dialog);
    const Placement p = win->backend->places.place(
        win->placeKey, scene, {self.right - self.left, self.bottom - self.top});
    if (p.mainAt)
        SetWindowPos(main->hwnd, nullptr, p.mainAt->x, p.mainAt->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (const auto& [i, to] : p.openMoved)
        SetWindowPos(open[i], nullptr, to.x, to.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    win->placedAt = p.at;
    SetWindowPos(win->hwnd, nullptr, p.at.x, p.at.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The operator has moved a placed window: it opens there again.
void keepWhereMoved(Win32Window* win) {
    RECT r{};
    if (!win->placedAt || !GetWindowRect(win->hwnd, &r)) return;
    const Point at{r.left, r.top};
    if (at != *win->placedAt) win->backend->places.keep(win->placeKey, at);
}

void placeMainWindow(HWND hwnd) {
    RECT self{};
    GetWindowRect(hwnd, &self);
    const Point at = mainWindowPosition(screenRect(workAreaOf(hwnd)),
                                        {self.right - self.left, self.bottom - self.top});
    SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void centreOver(HWND hwnd, HWND owner) {
    RECT self{}, over{};
    GetWindowRect(hwnd, &self);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &over))
        over = mi.rcWork;
    const int w = self.right - self.left, h = self.bottom - self.top;
    int x = over.left + (over.right - over.left - w) / 2;
    int y = over.top + (over.bottom - over.top - h) / 2;
    x = std::max<int>(mi.rcWork.left, std::min<int>(x, mi.rcWork.right - w));
    y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - h));
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT placeInDialog(HWND control, HWND dialog) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A picture of a fixed pixel size is shown at exactly that size, whatever its dialog units
// come to in this font: what lies right of or below a frame too small for it moves on, and
// the window grows by as much.
void makeRoomForPictures(Win32Window* win, const DialogTemplate& t) {
    int growW = 0, growH = 0;
    for (const auto& layout : t.controls) {
        if (layout.kind != ControlKind::Frame || layout.pictureWidth <= 0 ||
            layout.pictureHeight <= 0 || layout.id == kNoId)
            continue;
        HWND picture = win->controls[layout.id];
        RECT r = placeInDialog(picture, win->hwnd);
        const int dx = r.left + layout.pictureWidth - r.right;
        const int dy = r.top + layout.pictureHeight - r.bottom;
        SetWindowPos(picture, nullptr, 0, 0, layout.pictureWidth, layout.pictureHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (dx <= 0 && dy <= 0) continue;
        for (HWND c = GetWindow(win->hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (c == picture) continue;
            RECT other = placeInDialog(c, win->hwnd);
            int x = other.left, y = other.top;
            if (dx > 0 && other.left >= r.right) x += dx;
            if (dy > 0 && other.top >= r.bottom) y += dy;
            if (x != other.left || y != other.top)
                SetWindowPos(c, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        growW = std::max(growW, dx);
        growH = std::max(growH, dy);
    }
    if (growW > 0 || growH > 0) {
        RECT w{};
        GetWindowRect(win->hwnd, &w);
        SetWindowPos(win->hwnd, nullptr, 0, 0, w.right - w.left + growW, w.bottom - w.top + growH,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Below the template's area, so that no control of the template moves or is covered; the
// window grows by the line's height while it shows.
void showStatusLine(Win32Window* win) {
    const std::string& text = win->dialog->statusLine();
    if (text.empty() && !win->statusLine) return;
    RECT client{}, frame{};
    GetClientRect(win->hwnd, &client);
    GetWindowRect(win->hwnd, &frame);
    int lineHeight = 0;
    if (!text.empty()) {
        if (!win->statusLine) {
            win->statusLine = CreateWindowExW(
                0, L"STATIC", L"", WS_CHILD | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN, 0, 0, 0,
                0, win->hwnd, nullptr, instance(), nullptr);
            SendMessageW(win->statusLine, WM_SETFONT, SendMessageW(win->hwnd, WM_GETFONT, 0, 0),
                         FALSE);
        }
        std::wstring wide = win32::widen(text);
        SetWindowTextW(win->statusLine, wide.c_str());
        HDC dc = GetDC(win->statusLine);
        HGDIOBJ old = SelectObject(
            dc, reinterpret_cast<HGDIOBJ>(SendMessageW(win->statusLine, WM_GETFONT, 0, 0)));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(win->statusLine, dc);
        // One line for each of its parts (what the run does, a note).
        const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
        lineHeight = static_cast<int>(lines) * tm.tmHeight + 4;
        SetWindowPos(win->statusLine, nullptr, 0, win->templateClientHeight, client.right,
                     lineHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(win->statusLine, SW_SHOWNA);
    } else {
        ShowWindow(win->statusLine, SW_HIDE);
    }
    const int grow = win->templateClientHeight + lineHeight - client.bottom;
    if (grow != 0)
        SetWindowPos(win->hwnd, nullptr, 0, 0, frame.right - frame.left,
                     frame.bottom - frame.top + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void initWindow(Win32Window* win) {
    Dialog& d = *win->dialog;
    const DialogTemplate& t = d.dialogTemplate();
    win->backend->dialogs.insert(win->hwnd);
    // The dialog manager keeps its controls in template order.
    HWND child = GetWindow(win->hwnd, GW_CHILD);
    for (const auto& layout : t.controls) {
        if (!child) break;
        if (layout.id != kNoId) win->controls[layout.id] = child;
        switch (layout.kind) {
            case ControlKind::Frame:
                SetWindowSubclass(child, frameProc, static_cast<UINT_PTR>(layout.id),
                                  reinterpret_cast<DWORD_PTR>(win));
                break;
            case ControlKind::Icon:
                SendMessageW(child, STM_SETICON,
                             reinterpret_cast<WPARAM>(win32::applicationIcon(32)), 0);
                break;
            case ControlKind::Edit:
                // Multi-line edits show whole logs and dumps: no length limit.
                if (layout.style & MultiLine) SendMessageW(child, EM_SETLIMITTEXT, 0, 0);
                break;
            case ControlKind::RichEdit: {
                CHARFORMAT2W cf{};
                cf.cbSize = sizeof(cf);
                cf.dwMask = CFM_SIZE;
                SendMessageW(child, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
                if (layout.id != kNoId) win->richBaseHeight[layout.id] = cf.yHeight;
                // A multi-line one holds a table of a whole run: beyond the default 32K.
                if (layout.style & MultiLine) SendMessageW(child, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
                break;
            }
            default:
                break;
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    makeRoomForPictures(win, t);
    trimSystemMenu(win);
    {
        RECT client{};
        GetClientRect(win->hwnd, &client);
        win->templateClientHeight = client.bottom;
        showStatusLine(win);
    }
    if (t.minimizeBox) {
        SendMessageW(win->hwnd, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(win32::applicationIcon(32)));
        SendMessageW(win->hwnd, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(win32::applicationIcon(16)));
    }
    {
        std::wstring title = win32::widen(d.title());
        SetWindowTextW(win->hwnd, title.c_str());
    }
    for (const auto& [id, h] : win->controls) syncControl(win, id);
    for (auto& [timerId, timer] : win->timers) SetTimer(win->hwnd, timerId, timer.ms, nullptr);
    if (win->modal) {
        syncSystemMenu(win);
        if (d.owner())
            centreOver(win->hwnd, static_cast<HWND>(windowHandle(*d.owner())));
        else
            placeMainWindow(win->hwnd);
        if (win->modalEnded) EndDialog(win->hwnd, win->modalCode);
    } else {
        // Shown once the dialog's own initialisation (after this) has run.
        PostMessageW(win->hwnd, kShowMessage, 0, 0);
    }
}

void paintFrame(Win32Window* win, int id, HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    Dialog* d = win->dialog;
    RECT client{};
    GetClientRect(h, &client);
    if (d) {
        bool own = win->ownUpdates.erase(id) > 0;
        if (!own && !win->painting && !win->paintedThisTurn) {
            // The dialog draws into its surfaces first; what it asks to repaint meanwhile
            // is shown now anyway.
            win->painting = true;
            win->paintedThisTurn = true;
            PostMessageW(win->hwnd, kTurnMessage, 0, 0);
            d->onPaint();
            win->painting = false;
        }
    }
    d = win->dialog;  // onPaint may have closed the window
    const Surface* surface = d ? &d->surface(id) : nullptr;
    // A picture covers its frame edge to edge; drawings of other sizes sit inside it.
    const ControlLayout* layout = d ? d->state(id).layout : nullptr;
    const bool picture = layout && layout->pictureWidth > 0;
    if (picture) FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (surface && !surface->isNull()) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
        bmi.bmiHeader.biWidth = surface->stride();
        bmi.bmiHeader.biHeight = -surface->height();  // rows top down
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(
            dc, 0, 0, static_cast<DWORD>(surface->width()), static_cast<DWORD>(surface->height()),
            0, 0, 0, static_cast<UINT>(surface->height()), surface->bits(), &bmi, DIB_RGB_COLORS);
    } else {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (!picture && !(layout && (layout->style & Borderless)))
        FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(h, &ps);
    if (d && d->isOpen()) d->onSurfaceShown(id);
}

LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                           DWORD_PTR data) {
    auto* win = reinterpret_cast<Win32Window*>(data);
    switch (message) {
        case WM_PAINT: {
            Busy busy(win);
            paintFrame(win, static_cast<int>(id), hwnd);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_NCDESTROY:
            RemoveWindowSubclass(hwnd, frameProc, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void onCommand(Win32Window* win, int id, int code, HWND control) {
    Dialog* d = win->dialog;
    if (!control) {
        // The dialog manager's Enter and Escape, where no control of that id exists.
        if (id == IDOK)
            d->userOk();
        else if (id == IDCANCEL)
            d->userCancel();
        return;
    }
    const ControlState* s = layoutState(win, id);
    if (!s) return;
    switch (s->layout->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            if (code == BN_CLICKED) d->userClick(id);
            break;
        case ControlKind::ListBox:
            if (code == LBN_SELCHANGE && (s->layout->style & MultiSelect)) {
                d->userSelectItems(id, selectedListItems(control));
            } else if (code == LBN_SELCHANGE) {
                d->userSelect(id, static_cast<int>(SendMessageW(control, LB_GETCURSEL, 0, 0)));
            } else if (code == LBN_DBLCLK) {
                d->userDoubleClick(id);
            }
            break;
        case ControlKind::ComboBox:
            if (code == CBN_SELCHANGE) {
                d->userSelect(id, static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
            } else if (code == CBN_EDITCHANGE) {
                d->userType(id, win32::narrow(windowText(control)));
            }
            break;
        case ControlKind::Edit:
        case ControlKind::RichEdit:
            if (code == EN_CHANGE && win->syncing == 0 && !(s->layout->style & ReadOnly))
                d->userType(id, win32::narrow(windowText(control)));
            break;
        default:
            break;
    }
}

// The window is going: the Dialog hears of it unless it asked for it itself.
void detach(Win32Window* win) {
    win->backend->dialogs.erase(win->hwnd);
    win->logs.clear();
    win->controls.clear();
    win->hwnd = nullptr;
    if (Dialog* d = win->dialog) {
        win->dialog = nullptr;
        d->backendData = nullptr;
        // Owned windows go with their owner; a modal one ends through its own loop.
        if (!win->modal && d->isOpen()) d->destroy();
    }
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* win = reinterpret_cast<Win32Window*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        win->hwnd = hwnd;
        Busy busy(win);
        initWindow(win);
        // The dialog manager selects all the text of an edit it gives the focus to, which
        // scrolls a dump to its end: a multi-line edit first in line takes the focus with
        // nothing selected, at its top.
        HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        wchar_t cls[16] = {};
        if (first && GetClassNameW(first, cls, 16) && std::wstring(cls) == L"Edit" &&
            (GetWindowLongW(first, GWL_STYLE) & ES_MULTILINE)) {
            SetFocus(first);
            SendMessageW(first, EM_SETSEL, 0, 0);
            return FALSE;
        }
        return TRUE;  // the focus goes to the first control
    }
    auto* win = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!win) return FALSE;
    Busy busy(win);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        detach(win);
        win->gone = true;  // the record goes when `busy` does
        return FALSE;
    }
    if (!win->dialog) return FALSE;
    switch (message) {
        case WM_COMMAND:
            onCommand(win, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_CLOSE:
            win->dialog->userClose();
            return TRUE;
        case WM_SYSCOMMAND:
            for (const auto& entry : win->dialog->systemMenu())
                if ((static_cast<WPARAM>(entry.command) & 0xFFF0) == (wParam & 0xFFF0)) {
                    win->dialog->userSystemCommand(static_cast<int>(wParam));
                    return TRUE;
                }
            return FALSE;  // the system's own commands
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(win32::applicationIcon(32));
        case WM_TIMER:
            if (wParam == kLogTimer) {
                catchUp(win, false);
            } else if (auto it = win->timers.find(wParam); it != win->timers.end()) {
                auto fn = it->second.fn;  // the call may stop its own timer
                fn();
            }
            return TRUE;
        case kShowMessage:
            if (!win->modal) {
                syncSystemMenu(win);
                placeModeless(win);
                ShowWindow(hwnd, SW_SHOW);
            }
            return TRUE;
        case WM_EXITSIZEMOVE:
            keepWhereMoved(win);
            return FALSE;
        case kTurnMessage:
            win->paintedThisTurn = false;
            return TRUE;
        case WM_INITMENUPOPUP:
            if (HIWORD(lParam)) syncSystemMenu(win);
            return FALSE;
        default:
            return FALSE;
    }
}

HWND ownerWindow(Dialog* owner) {
    if (owner)
        if (HWND h = static_cast<HWND>(windowHandle(*owner))) return h;
    return nullptr;
}

}  // namespace

Win32Backend::Win32Backend() : impl_(std::make_unique<Impl>()) {
    impl_->windowThread = GetCurrentThreadId();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    impl_->richEdit = LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    impl_->wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = callWindowProc;
    wc.hInstance = instance();
    wc.lpszClassName = L"ZorvaneTPWindowThread";
    RegisterClassExW(&wc);
    impl_->callWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, instance(), nullptr);
    SetWindowLongPtrW(impl_->callWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    filterBackend = impl_.get();
    impl_->messageFilter =
        SetWindowsHookExW(WH_MSGFILTER, messageFilter, nullptr, GetCurrentThreadId());
}

Win32Backend::~Win32Backend() {
    // Calls still queued run now: their callers may be waiting for them.
    impl_->runCalls();
    if (impl_->messageFilter) UnhookWindowsHookEx(impl_->messageFilter);
    if (filterBackend == impl_.get()) filterBackend = nullptr;
    DestroyWindow(impl_->callWindow);
    CloseHandle(impl_->wakeEvent);
}

void Win32Backend::createWindow(Dialog& dialog) {
    auto* win = new Win32Window;
    win->backend = impl_.get();
    win->dialog = &dialog;
    win->modal = dialog.isModal();
    dialog.backendData = win;
    if (win->modal) return;  // runModal creates it, inside its own loop
    win->dialogTemplate = win32::buildDialogTemplate(dialog.dialogTemplate());
    HWND hwnd = CreateDialogIndirectParamW(
        instance(), reinterpret_cast<LPCDLGTEMPLATEW>(win->dialogTemplate.data()),
        ownerWindow(dialog.owner()), dialogProc, reinterpret_cast<LPARAM>(win));
    if (!hwnd && dialog.backendData == win) {
        dialog.backendData = nullptr;
        release(win);
    }
}

int Win32Backend::runModal(Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    if (!win) return IDCANCEL;
    if (win->modalEnded) return win->modalCode;
    win->modal = true;
    win->dialogTemplate = win32::buildDialogTemplate(dialog.dialogTemplate());
    INT_PTR code;
    {
        Busy busy(win);
        code = DialogBoxIndirectParamW(
            instance(), reinterpret_cast<LPCDLGTEMPLATEW>(win->dialogTemplate.data()),
            ownerWindow(dialog.owner()), dialogProc, reinterpret_cast<LPARAM>(win));
        if (win->hwnd == nullptr && !win->gone && dialog.backendData == win) {
            // The window never came (or is gone): nothing else will let the record go.
            dialog.backendData = nullptr;
            win->dialog = nullptr;
            win->gone = true;
        }
    }
    return code == -1 ? IDCANCEL : static_cast<int>(code);
}

void Win32Backend::endModal(Dialog& dialog, int code) {
    Win32Window* win = windowData(dialog);
    if (!win) return;
    win->modalEnded = true;
    win->modalCode = code;
    if (win->hwnd) EndDialog(win->hwnd, code);
}

void Win32Backend::destroyWindow(Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    if (!win) return;
    dialog.backendData = nullptr;
    win->dialog = nullptr;
    if (win->hwnd) {
        if (win->modal)
            EndDialog(win->hwnd, win->modalEnded ? win->modalCode : IDCANCEL);
        else
            DestroyWindow(win->hwnd);  // the record goes with the window
    } else {
        release(win);
    }
}

void Win32Backend::controlChanged(Dialog& dialog, int id) {
    Win32Window* win = windowData(dialog);
    if (win && win->hwnd) syncControl(win, id);
}

void Win32Backend::titleChanged(Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    if (!win || !win->hwnd) return;
    std::wstring title = win32::widen(dialog.title());
    SetWindowTextW(win->hwnd, title.c_str());
}

void Win32Backend::statusLineChanged(Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    if (win && win->hwnd) showStatusLine(win);
}

void Win32Backend::surfaceChanged(Dialog& dialog, int id) {
    Win32Window* win = windowData(dialog);
    if (!win || !win->hwnd || win->painting) return;
    auto it = win->controls.find(id);
    if (it == win->controls.end()) return;
    win->ownUpdates.insert(id);
    InvalidateRect(it->second, nullptr, FALSE);
}

void Win32Backend::repaintNow(Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    if (!win || !win->hwnd) {
        dialog.onPaint();
        return;
    }
    catchUp(win, false);
    win->paintedThisTurn = false;
    if (!IsWindowVisible(win->hwnd)) {
        dialog.onPaint();
        return;
    }
    // UpdateWindow's rule: what is invalid (the fields just written) is painted now, and
    // nothing else. A window that shows surfaces lets its dialog draw them first and shows
    // them now as well, whether or not it said they changed.
    bool drawn = false;
    for (const auto& [id, h] : win->controls) {
        const ControlLayout* layout = dialog.state(id).layout;
        if (!layout || layout->kind != ControlKind::Frame) continue;
        if (!drawn) {
            drawn = true;
            win->painting = true;
            dialog.onPaint();
            if (windowData(dialog) != win || !win->hwnd) return;  // the handler closed it
            win->painting = false;
        }
        win->ownUpdates.insert(id);
        InvalidateRect(h, nullptr, FALSE);
    }
    RedrawWindow(win->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

Size Win32Backend::pixelSize(const Dialog& dialog, int widthDu, int heightDu) {
    Win32Window* win = windowData(dialog);
    if (win && win->hwnd) {
        RECT r{0, 0, widthDu, heightDu};
        MapDialogRect(win->hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    SIZE base = impl_->dialogBaseUnits(dialog.dialogTemplate());
    return {MulDiv(widthDu, base.cx, 4), MulDiv(heightDu, base.cy, 8)};
}

void Win32Backend::callOnWindowThread(const std::function<void()>& fn) {
    if (GetCurrentThreadId() == impl_->windowThread) {
        fn();
        return;
    }
    // One event per calling thread, kept for its life.
    struct CallerEvent {
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ~CallerEvent() { CloseHandle(h); }
    };
    thread_local CallerEvent done;
    HANDLE event = done.h;
    impl_->post([&fn, event] {
        fn();
        SetEvent(event);
    });
    WaitForSingleObject(event, INFINITE);
}

void Win32Backend::postToWindowThread(std::function<void()> fn) { impl_->post(std::move(fn)); }

namespace {
// The calls waiting for their thread timers, by timer id (window thread only).
std::map<UINT_PTR, std::function<void()>>& delayedCalls() {
    static std::map<UINT_PTR, std::function<void()>> calls;
    return calls;
}

void CALLBACK runDelayedCall(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = delayedCalls().find(id);
    if (it == delayedCalls().end()) return;
    std::function<void()> fn = std::move(it->second);
    delayedCalls().erase(it);
    fn();
}
}  // namespace

void Win32Backend::postToWindowThreadAfter(std::chrono::milliseconds delay,
                                           std::function<void()> fn) {
    // A thread timer belongs to the thread that sets it: set from the window thread.
    auto set = [delay, fn = std::move(fn)]() mutable {
        const auto ms = static_cast<UINT>(std::max<long long>(delay.count(), USER_TIMER_MINIMUM));
        if (UINT_PTR id = SetTimer(nullptr, 0, ms, runDelayedCall))
            delayedCalls()[id] = std::move(fn);
        else
            fn();
    };
    if (GetCurrentThreadId() == impl_->windowThread)
        set();
    else
        impl_->post(std::move(set));
}

void Win32Backend::wakeWindowThread() { SetEvent(impl_->wakeEvent); }

Rgb Win32Backend::faceColor() const {
    COLORREF c = GetSysColor(COLOR_BTNFACE);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

bool Win32Backend::waitPumping(const std::function<bool()>& done,
                               std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (done()) return true;
        DWORD timeout = INFINITE;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return done();
            timeout = static_cast<DWORD>(left.count());
        }
        MsgWaitForMultipleObjectsEx(1, &impl_->wakeEvent, timeout, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to take: the loop that ends on it sees it again.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            if (!impl_->dialogMessage(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return true;
        }
    }
}

void Win32Backend::every(Dialog& dialog, int ms, std::function<void()> fn) {
    Win32Window* win = windowData(dialog);
    if (!win) return;
    UINT_PTR id = win->nextTimer++;
    win->timers[id] = {ms, std::move(fn)};
    if (win->hwnd) SetTimer(win->hwnd, id, static_cast<UINT>(ms), nullptr);
}

void* windowHandle(const Dialog& dialog) {
    Win32Window* win = windowData(dialog);
    return win ? win->hwnd : nullptr;
}

void catchUpLogs(Dialog& dialog) {
    if (Win32Window* win = windowData(dialog); win && win->hwnd) catchUp(win, true);
}

const win32::LogView* logView(const Dialog& dialog, int id) {
    Win32Window* win = windowData(dialog);
    if (!win) return nullptr;
    auto it = win->logs.find(id);
    return it == win->logs.end() ? nullptr : &it->second;
}

}  // namespace ui
