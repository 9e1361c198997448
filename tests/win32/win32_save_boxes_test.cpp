// The save boxes of the Windows program, driven under Wine as the operator answers them: the
// name each proposes, its filters, where the file goes, and whether it asks before replacing
// a file (the A/D data window's データ保存 does not; the other saves do).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/plan_commands.h"
#include "boardtests/signals/ad_windows.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "support/scratch.h"
#include "ui/win32/dialog_template_win32.h"
#include "win32/win32_window_fixture.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
// clang-format on

namespace {

using ui::win32::narrow;
using ui::win32::widen;

struct SaveBoxSeen {
    std::string proposed;              // what the name box showed
    std::vector<std::string> filters;  // the file type list
};

std::vector<std::string> comboItems(HWND combo) {
    std::vector<std::string> out;
    const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        out.push_back(narrow(text));
    }
    return out;
}

void press(HWND box, HWND button, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The save box, once it shows its name box and file types: note what it offers, type the
// path, press 保存.
BoxStep saveAs(const std::string& path, SaveBoxSeen& seen) {
    return [&seen, path](HWND box) {
        HWND name = GetDlgItem(box, 0x47c) ? GetDlgItem(box, 0x47c) : GetDlgItem(box, 0x480);
        HWND types = GetDlgItem(box, 0x470);
        HWND ok = GetDlgItem(box, IDOK);
        if (!name || !types || !ok || !IsWindowVisible(box) ||
            SendMessageW(types, CB_GETCOUNT, 0, 0) <= 0)
            return false;
        seen.filters = comboItems(types);
        seen.proposed = windowTextOf(name);
        SetWindowTextW(name, widen(path).c_str());
        EXPECT_EQ(windowTextOf(name), path);
        press(box, ok, IDOK);
        return true;
    };
}

// A message box with the button: keep every text it shows, press the button.
BoxStep answer(int button, std::string& shown) {
    return [&shown, button](HWND box) {
        HWND control = GetDlgItem(box, button);
        if (!control || GetDlgItem(box, 0x470)) return false;  // not a file box's list
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            shown += windowTextOf(c) + "\n";
        press(box, control, button);
        return true;
    };
}

std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of the test's own, with a Japanese name and a blank, in the system's own form of
// the path (the file box wants a drive letter, as an operator would type it).
std::string scratchFolder(const char* name) {
    const std::string folder = scratchPath(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(widen(folder)), ec);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(widen(folder)))) << folder;
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(widen(folder).c_str(), MAX_PATH, full, nullptr);
    return narrow(full) + "\\";
}

class Win32SaveBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        board_ = SimBoard::create("", error);
        ASSERT_TRUE(board_) << error;
        window_ = std::make_unique<Win32WindowFixture>(*board_);
    }
    Win32WindowFixture& w() { return *window_; }
    HWND shown(ui::Dialog& d) {
        EXPECT_TRUE(pumpUntil(w().backend(), [&] {
            HWND h = static_cast<HWND>(ui::windowHandle(d));
            return h && IsWindowVisible(h);
        }));
        return static_cast<HWND>(ui::windowHandle(d));
    }

    std::unique_ptr<SimBoard> board_;
    std::unique_ptr<Win32WindowFixture> window_;
};

TEST_F(Win32SaveBoxes, AdDataSaveProposesBothFilesAndReplacesThemWithoutAsking) {
    std::array<uint8_t, 512> ad1{}, ad2{};
    for (int i = 0; i < 512; ++i) {
        ad1[i] = static_cast<uint8_t>(i);
        ad2[i] = static_cast<uint8_t>(255 - i / 2);
    }
    AdDataDialog data(ad1.data(), ad2.data());
    ASSERT_TRUE(data.create(&w().dialog()));
    HWND window = shown(data);
    const std::string folder = scratchFolder("保存 試験");
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);

    // Twice: the second time both files are there already, and no box asks about them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SaveBoxSeen first, second;
        std::string done;
        BoxSequence boxes({window, w().window()},
                          {saveAs(folder + "AD1.dat", first), saveAs(folder + "AD2.dat", second),
                           answer(IDOK, done)});
        SendMessageW(GetDlgItem(window, adwin::SaveData), BM_CLICK, 0, 0);
        EXPECT_EQ(boxes.handled(), 3u) << done;
        EXPECT_EQ(first.proposed, "AD1.dat");
        EXPECT_EQ(second.proposed, "AD2.dat");
        EXPECT_EQ(first.filters, (std::vector<std::string>{"すべてのファイル (*.*)"}));
        EXPECT_NE(done.find("SAVE終了しました。"), std::string::npos) << done;
        EXPECT_EQ(readFile(folder + "AD1.dat"), std::string(ad1.begin(), ad1.end()));
        EXPECT_EQ(readFile(folder + "AD2.dat"), std::string(ad2.begin(), ad2.end()));
    }
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::wstring(after), std::wstring(before)) << "the boxes leave the directory";
    data.destroy();
}

// As the Qt window does: the dumps open at their top with nothing selected.
TEST_F(Win32SaveBoxes, TheAdDataWindowOpensAtTheTopOfItsDumpsWithNothingSelected) {
    std::array<uint8_t, 512> ad1{}, ad2{};
    AdDataDialog data(ad1.data(), ad2.data());
    ASSERT_TRUE(data.create(&w().dialog()));
    HWND window = shown(data);
    for (int id : {adwin::Ad1Dump, adwin::Ad2Dump}) {
        HWND dump = GetDlgItem(window, id);
        DWORD from = 1, to = 1;
        SendMessageW(dump, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                     reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u) << id;
        EXPECT_EQ(to, 0u) << id;
        EXPECT_EQ(SendMessageW(dump, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << id;
        EXPECT_GT(SendMessageW(dump, EM_GETLINECOUNT, 0, 0), 10) << "a dump of many lines";
    }
    data.destroy();
}

// The labels keep their text as the template gives it, each in a control as tall as its font's
// cell, so a glyph below the baseline (the underscore) is inside the control.
TEST_F(Win32SaveBoxes, TheAdDataWindowsLabelsHoldTheirWholeTextAndFontCell) {
    std::array<uint8_t, 512> ad1{}, ad2{};
    AdDataDialog data(ad1.data(), ad2.data());
    ASSERT_TRUE(data.create(&w().dialog()));
    HWND window = shown(data);
    std::vector<std::string> labels;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t kind[16] = {};
        GetClassNameW(child, kind, 16);
        if (lstrcmpiW(kind, L"Static") != 0) continue;
        labels.push_back(windowTextOf(child));
        RECT client{};
        GetClientRect(child, &client);
        HDC dc = GetDC(child);
        HGDIOBJ before =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, before);
        ReleaseDC(child, dc);
        EXPECT_GE(client.bottom - client.top, metrics.tmHeight) << labels.back();
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"A/D_1", "A/D_2"}));
    data.destroy();
}

TEST_F(Win32SaveBoxes, APlanSaveAsksBeforeReplacingAFile) {
    w().addToRunList({0, 14});
    const std::string path = scratchFolder("プラン") + "既存.plan";
    {
        std::ofstream old(std::filesystem::path(widen(path)), std::ios::binary);
        old << "old";
    }
    SaveBoxSeen save;
    std::string prompt;
    BoxSequence boxes({w().window()}, {saveAs(path, save), answer(IDYES, prompt)});
    plan::savePlanCommand(w().dialog());
    EXPECT_EQ(boxes.handled(), 2u) << "the save box, then the question";
    // The pattern in the name box lists the plans; the filter is every file, as asked.
    EXPECT_EQ(save.proposed, "*.plan");
    EXPECT_EQ(save.filters, (std::vector<std::string>{"すべてのファイル (*.*)"}));
    EXPECT_FALSE(prompt.empty()) << "the system's question, in its own words";
    const std::string saved = readFile(path);
    EXPECT_NE(saved.find("[Plan]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DSPダウンロード"), std::string::npos) << saved;
}

}  // namespace
