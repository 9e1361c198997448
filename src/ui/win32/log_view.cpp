/*
 * Feeds new log text into an edit control in chunks without disturbing what the operator is
 * looking at. Each call asks the log for what came after the remembered generation and length,
 * queues it as UTF-16, and inserts from the queue until it is empty or the time slice is used up.
 * Selection and scroll position are saved before the inserts and restored after them.
 */
#include "ui/win32/log_view.h"

#include <algorithm>
#include <chrono>

#include "ui/text_log.h"
#include "ui/win32/dialog_template_win32.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
// clang-format on

namespace ui::win32 {

namespace {
constexpr std::size_t kChunkChars = 16384;
}

bool LogView::catchUp(int sliceMs) {
    TextLog::Delta d = log_->since(generation_, length_);
    // The first call also clears the control, so it starts level with the log.
    if (d.reset || !started_) {
        SetWindowTextW(edit_, L"");
        pending_.clear();
        pendingPos_ = 0;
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
    }
    if (pendingPos_ == pending_.size()) return false;

    // The operator may have scrolled up or selected text: both stay as they were, unless the
    // view was at the end, where it stays.
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    // Without scroll bar data the view counts as at the end. With nMax 99 and a page of 20,
    // position 80 is the end: 80 + 20 > 99.
    bool atBottom = !GetScrollInfo(edit_, SB_VERT, &bar) ||
                    bar.nPos + static_cast<int>(std::max<UINT>(bar.nPage, 1)) > bar.nMax;
    LRESULT firstLine = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);

    auto start = std::chrono::steady_clock::now();
    auto sliceOver = [&] {
        return sliceMs > 0 &&
               std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(sliceMs);
    };
    // Time is checked only after a chunk, so even a very short slice makes progress.
    do {
        std::size_t n = std::min(kChunkChars, pending_.size() - pendingPos_);
        // Never split a surrogate pair between two inserts.
        if (pendingPos_ + n < pending_.size() && n > 0 &&
            IS_HIGH_SURROGATE(pending_[pendingPos_ + n - 1]))
            ++n;
        std::wstring chunk = pending_.substr(pendingPos_, n);
        LRESULT end = SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0);
        // An empty selection at the end makes the replacement below an append.
        SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(chunk.c_str()));
        pendingPos_ += n;
    } while (pendingPos_ < pending_.size() && !sliceOver());
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }

    // Appending leaves earlier offsets valid, so the old selection still covers the same text.
    SendMessageW(edit_, EM_SETSEL, selStart, selEnd);
    if (atBottom) {
        SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
    } else {
        LRESULT now = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
        SendMessageW(edit_, EM_LINESCROLL, 0, firstLine - now);
    }
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on does not repaint what changed meanwhile.
    InvalidateRect(edit_, nullptr, TRUE);
    return pendingPos_ != pending_.size();
}

}  // namespace ui::win32
