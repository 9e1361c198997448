// The program with its native Win32 windows (the Windows build has no Qt).
#include <memory>

#include "app/main_window_setup.h"
#include "app/simulator_panel.h"
#include "app/window_mode.h"
#include "app/window_records.h"
#include "session/main_test_dialog.h"
#include "ui/backend.h"
#include "ui/win32/win32_backend.h"
#include "ui/window_thread.h"

int runWindowMode(BoardLibrary& board, const std::string& configPath,
                  std::function<std::string()> simulatorPanel, const WindowStart& start) {
    ui::Win32Backend backend;
    ui::setBackend(&backend);
    ui::setWindowThreadToCurrent();
    {
        MainTestDialog dialog(board);
        setUpMainWindow(dialog, configPath, static_cast<bool>(simulatorPanel));
        WindowRecords records(dialog, configPath, start);
        std::unique_ptr<SimulatorPanel> panel;
        // Once the main window is open, from inside its own loop.
        ui::postToWindowThread([&] {
            if (dialog.isOpen()) applyWindowStart(dialog, start);
        });
        if (simulatorPanel) {
            // Runs inside the main window's own loop, so the panel can be owned by it.
            ui::postToWindowThread([&] {
                if (!dialog.isOpen()) return;
                panel = std::make_unique<SimulatorPanel>(simulatorPanel);
                panel->create(&dialog);
                backend.every(*panel, kSimulatorPanelRefreshMs,
                              [p = panel.get()] { p->refresh(); });
            });
        }
        // The main window is a modal dialog box: its loop is the program's message loop.
        dialog.doModal();
        // TP終了 and the close box tear the session down; any other end must too.
        if (!dialog.tornDown()) dialog.teardown();
        panel.reset();
    }
    ui::setBackend(nullptr);
    return 0;
}

void showStartupStopBox(const std::string& text) {
    ui::Win32Backend backend;
    ui::setBackend(&backend);
    ui::messageBox(nullptr, text, "ZorvaneTP", ui::MB_OK | ui::MB_ICONSTOP);
    ui::setBackend(nullptr);
}
