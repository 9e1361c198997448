#include "app/window_mode.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/main_window_setup.h"
#include "app/simulator_panel.h"
#include "app/window_module.h"
#include "app/window_records.h"
#include "session/main_test_dialog.h"
#include "ui/qt/qt_backend.h"
#include "ui/window_thread.h"

namespace {

// The simulator panel on a Qt timer.
class QtSimulatorPanel : public SimulatorPanel {
  public:
    explicit QtSimulatorPanel(std::function<std::string()> text) : SimulatorPanel(std::move(text)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { refresh(); });
    }

  protected:
    void onInitDialog() override {
        SimulatorPanel::onInitDialog();
        timer_.start(kSimulatorPanelRefreshMs);
    }
    void onDestroy() override { timer_.stop(); }

  private:
    QTimer timer_;
};

}  // namespace

int runWindowMode(BoardLibrary& board, const std::string& configPath,
                  std::function<std::string()> simulatorPanel, const WindowStart& start) {
    ui::QtBackend backend;
    ui::setBackend(&backend);
    QApplication::setWindowIcon(ui::applicationIcon());
    ui::installQtTranslations();
    {
        // Message and file boxes in the dialogs' face, so that their Japanese texts match.
        ui::DialogTemplate boxes;
        boxes.proportionalFont = true;
        QApplication::setFont(ui::dialogFont(boxes));
    }
    {
        MainTestDialog dialog(board);
        setUpMainWindow(dialog, configPath, static_cast<bool>(simulatorPanel));
        WindowRecords records(dialog, configPath, start);
        std::unique_ptr<QtSimulatorPanel> panel;
        QObject scope;
        // Once the main window is open, from inside its modal loop.
        QTimer::singleShot(0, &scope, [&] {
            if (dialog.isOpen()) applyWindowStart(dialog, start);
        });
        if (simulatorPanel) {
            // Opened from inside the main window's modal loop, so it can be owned by it.
            QTimer::singleShot(0, &scope, [&] {
                if (!dialog.isOpen()) return;
                panel = std::make_unique<QtSimulatorPanel>(simulatorPanel);
                panel->create(&dialog);
                // The panel only shows the jig: the main window stays the active one, with
                // the run list to type in, as the native windows start.
                // (Once the panel's own showing, which activates it, is through.)
                QTimer::singleShot(0, &scope, [&] {
                    if (QWidget* runList = ui::controlWidget(dialog, mainwin::RunList)) {
                        runList->window()->raise();
                        runList->window()->activateWindow();
                        runList->setFocus(Qt::OtherFocusReason);
                    }
                });
            });
        }
        dialog.doModal();
        // TP終了 and the close box tear the session down; any other end must too.
        if (!dialog.tornDown()) dialog.teardown();
        panel.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
    return 0;
}

void showStartupStopBox(const std::string& text) {
    ui::QtBackend backend;
    ui::setBackend(&backend);
    ui::messageBox(nullptr, text, "ZorvaneTP", ui::MB_OK | ui::MB_ICONSTOP);
    ui::setBackend(nullptr);
}

// The module's entry, found by name (window_module.h).
namespace {

int runWindow(int& argc, char** argv, BoardLibrary& board, const std::string& configPath,
              std::function<std::string()> simulatorPanel, const WindowStart& start) {
    QApplication app(argc, argv);
    ui::setWindowThreadToCurrent();
    return runWindowMode(board, configPath, std::move(simulatorPanel), start);
}

void startupStopBox(int& argc, char** argv, const std::string& text) {
    QApplication app(argc, argv);
    ui::setWindowThreadToCurrent();
    showStartupStopBox(text);
}

constexpr WindowModule kModule{runWindow, startupStopBox};

}  // namespace

extern "C" __attribute__((visibility("default"))) const WindowModule* zorvanetpWindowModule() {
    return &kModule;
}
