// The main of every benchmark program: a Qt application on the offscreen platform (unless
// the caller chose one), owned by this thread, which is the window thread of the dialogs.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "ui/window_thread.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setWindowThreadToCurrent();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
