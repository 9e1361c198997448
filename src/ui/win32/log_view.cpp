#include "ui/win32/log_view.h"

#include <algorithm>

#include "ui/text_log.h"
#include "ui/win32/dialog_template_win32.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace ui::win32 {

namespace {

constexpr std::size_t kChunkChars = 16384;
constexpr UINT_PTR kPaintCounter = 0x4C4F47;  // the subclass's id on the control
// The smallest bound a view takes: room for the note and for some lines under it.
constexpr std::size_t kLeastMaxUnits = 4096;
// How far past the cut the head's trim looks for the end of a line before it takes out the
// whole old text instead (a line that long is shown from where it went on).
constexpr std::size_t kLineSearchUnits = 64 * 1024;

// The control's first line once its oldest lines are gone.
const std::wstring& omittedNote() {
    static const std::wstring note = widen(
        "（これより前のログはここには表示していません。ログ全体はログ保存と実行記録に残っています）"
        "\r\n");
    return note;
}

LRESULT CALLBACK countPaints(HWND h, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                             DWORD_PTR counts) {
    if (message == WM_PAINT) ++reinterpret_cast<LogView::Counts*>(counts)->paints;
    if (message == WM_NCDESTROY) RemoveWindowSubclass(h, countPaints, id);
    return DefSubclassProc(h, message, wParam, lParam);
}

}  // namespace

LogView::LogView(HWND__* edit, TextLog* log, std::size_t maxUnits)
    : edit_(edit),
      log_(log),
      maxUnits_(std::max(maxUnits, kLeastMaxUnits)),
      counts_(std::make_unique<Counts>()) {
    // The control must take all the bound allows (a multi-line edit's own default is 32K).
    if (static_cast<DWORD>(SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0)) < maxUnits_)
        SendMessageW(edit_, EM_SETLIMITTEXT, maxUnits_, 0);
    SetWindowSubclass(edit_, countPaints, kPaintCounter,
                      reinterpret_cast<DWORD_PTR>(counts_.get()));
}

LogView::LogView(LogView&& other) noexcept = default;

LogView::~LogView() {
    // A moved-from view has no counts; a control already gone took its subclass with it.
    if (counts_ && IsWindow(edit_)) RemoveWindowSubclass(edit_, countPaints, kPaintCounter);
}

int LogView::repaintDueInMs() const {
    if (!rowsDue_ && !barDue_) return -1;
    if (!repainted_) return 0;
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastRepaint_);
    return static_cast<int>(std::max<long long>(0, kLogFrameMs - since.count()));
}

void LogView::repaintIfDue(Clock::time_point now) {
    if (!rowsDue_ && !barDue_) return;
    if (repainted_ && now - lastRepaint_ < std::chrono::milliseconds(kLogFrameMs)) return;
    if (rowsDue_) {
        // The scroll bars too: they were not drawn while the control's redraw was off.
        RedrawWindow(edit_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    } else {
        // The text grew below the view: only the frame (the scroll bar's thumb) changed,
        // drawn as it stands, the rows left as they are.
        SendMessageW(edit_, WM_NCPAINT, 1, 0);
    }
    rowsDue_ = barDue_ = false;
    repainted_ = true;
    lastRepaint_ = now;
}

bool LogView::catchUp(int sliceMs) {
    const auto now = Clock::now();
    TextLog::Delta d = log_->since(generation_, length_);
    if (d.reset || !started_) {
        SetWindowTextW(edit_, L"");
        pending_.clear();
        pendingPos_ = 0;
        noteShown_ = false;
        rowsDue_ = true;
    }
    started_ = true;
    generation_ = d.generation;
    length_ = d.length;
    if (!d.text.empty()) {
        std::wstring text = widen(d.text);
        if (pendingPos_ == pending_.size()) {
            pending_ = std::move(text);
            pendingPos_ = 0;
        } else {
            pending_ += text;
        }
        dropPendingHead();
    }
    if (pendingPos_ == pending_.size()) {
        repaintIfDue(now);
        return false;
    }

    // The operator may have scrolled up or selected text: both stay as they were, unless the
    // view was at the end, where it stays.
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    const bool hasBar = GetScrollInfo(edit_, SB_VERT, &bar) != FALSE;
    const int page = static_cast<int>(std::max<UINT>(bar.nPage, 1));
    const bool atBottom = !hasBar || bar.nPos + page > bar.nMax;
    long long firstLine = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    // The new text goes on from the last row: the rows on screen change if that row is
    // among them (or the view follows the end).
    LRESULT rows = SendMessageW(edit_, EM_GETLINECOUNT, 0, 0);
    if (atBottom || rows <= firstLine + page) rowsDue_ = true;
    // Turning the redraw off drops what was waiting to be painted (another window uncovered
    // the pane, say): that is painted with the rest.
    if (GetUpdateRect(edit_, nullptr, FALSE)) rowsDue_ = true;
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
    if (dropped_) {
        // What the control showed came before text it will never show: all of it goes.
        SetWindowTextW(edit_, omittedNote().c_str());
        noteShown_ = true;
        dropped_ = false;
        firstLine = 0;
        selStart = selEnd = static_cast<DWORD>(omittedNote().size());
        rowsDue_ = true;
    }

    auto sliceOver = [&] {
        return sliceMs > 0 && Clock::now() - now >= std::chrono::milliseconds(sliceMs);
    };
    do {
        std::size_t n = std::min({kChunkChars, maxUnits_ / 4, pending_.size() - pendingPos_});
        // Never split a surrogate pair between two inserts.
        if (pendingPos_ + n < pending_.size() && n > 0 &&
            IS_HIGH_SURROGATE(pending_[pendingPos_ + n - 1]))
            ++n;
        std::wstring chunk = pending_.substr(pendingPos_, n);
        LRESULT end = SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0);
        if (static_cast<std::size_t>(end) + n > maxUnits_) {
            trimHead(static_cast<std::size_t>(end), n, selStart, selEnd, firstLine);
            end = SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0);
        }
        SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(chunk.c_str()));
        counts_->unitsInserted += n;
        counts_->rowsInserted +=
            static_cast<uint64_t>(std::count(chunk.begin(), chunk.end(), L'\n'));
        pendingPos_ += n;
    } while (pendingPos_ < pending_.size() && !sliceOver());
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }

    SendMessageW(edit_, EM_SETSEL, selStart, selEnd);
    if (atBottom) {
        SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
    } else {
        // Only if the insert moved it: a scroll of nothing still costs the control a layout.
        LRESULT nowFirst = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
        if (nowFirst != firstLine) SendMessageW(edit_, EM_LINESCROLL, 0, firstLine - nowFirst);
    }
    // The control marks what it changed as it goes, redraw off or not: the repaint is left
    // to the frame (and to whether the rows on screen changed at all).
    ValidateRect(edit_, nullptr);
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    if (!rowsDue_) barDue_ = true;
    repaintIfDue(Clock::now());
    return pendingPos_ != pending_.size();
}

void LogView::dropPendingHead() {
    const std::size_t keep = maxUnits_ - maxUnits_ / 4 - omittedNote().size();
    if (pending_.size() - pendingPos_ <= keep) return;
    // From the first whole line among the last `keep` units (or mid-line for a longer line).
    std::size_t from = pending_.size() - keep;
    std::size_t lineEnd = pending_.find(L'\n', from - 1);
    if (lineEnd != std::wstring::npos && lineEnd + 1 < pending_.size()) from = lineEnd + 1;
    if (IS_LOW_SURROGATE(pending_[from])) ++from;
    pending_.erase(0, from);
    pendingPos_ = 0;
    dropped_ = true;
}

void LogView::trimHead(std::size_t length, std::size_t incoming, DWORD& selStart, DWORD& selEnd,
                       long long& firstLine) {
    const std::wstring& note = omittedNote();
    const std::size_t noteLen = noteShown_ ? note.size() : 0;
    // Down to three quarters of the bound, so a trim (which moves the whole text) comes once
    // a quarter of the bound of new text, not at every insert.
    const std::size_t keepOld = maxUnits_ - std::max(maxUnits_ / 4, incoming) - note.size();
    const std::size_t old = length - noteLen;
    const std::size_t cutMin = noteLen + (old > keepOld ? old - keepOld : 0);
    // The cut goes after the first line end at or past cutMin.
    std::size_t cut = length;
    if (cutMin > 0) {
        const std::size_t look = std::min(length, cutMin + kLineSearchUnits);
        std::wstring head(look + 1, L'\0');
        const auto got = static_cast<std::size_t>(
            SendMessageW(edit_, WM_GETTEXT, head.size(), reinterpret_cast<LPARAM>(head.data())));
        std::size_t lineEnd = head.find(L'\n', cutMin - 1);
        if (lineEnd != std::wstring::npos && lineEnd < got) cut = lineEnd + 1;
    }
    const LRESULT rowsBefore = SendMessageW(edit_, EM_GETLINECOUNT, 0, 0);
    if (noteShown_) {
        SendMessageW(edit_, EM_SETSEL, noteLen, cut);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    } else {
        SendMessageW(edit_, EM_SETSEL, 0, cut);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(note.c_str()));
        noteShown_ = true;
    }
    const LRESULT rowsAfter = SendMessageW(edit_, EM_GETLINECOUNT, 0, 0);
    // The text left keeps its place in view where it is still there, and the selection
    // keeps to its text (or to the note's end where its text went).
    firstLine = std::max<long long>(0, firstLine - (rowsBefore - rowsAfter));
    auto moved = [&](DWORD at) {
        return static_cast<DWORD>(at < cut ? note.size() : at - cut + note.size());
    };
    selStart = moved(selStart);
    selEnd = moved(selEnd);
    rowsDue_ = true;
}

}  // namespace ui::win32
