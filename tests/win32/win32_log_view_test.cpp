// A log pane's control fed more than it may hold: it keeps the newest whole lines under a
// note, the log itself keeps everything, and a view scrolled up keeps its text in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "ui/text_log.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/log_view.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
// clang-format on

namespace {

constexpr std::size_t kBound = 8 * 1024;  // UTF-16 units

std::wstring textOf(HWND edit) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring rowOf(HWND edit, LRESULT row) {
    wchar_t buffer[256] = {};
    buffer[0] = static_cast<wchar_t>(std::size(buffer) - 1);
    LRESULT n = SendMessageW(edit, EM_GETLINE, row, reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, static_cast<std::size_t>(n));
}

class Win32LogView : public testing::Test {
  protected:
    void SetUp() override {
        edit_ = CreateWindowExW(
            0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0,
            0, 400, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(edit_, nullptr);
    }
    void TearDown() override { DestroyWindow(edit_); }

    // Appends `lines` lines named by `word`, catching up after each `every` of them; returns
    // the most the control held meanwhile.
    std::size_t feed(ui::win32::LogView& view, const std::string& word, int lines, int every) {
        std::size_t most = 0;
        for (int i = 0; i < lines; ++i) {
            log_.append(word + " " + std::to_string(i) + " : 比較データ不一致\r\n");
            if ((i + 1) % every == 0 || i + 1 == lines) {
                view.catchUp(0);
                most = std::max(most, static_cast<std::size_t>(GetWindowTextLengthW(edit_)));
            }
        }
        return most;
    }

    HWND edit_ = nullptr;
    ui::TextLog log_;
};

TEST_F(Win32LogView, HoldsAtMostItsBoundAsANoteThenTheNewestWholeLines) {
    ui::win32::LogView view(edit_, &log_, kBound);
    std::size_t most = feed(view, "前", 900, 150);          // trims a little at a time
    most = std::max(most, feed(view, "一括", 1200, 1200));  // more than the bound at once
    most = std::max(most, feed(view, "後", 900, 150));      // and on under the note
    EXPECT_LE(most, kBound);

    const std::wstring shown = textOf(edit_);
    EXPECT_LE(shown.size(), kBound);
    const std::size_t noteEnd = shown.find(L"\r\n") + 2;
    const std::string note = ui::win32::narrow(shown.substr(0, noteEnd));
    EXPECT_NE(note.find("ログ保存"), std::string::npos) << note;
    EXPECT_NE(note.find("実行記録"), std::string::npos) << note;

    // Under the note, the log's own last lines, from the start of one.
    const std::string all = log_.text();
    const std::string rest = ui::win32::narrow(shown.substr(noteEnd));
    ASSERT_GT(rest.size(), kBound / 2);
    ASSERT_LT(rest.size(), all.size());
    EXPECT_EQ(all.compare(all.size() - rest.size(), rest.size(), rest), 0);
    EXPECT_EQ(all[all.size() - rest.size() - 1], '\n');
    const std::string last = "後 899 : 比較データ不一致\r\n";
    EXPECT_EQ(rest.substr(rest.size() - last.size()), last);
    // The log keeps every line (the saved log and the record are written from it).
    EXPECT_EQ(log_.snapshot().lines, 3001u);
    EXPECT_EQ(all.rfind("前 0 : ", 0), 0u);

    // Following the end, the view shows the newest line.
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(edit_, SB_VERT, &bar));
    EXPECT_GT(bar.nPos + static_cast<int>(bar.nPage), bar.nMax);
}

TEST_F(Win32LogView, AViewScrolledUpKeepsItsTextWhenTheHeadGoes) {
    ui::win32::LogView view(edit_, &log_, kBound);
    feed(view, "前", 300, 300);  // just under the bound
    ASSERT_EQ(textOf(edit_).find(L"前 0 "), 0u) << "nothing trimmed yet";
    SendMessageW(edit_, WM_VSCROLL, SB_TOP, 0);
    SendMessageW(edit_, EM_LINESCROLL, 0, 200);
    const LRESULT first = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    ASSERT_GT(first, 150);
    const std::wstring inView = rowOf(edit_, first);
    feed(view, "後", 200, 25);
    const LRESULT now = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_LT(now, first) << "the head was trimmed";
    EXPECT_EQ(rowOf(edit_, now), inView);
}

}  // namespace
