// The window honours the command line's run options: its plan, count and policy fill
// the main window, and its records go to the --results folder with the --serial identity.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/window_mode.h"
#include "platform/files.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

namespace {

// Finds the main window by the start of its title among the visible top-level widgets. It gives
// null until the window is on screen, so the timer script can simply try again on its next tick.
QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("ZorvaneⅡ基板"))) return w;
    return nullptr;
}

// Compares the whole label, not a part of it. The result is null when the window has no such
// button, so the caller checks it before clicking.
QPushButton* buttonOf(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

TEST(WindowStart, PlanCountPolicyResultsAndIdentityReachTheWindow) {
    using namespace mainwin;
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    std::string plan = writeTextFile("window_start.plan",
                                     "[Plan]\ntests = リセット, 11Bitカウンタ確認\ncount = 5\n");
    std::string results = scratchPath("window_start_results");
    // One record is expected in this folder at the end, so files left by an earlier run have to go
    // first.
    std::filesystem::remove_all(platform::pathFromUtf8(results));

    WindowStart start;
    start.planFile = plan;
    start.countText = "2";  // after the plan, as on the headless command line
    start.continuePolicy = true;
    start.resultsDir = results;
    start.serial = "SN-W1";
    start.operatorName = "山田";

    std::vector<std::string> seen;
    int step = 0;
    uint64_t runsBefore = 0;
    QTimer script;
    // A small state machine polled while runWindowMode runs the event loop: step 0 reads the
    // filled window and starts the tests, step 1 waits for the run to complete, and step 2 does
    // nothing while the window closes.
    QObject::connect(&script, &QTimer::timeout, [&] {
        QWidget* main = mainWindow();
        Session* session = sessionPointer();
        MainTestDialog* s = session ? &session->window() : nullptr;
        if (!main || !s) return;
        if (step == 0) {
            if (s->itemCount(RunList) == 0) return;  // not applied yet
            for (int i = 0; i < s->itemCount(RunList); ++i)
                seen.push_back(s->itemString(RunList, i));
            seen.push_back("count " + s->itemText(RepeatCount));
            seen.push_back(s->isChecked(PolicyContinue) ? "継続" : "中止");
            // Taken before the click, so step 1 reacts to a run that finished after it.
            runsBefore = s->session().completedRuns();
            // Set before the click: click() calls its handlers directly, and if one of them ran a
            // nested event loop, a tick there would otherwise press the button again.
            step = 1;
            if (auto* run = buttonOf(main, QStringLiteral("テスト実行"))) run->click();
        } else if (step == 1 && s->session().completedRuns() > runsBefore) {
            seen.push_back(s->itemText(StatusBox));
            step = 2;
            main->close();
        }
    });
    script.start(20);
    EXPECT_EQ(runWindowMode(*board, "", {}, start), 0);
    script.stop();
    // The entries stand in the order the script pushed them. "count 2" shows that countText wins
    // over the plan's count = 5.
    EXPECT_EQ(seen, (std::vector<std::string>{"リセット", "11Bitカウンタ確認", "count 2", "継続",
                                              "正常終了"}));
    std::vector<std::string> records;
    for (const auto& entry : std::filesystem::directory_iterator(platform::pathFromUtf8(results)))
        records.push_back(readTextFile(platform::utf8FromPath(entry.path())));
    // A repeat count of 2 still gives one record. ASSERT ends the test here rather than let the
    // lines below index an empty vector.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("SN-W1"), std::string::npos);
    EXPECT_NE(records[0].find("山田"), std::string::npos);
}
