// Times the log pane under a flood: a worker appends LINES lines as fast as it can while
// another thread keeps asking the window for an answer (WM_NULL). Prints how long the text
// model took, how long the pane took to show all of it, and how long the window kept the
// asker waiting at worst: the window must answer throughout; and how often the pane was
// painted meanwhile (at most once a display frame).
//   zorvane_log_pane_probe [LINES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/backend.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/log_view.h"
#include "ui/win32/win32_backend.h"
#include "ui/window_thread.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
// clang-format on

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    std::string error;
    auto board = SimBoard::create("", error);
    ui::Win32Backend backend;
    ui::setBackend(&backend);
    ui::setWindowThreadToCurrent();
    MainTestDialog dialog(*board);
    dialog.create();
    HWND window = static_cast<HWND>(ui::windowHandle(dialog));
    HWND pane = GetDlgItem(window, mainwin::LogPane);
    backend.waitPumping([&] { return IsWindowVisible(window) != FALSE; },
                        Clock::now() + std::chrono::seconds(10));

    const ui::win32::LogView* view = ui::logView(dialog, mainwin::LogPane);
    const uint64_t paintsBefore = view ? view->counts().paints : 0;
    std::atomic<bool> written{false}, shown{false}, askerDone{false};
    std::vector<double> waits;
    auto start = Clock::now();
    double modelSeconds = 0;
    std::thread writer([&] {
        for (int i = 0; i < lines; ++i)
            dialog.session().appendLog("ログ " + std::to_string(i) + " : 0x" +
                                       std::to_string(i * 7919) + " 比較データ一致\r\n");
        modelSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        written = true;
        backend.wakeWindowThread();
    });
    std::thread asker([&] {
        while (!shown) {
            auto t = Clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        askerDone = true;
        backend.wakeWindowThread();
    });
    std::size_t expected = 0, bytes = 0;
    backend.waitPumping(
        [&] {
            if (!written) return false;
            if (expected == 0) {
                const std::string text = dialog.session().logText();
                expected = ui::win32::widen(text).size();
                bytes = text.size();
            }
            // Past its bound the pane shows only the newest lines.
            if (expected > ui::win32::kLogPaneMaxUnits) return view && view->hasShown(bytes);
            return static_cast<std::size_t>(GetWindowTextLengthW(pane)) == expected;
        },
        Clock::now() + std::chrono::seconds(300));
    double paneSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t paints = view ? view->counts().paints - paintsBefore : 0;
    shown = true;
    // The asker's last question is answered too.
    backend.waitPumping([&] { return askerDone.load(); }, std::nullopt);
    asker.join();
    writer.join();
    std::sort(waits.begin(), waits.end());
    double worst = waits.empty() ? 0 : waits.back();
    double median = waits.empty() ? 0 : waits[waits.size() / 2];
    const auto held = static_cast<std::size_t>(GetWindowTextLengthW(pane));
    bool complete = expected > ui::win32::kLogPaneMaxUnits ? held <= ui::win32::kLogPaneMaxUnits
                                                           : held == expected;
    std::printf(
        "log pane: %d lines, %zu characters; text model complete after %.2f s, pane after %.2f s; "
        "window answered %zu times, median %.1f ms, worst %.1f ms; %.0f lines/s shown, "
        "%llu paints (%.1f a second)\n",
        lines, expected, modelSeconds, paneSeconds, waits.size(), median, worst,
        lines / paneSeconds, static_cast<unsigned long long>(paints), paints / paneSeconds);
    dialog.teardown();
    dialog.destroy();
    ui::setBackend(nullptr);
    return complete ? 0 : 1;
}
