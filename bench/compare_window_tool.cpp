// The target memory compare run in the real Qt main window, for measuring it from outside
// (peak memory and wall time with /usr/bin/time -v): opens the window, runs entry 1 in
// Compare mode over the banks given, answers the notice, shows the log pane's end and quits.
// LOGLIMIT is the compare's mismatch log limit per bank (0: every differing byte).
//
//   zorvane_compare_window BANKSET [SCENARIO [LOGLIMIT]]
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_view.h"
#include "ui/window_thread.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorvane_compare_window BANKSET [SCENARIO [LOGLIMIT]]\n");
        return 64;
    }
    QApplication app(argc, argv);
    ui::setWindowThreadToCurrent();
    std::string error;
    auto board = SimBoard::create(argc > 2 ? argv[2] : "", error);
    if (!board) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 64;
    }
    ui::QtBackend backend;
    ui::setBackend(&backend);
    int rc = 0;
    {
        MainTestDialog dialog(*board);
        dialog.create();
        dialog.session().memory().targetMemoryParams().mode = TargetMemoryCompare;
        dialog.session().memory().targetMemoryParams().bankSet =
            static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
        if (argc > 3)
            dialog.session().memory().targetMemoryParams().mismatchLogLimit =
                static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
        dialog.addString(mainwin::RunList, "Target Memoryアクセス試験");
        dialog.setItemText(mainwin::RepeatCount, "1");

        // The notice after the compare blocks the worker until it is answered.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    if (QAbstractButton* b = box->defaultButton()) b->click();
        });
        answer.start(50);

        const uint64_t before = dialog.session().completedRuns();
        if (dialog.runCommand() != MainTestDialog::RunCommandResult::Started) {
            std::fprintf(stderr, "the run did not start\n");
            rc = 1;
        } else {
            ui::waitPumping([&] { return dialog.session().completedRuns() > before; });
            // Let the pane catch up and paint what the run wrote.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
            auto* pane = dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, mainwin::LogPane));
            std::printf("%s: %lld rows in the log pane\n",
                        dialog.itemText(mainwin::StatusBox).c_str(),
                        pane ? static_cast<long long>(pane->rowCount()) : -1LL);
        }
        dialog.teardown();
        dialog.destroy();
    }
    ui::setBackend(nullptr);
    return rc;
}
