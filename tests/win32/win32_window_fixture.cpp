/*
 * Shows the main dialog on a real Win32 backend inside the test process and works its controls
 * with window messages from the window thread itself. Input is sent, not posted, so a control has
 * dealt with it by the time the call returns; what other threads bring about is awaited by pumping
 * messages until a condition holds. A modal box keeps the test's own code from going on, so boxes
 * are dealt with from thread timers. Their procedures carry no user data and find their object
 * through a file-level pointer, which allows one BoxAnswerer and one BoxSequence at a time.
 */
#include "win32/win32_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/backend.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/window_thread.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

using namespace mainwin;

namespace {
BoxAnswerer* activeAnswerer = nullptr;

BOOL CALLBACK answerBox(HWND hwnd, LPARAM) {
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    // A message box: a dialog with the box's text control (0xFFFF) and an icon (1088).
    HWND text = GetDlgItem(hwnd, 0xFFFF);
    // A box not yet visible is left for the next tick, so its rectangle is read only once it
    // shows. TRUE keeps the enumeration going.
    if (std::wstring(cls) != L"#32770" || !text || !IsWindowVisible(hwnd)) return TRUE;
    BoxAnswerer::Seen seen;
    seen.text = windowTextOf(text);
    seen.caption = windowTextOf(hwnd);
    HWND icon = GetDlgItem(hwnd, 1088);
    seen.stopIcon = icon && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
    RECT r{};
    GetWindowRect(hwnd, &r);
    seen = {seen.text, seen.caption, seen.stopIcon, r.left, r.top, r.right, r.bottom};
    activeAnswerer->seen.push_back(seen);
    // Posted, so the box's own loop takes the answer after this callback has returned, and the box
    // does not close in the middle of the enumeration.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(activeAnswerer->answer, BN_CLICKED), 0);
    return TRUE;
}

void CALLBACK answerTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (activeAnswerer) EnumThreadWindows(GetCurrentThreadId(), answerBox, 0);
}
}  // namespace

std::string windowTextOf(HWND window) {
    int n = GetWindowTextLengthW(window);
    // The limit given to GetWindowTextW counts the terminating null: for "abc" n is 3, the buffer
    // and the limit are 4, and the call returns 3.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return ui::win32::narrow(text);
}

bool pumpUntil(ui::Win32Backend& backend, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
    // The conditions tests wait for change on other threads without waking the window
    // thread, so look again every few milliseconds.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asked once more at the limit, so a condition that came true just after the last look
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        backend.waitPumping([] { return false; },
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    }
    return true;
}

Win32WindowFixture::Win32WindowFixture(BoardLibrary& board) {
    // The backend has to be in place before the dialog creates its window.
    ui::setBackend(&backend_);
    dialog_ = std::make_unique<MainTestDialog>(board);
    dialog_->create();
    pumpUntil(backend_, [this] { return window() && IsWindowVisible(window()); });
}

Win32WindowFixture::~Win32WindowFixture() {
    // A test may have closed the dialog already. The dialog goes while the backend is still set,
    // and the pointer is cleared before backend_ itself is destroyed.
    if (!dialog_->tornDown()) dialog_->teardown();
    dialog_.reset();
    ui::setBackend(nullptr);
}

HWND Win32WindowFixture::window() const { return static_cast<HWND>(ui::windowHandle(*dialog_)); }

HWND Win32WindowFixture::control(int id) const { return GetDlgItem(window(), id); }

// If the button's handler runs a modal box, this returns only after that box has closed, so
// whatever answers it must exist before the click.
void Win32WindowFixture::click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

void Win32WindowFixture::selectRow(int listId, int row) {
    SendMessageW(control(listId), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    // A list box sends no LBN_SELCHANGE for a selection set by message, so the dialog is told by
    // hand.
    SendMessageW(window(), WM_COMMAND, MAKEWPARAM(listId, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control(listId)));
}

void Win32WindowFixture::typeInto(int editId, const std::string& text) {
    std::wstring wide = ui::win32::widen(text);
    SendMessageW(control(editId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::vector<std::string> Win32WindowFixture::rows(int listId) const {
    std::vector<std::string> out;
    HWND list = control(listId);
    int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1,
                          L'\0');
        LRESULT len = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(len));
        out.push_back(ui::win32::narrow(text));
    }
    return out;
}

// Gives -1 (LB_ERR) when no row is selected.
int Win32WindowFixture::currentRow(int listId) const {
    return static_cast<int>(SendMessageW(control(listId), LB_GETCURSEL, 0, 0));
}

void Win32WindowFixture::addToRunList(const std::vector<int>& catalogueIndices) {
    for (int index : catalogueIndices) {
        selectRow(Catalogue, index);
        click(Add);
    }
}

bool Win32WindowFixture::runAndWait(std::chrono::milliseconds limit) {
    // Read before the click: a short run could end before a later reading, and the wait would then
    // never see the count rise.
    uint64_t before = dialog_->session().completedRuns();
    click(Run);
    return pumpUntil(
        backend_,
        [&] {
            return dialog_->session().completedRuns() > before &&
                   dialog_->session().runActive() == 0;
        },
        limit);
}

std::string Win32WindowFixture::statusText() const { return windowTextOf(control(StatusBox)); }

uint32_t Win32WindowFixture::statusColor() const {
    HWND box = control(StatusBox);
    // SCF_SELECTION reads the format of the selected text, so everything is selected first;
    // afterwards the caret goes back to the start.
    SendMessageW(box, EM_SETSEL, 0, -1);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_COLOR;
    SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessageW(box, EM_SETSEL, 0, 0);
    // A COLORREF keeps red in its lowest byte: pure red is 0x0000FF there and comes back as
    // 0xFF0000.
    return uint32_t{GetRValue(cf.crTextColor)} << 16 | uint32_t{GetGValue(cf.crTextColor)} << 8 |
           GetBValue(cf.crTextColor);
}

std::string Win32WindowFixture::shownLog() {
    ui::catchUpLogs(*dialog_);
    return windowTextOf(control(LogPane));
}

std::string boxTexts(HWND box) {
    std::string texts = "\"" + windowTextOf(box) + "\":";
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (std::string t = windowTextOf(c); !t.empty()) texts += " [" + t + "]";
    return texts;
}

namespace {
BoxSequence* activeSequence = nullptr;
// A timer procedure is WINAPI: a lambda converts to it only where that is the one convention.
void CALLBACK lookForBox(HWND, UINT, UINT_PTR, DWORD) {
    if (activeSequence) activeSequence->look();
}
}  // namespace

BoxSequence::BoxSequence(std::vector<HWND> known, std::vector<BoxStep> steps)
    : known_(std::move(known)), steps_(std::move(steps)) {
    activeSequence = this;
    timer_ = SetTimer(nullptr, 0, 30, lookForBox);
}

BoxSequence::~BoxSequence() {
    // A tick already queued can still arrive after KillTimer, which is why the timer procedure
    // checks the pointer for null.
    KillTimer(nullptr, timer_);
    activeSequence = nullptr;
}

void BoxSequence::look() {
    HWND found = GetActiveWindow();
    if (!found || std::find(known_.begin(), known_.end(), found) != known_.end()) return;
    wchar_t cls[32] = {};
    GetClassNameW(found, cls, 32);
    if (std::wstring(cls) != L"#32770") return;
    const DWORD now = GetTickCount();
    if (auto seen = answered_.find(found); seen != answered_.end()) {
        // The unsigned difference stays right when the tick count wraps around to zero.
        if (now - seen->second > kPatienceMs) {
            ADD_FAILURE() << "a box stayed open after its answer: " << boxTexts(found);
            // Restarts the patience, so a box that still does not close is reported once per
            // period and not at every tick.
            seen->second = now;
            EndDialog(found, 0);
        }
        return;
    }
    // Only the step whose turn it is gets asked; later steps do not see the box until this one has
    // taken its own.
    if (next_ < steps_.size() && steps_[next_](found)) {
        ++next_;
        answered_[found] = now;
        return;
    }
    // try_emplace keeps the time of the first sighting, so the patience runs from there and not
    // from the latest tick.
    auto first = waiting_.try_emplace(found, now).first;
    if (now - first->second > kPatienceMs) {
        ADD_FAILURE() << "a box no step takes: " << boxTexts(found);
        answered_[found] = now;
        EndDialog(found, 0);
    }
}

BoxAnswerer::BoxAnswerer(int answer) : answer(answer) {
    activeAnswerer = this;
    timer_ = SetTimer(nullptr, 0, 30, answerTimer);
}

BoxAnswerer::~BoxAnswerer() {
    KillTimer(nullptr, timer_);
    activeAnswerer = nullptr;
}
