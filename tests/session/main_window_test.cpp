// The main window on real Qt widgets: what the operator sees and what the clicks do.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/about_box.h"
#include "session/catalogue.h"
#include "session/qt_window_fixture.h"
#include "sim/sim_board.h"
#include "support/fake_board.h"

using namespace mainwin;

namespace {

// The expected texts come from TestCatalogue itself, in its order, so a test can use the same
// index for a catalogue row and for names[i]. StartUpState checks that the window shows exactly
// this list.
std::vector<std::string> catalogueNames() {
    std::vector<std::string> names;
    for (const auto& e : TestCatalogue) names.emplace_back(e.name);
    return names;
}

// An empty scenario hands SimBoard::create an empty path; otherwise the text goes to a file first
// and create gets its path. A failure is reported with EXPECT because ASSERT_TRUE returns without
// a value and so does not compile in a function that returns the board.
std::unique_ptr<SimBoard> simBoard(const std::string& scenario = "") {
    std::string error;
    std::string path = scenario.empty() ? "" : writeTextFile("main_window_scenario.ini", scenario);
    auto board = SimBoard::create(path, error);
    EXPECT_TRUE(board) << error;
    return board;
}

const std::string kReset = "リセット";

// Counts line feeds, so text after the last one is not a row: "a\r\nb\r\n" and "a\r\nb\r\nc" both
// give 2. The ++at steps past the line feed just found; without it find would return the same
// position for ever.
std::size_t rowsOf(const std::string& text) {
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++rows;
    return rows;
}

}  // namespace

TEST(MainWindow, StartUpState) {
    FakeBoard board;
    QtWindowFixture w(board);
    EXPECT_EQ(w.window()->windowTitle().toStdString(), "ZorvaneⅡ基板 試験プログラム (v2.0.0.0)");
    EXPECT_EQ(w.rows(Catalogue), catalogueNames());
    EXPECT_EQ(w.currentRow(Catalogue), 0);
    EXPECT_TRUE(w.rows(RunList).empty());
    EXPECT_EQ(w.widget<QLineEdit>(RepeatCount)->text(), "1");
    EXPECT_TRUE(w.widget<QRadioButton>(PolicyStop)->isChecked());
    EXPECT_FALSE(w.widget<QRadioButton>(PolicyContinue)->isChecked());
    auto* boardId = w.widget<QComboBox>(BoardId);
    EXPECT_EQ(boardId->currentIndex(), 0);
    EXPECT_EQ(boardId->currentText(), "0");
    EXPECT_EQ(boardId->count(), 2);
    EXPECT_TRUE(w.widget<QPushButton>(Parameters)->isEnabled());
    EXPECT_TRUE(w.widget<QLineEdit>(StatusBox)->font().bold());
    // The divisor is a double, so the expected size is 9 + 4.8 = 13.8 points. With an integer 20
    // the division would give 4 and the expectation would be 13.
    EXPECT_DOUBLE_EQ(w.widget<QLineEdit>(StatusBox)->font().pointSizeF(), 9 + 96 / 20.0);
    EXPECT_TRUE(board.calls().empty()) << "nothing touches the board before a run";
    // The session can also be reached without going through the dialog; that pointer has to lead
    // to the session this window owns, not to a second one.
    EXPECT_EQ(sessionPointer(), &w.dialog().session());
}

TEST(MainWindow, RunListRules) {
    FakeBoard board;
    QtWindowFixture w(board);
    const auto names = catalogueNames();

    // << 追加 on the last entry keeps it selected; elsewhere the next entry is selected.
    w.selectRow(Catalogue, 16);
    w.click(Add);
    EXPECT_EQ(w.rows(RunList), std::vector<std::string>{"レジスタアクセス"});
    EXPECT_EQ(w.currentRow(Catalogue), 16);
    w.selectRow(Catalogue, 3);
    w.click(Add);
    EXPECT_EQ(w.currentRow(Catalogue), 4);
    w.click(Add);  // entry 4 now
    // The click above added entry 4 and moved the selection on to 5, so entry 4 has to be selected
    // again before it can be added a second time.
    w.selectRow(Catalogue, 4);
    w.click(Add);  // the same entry twice
    EXPECT_EQ(w.rows(RunList), (std::vector<std::string>{names[16], names[3], names[4], names[4]}));

    // A double click adds without moving the catalogue selection.
    w.doubleClickRow(Catalogue, 8);
    EXPECT_EQ(w.rows(RunList).back(), names[8]);
    EXPECT_EQ(w.currentRow(Catalogue), 8);

    // Up on the first and down on the last change nothing; in between they swap.
    std::vector<std::string> before = w.rows(RunList);
    w.selectRow(RunList, 0);
    w.click(MoveUp);
    EXPECT_EQ(w.rows(RunList), before);
    EXPECT_EQ(w.currentRow(RunList), 0);
    // The run list holds five entries by now (16, 3, 4, 4, 8), which makes row 4 the last one.
    w.selectRow(RunList, 4);
    w.click(MoveDown);
    EXPECT_EQ(w.rows(RunList), before);
    w.selectRow(RunList, 1);
    // Swaps rows 1 and 2: 16, 3, 4, 4, 8 becomes 16, 4, 3, 4, 8. The selection travels with the
    // moved entry to row 2, so the MoveUp that follows acts on the same entry and restores the old
    // order.
    w.click(MoveDown);
    EXPECT_EQ(w.rows(RunList),
              (std::vector<std::string>{names[16], names[4], names[3], names[4], names[8]}));
    EXPECT_EQ(w.currentRow(RunList), 2);
    w.click(MoveUp);
    EXPECT_EQ(w.rows(RunList), before);
    EXPECT_EQ(w.currentRow(RunList), 1);

    // 削除 selects the entry that takes the place; after the last one nothing is selected.
    w.click(Delete);
    EXPECT_EQ(w.rows(RunList), (std::vector<std::string>{names[16], names[4], names[4], names[8]}));
    EXPECT_EQ(w.currentRow(RunList), 1);
    w.selectRow(RunList, 3);
    w.click(Delete);
    EXPECT_EQ(w.currentRow(RunList), -1);
    w.click(Delete);  // no selection: nothing happens
    EXPECT_EQ(w.rows(RunList).size(), 3u);

    // 初期化 empties the list and nothing else.
    w.dialog().session().externalLoop().connectorLoopParams().tolerancePercent = 9;
    w.click(Clear);
    EXPECT_TRUE(w.rows(RunList).empty());
    EXPECT_EQ(w.dialog().itemCount(RunList), 0);
    // The value 9 was put into the session before the click; finding it again shows that emptying
    // the list leaves the test parameters alone.
    EXPECT_EQ(w.dialog().session().externalLoop().connectorLoopParams().tolerancePercent, 9u);
}

TEST(MainWindow, ParameterButtonFollowsCatalogueSelection) {
    FakeBoard board;
    QtWindowFixture w(board);
    auto* button = w.widget<QPushButton>(Parameters);
    // Indexed by catalogue row. Should kCatalogueSize grow, the slots without an initializer
    // become false without a compile error, so a new entry that has a parameter dialog must be
    // added here by hand; a smaller size does not compile.
    const bool hasDialog[kCatalogueSize] = {true,  true,  true,  true,  true,  true,
                                            false, true,  false, false, false, true,
                                            true,  false, false, false, true};
    for (int i = 0; i < kCatalogueSize; ++i) {
        w.selectRow(Catalogue, i);
        EXPECT_EQ(button->isEnabled(), hasDialog[i]) << "entry " << i;
    }
}

TEST(MainWindow, RunRefusals) {
    struct Case {
        std::vector<int> runList;
        QString count;
        std::string message;
    };
    const Case cases[] = {
        {{}, "1", "テストが選択されていません。"},
        {{}, "0", "テストが選択されていません。"},  // the list is checked first
        {{14}, "0", "回数指定が０です。"},
        {{14}, "abc", "回数指定が０です。"},
        {{14}, "", "回数指定が０です。"},
    };
    // Each case gets its own board and window, so no log text, board call or message box carries
    // over from the case before.
    for (const auto& c : cases) {
        FakeBoard board;
        QtWindowFixture w(board);
        w.addToRunList(c.runList);
        // A command that gets as far as opening the board replaces the log, as
        // OpenFailureMessagePerErrorCode shows. Text that is still there afterwards therefore
        // proves that the command was refused before that point.
        w.dialog().session().appendLog("kept\r\n");
        w.typeInto(RepeatCount, c.count);
        // Has to exist before the click: the box comes up and is answered while the click is being
        // handled, and the checks read what was seen right after it.
        BoxAnswerer boxes;
        // Run needs its namespace here. A TEST body is a member of a class derived from
        // testing::Test, and that class has a private Run() of its own, which an unqualified name
        // would find first.
        w.click(mainwin::Run);
        ASSERT_EQ(boxes.seen.size(), 1u) << c.message;
        EXPECT_EQ(boxes.seen[0].text, c.message);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(board.calls().empty()) << "the board is not touched";
        EXPECT_EQ(w.dialog().session().logText(), "kept\r\n");
        EXPECT_TRUE(w.widget<QPushButton>(mainwin::Run)->isEnabled());
        EXPECT_EQ(w.dialog().session().runActive(), 0);
    }
}

TEST(MainWindow, RepeatCountTextGivesPasses) {
    // The leading number counts: leading blanks are skipped and whatever follows the digits is
    // ignored, so "3x" means 3. Text without a leading number counts as 0 and is refused, as the
    // "abc" and empty cases of RunRefusals show.
    const std::pair<QString, int> cases[] = {{"3x", 3}, {" 12", 12}, {"2", 2}};
    for (const auto& [text, passes] : cases) {
        FakeBoard board;
        QtWindowFixture w(board);
        // Catalogue row 14 is リセット, which resets the board once each time it runs. With it as the
        // single entry, the number of BoardReset calls equals the number of passes.
        w.addToRunList({14});
        w.typeInto(RepeatCount, text);
        ASSERT_TRUE(w.runAndWait());
        EXPECT_EQ(board.callsOf("BoardReset").size(), static_cast<std::size_t>(passes))
            << text.toStdString();
        EXPECT_EQ(w.widget<QLineEdit>(PassCounter)->text().toInt(), passes);
    }
}

TEST(MainWindow, LogPaneFollowsAFastRunToItsLastLine) {
    // Hundreds of lines come before the pane's timer first looks at the emptied log: the pane
    // follows them to the end all the same.
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({14});
    w.typeInto(RepeatCount, "400");
    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(w.widget<QLineEdit>(PassCounter)->text(), "400");
    // The text read back from the pane ends its lines with \n, while the session's logText() has
    // \r\n. Expected strings must use the form that belongs to the side they are compared with.
    EXPECT_TRUE(w.shownLog().endsWith("リセット = 正常\n"));
    QScrollBar* bar = w.widget<QAbstractScrollArea>(LogPane)->verticalScrollBar();
    // Makes the next check mean something: with a maximum of 0 the bar would stand at its end
    // without having followed anything.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

namespace {

// Counts the paints of one widget.
class PaintCount : public QObject {
  public:
    // Counting begins here, so paints made before the object exists are left out. Qt takes a
    // destroyed filter off the widget by itself, so the counter may be a local that goes before
    // the window does.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    // Returning false lets the event go on to the widget. With true the paint would be swallowed,
    // and the test would measure a field that is not drawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(MainWindow, PassCounterIsPaintedAtMostOnceAFrameAndShowsThePassGoingOn) {
    FakeBoard board;
    QtWindowFixture w(board);
    // The mutex guards resets, held and released, which the worker thread and the test thread
    // share.
    std::mutex m;
    std::condition_variable cv;
    int resets = 0;
    bool held = false, released = false;
    // Runs on the thread that made the board call, here the worker. Blocking in it therefore
    // freezes the run in the middle of a pass while the window's own thread goes on handling
    // events.
    board.afterCall = [&](const BoardCall& c) {
        if (c.op != "BoardReset") return;
        std::unique_lock lock(m);
        // Exactly one reset blocks, the 1500th. The earlier ones and, after the release, the later
        // ones return at once, so the other passes run at full speed.
        if (++resets != 1500) return;
        held = true;
        cv.wait(lock, [&] { return released; });
    };
    auto release = [&] {
        std::lock_guard guard(m);
        released = true;
        cv.notify_all();
    };
    w.addToRunList({14});
    w.typeInto(RepeatCount, "3000");
    auto* counter = w.widget<QLineEdit>(PassCounter);
    PaintCount count(counter);
    QElapsedTimer clock;
    clock.start();
    // Taken before the click: a run that ended before the first look would otherwise go unnoticed
    // and the wait below would not end in time.
    const uint64_t before = w.dialog().session().completedRuns();
    w.click(mainwin::Run);
    const bool wasHeld = pumpUntil([&] {
        std::lock_guard guard(m);
        return held;
    });
    // The worker waits in pass 1500: within a few frames the window shows that pass.
    const bool shown = pumpUntil([&] { return counter->text() == "1500"; }, 2000);
    // Must come before the first ASSERT below. A failing ASSERT leaves the test at once, and the
    // worker would then still be waiting on cv while the window is torn down.
    release();
    ASSERT_TRUE(wasHeld);
    EXPECT_TRUE(shown) << counter->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return w.dialog().session().completedRuns() > before; }));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(counter->text(), "3000");
    const qint64 frame = ui::backend().displayFrame().count();
    // The bound grows with the time taken, not with the passes: with a frame of 16 and a run of
    // 800 ms it is 800 / 16 + 5 = 55 paints for 3000 passes. The 5 leaves room for paints that
    // have other causes. The time held in pass 1500 is part of elapsed.
    EXPECT_LE(count.paints, elapsed / frame + 5) << "in " << elapsed << " ms";
}

TEST(MainWindow, ResetRunOpensBoardOnceAndEndsNormally) {
    auto board = simBoard();
    QtWindowFixture w(*board);
    w.addToRunList({14});
    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(w.status(), "正常終了");
    EXPECT_EQ(w.statusColor(), QColor(Qt::black));
    EXPECT_EQ(w.shownLog(), "リセット = 正常\n");
    EXPECT_EQ(w.widget<QLineEdit>(PassCounter)->text(), "1");
    EXPECT_EQ(w.widget<QLineEdit>(Elapsed)->text(), "0");
    EXPECT_EQ(w.widget<QLineEdit>(StartTime)->text().size(), 8);
    EXPECT_TRUE(board->isOpen());
    BoardHandle first = w.dialog().session().boardHandle();
    ASSERT_NE(first, 0);
    ASSERT_NE(w.dialog().session().scanBankHostAddress(0), nullptr);
    // Compares addresses, not contents: the session must hand out the simulator's own buffer for
    // the bank.
    EXPECT_EQ(w.dialog().session().scanBankHostAddress(4), board->scanBankHostData(4));

    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(w.dialog().session().boardHandle(), first) << "the second run uses the open board";
    EXPECT_EQ(w.status(), "正常終了");
    for (int id : {mainwin::Run, Quit, Add, Delete, MoveUp, MoveDown, Clear})
        EXPECT_TRUE(w.widget<QWidget>(id)->isEnabled()) << id;
    // パラメータ指定 follows the catalogue selection, which << 追加 moved to entry 15.
    EXPECT_FALSE(w.widget<QWidget>(Parameters)->isEnabled());
    EXPECT_TRUE(w.widget<QLineEdit>(RepeatCount)->isEnabled());
}

TEST(MainWindow, BoardOpenedOnceAndReopenedOnIdChange) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({14});
    ASSERT_TRUE(w.runAndWait());
    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(board.callsOf("BoardOpen").size(), 1u);
    EXPECT_TRUE(board.callsOf("BoardClose").empty());

    // The operator picks "1" from the drop-down list.
    auto* combo = w.widget<QComboBox>(BoardId);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(w.dialog().currentSelection(BoardId), 1);
    // Drops the calls of the first two runs, so that calls[0] below is the first thing the next
    // run does. The old board has to be closed before the new one is opened.
    board.clearCalls();
    ASSERT_TRUE(w.runAndWait());
    auto calls = board.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "BoardClose");
    EXPECT_EQ(calls[1], (BoardCall{"BoardOpen", {1, 0}, {}}));
    // The fake board derives its handle from the board ID: kHandle for ID 0, kHandle + 1 for ID 1.
    // The value thus tells which board the session holds.
    EXPECT_EQ(w.dialog().session().boardHandle(), FakeBoard::kHandle + 1);
    EXPECT_EQ(w.dialog().session().openBoardId(), 1);

    // Typing into the edit part leaves no entry selected: the board ID is -1.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    // The typed text equals that of entry 0, yet no entry counts as selected. An ID worked out
    // from the text instead of from the selection would give 0 here.
    QTest::keyClicks(combo->lineEdit(), "0");
    EXPECT_EQ(w.dialog().currentSelection(BoardId), -1);
    board.clearCalls();
    // The result is left unchecked because the ID that reaches BoardOpen is what matters, not how
    // the run ends. The recorded arguments are unsigned, hence the cast of -1 in the comparison.
    w.runAndWait();
    ASSERT_GE(board.callsOf("BoardOpen").size(), 1u);
    EXPECT_EQ(board.callsOf("BoardOpen")[0].args[0], static_cast<uint32_t>(-1));
}

TEST(MainWindow, CloseFailureOnIdChangeKeepsOldBoard) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({14});
    ASSERT_TRUE(w.runAndWait());
    board.failOn("BoardClose", 5);
    QTest::keyClick(w.widget<QComboBox>(BoardId), Qt::Key_Down);
    // A plain click is enough: closing and opening the board happen while the click is handled,
    // before the worker has anything to do, so status and log can be read at once without pumping
    // events.
    w.click(mainwin::Run);
    EXPECT_EQ(w.status(), "異常終了");
    EXPECT_EQ(w.statusColor(), QColor(Qt::red));
    EXPECT_EQ(w.shownLog(), "デバイス クローズが失敗しました。");
    EXPECT_EQ(w.dialog().session().boardHandle(), FakeBoard::kHandle);
    EXPECT_EQ(w.dialog().session().openBoardId(), 0);
    // The one open belongs to the first run. After the failed close no open may be tried, since
    // the session still holds the old board's handle and ID.
    EXPECT_EQ(board.callsOf("BoardOpen").size(), 1u);
    EXPECT_TRUE(w.widget<QPushButton>(mainwin::Run)->isEnabled());
}

TEST(MainWindow, OpenFailureMessagePerErrorCode) {
    // The first three codes have a message of their own; 0x55 has none and gets the general text.
    const std::pair<const char*, const char*> cases[] = {
        {"0x10", "指定された基板IDは既にオープン済みです。"},
        {"0x11", "指定された基板IDは実装されていません。"},
        {"0x12", "指定された基板IDが重複しています。"},
        {"0x55", "デバイス オープンが失敗しました。"},
    };
    for (const auto& [code, message] : cases) {
        // Only the first open fails, so the second run command shows the retry.
        auto board = simBoard(std::string("[fault]\nBoardOpen#1 = ") + code + "\n");
        QtWindowFixture w(*board);
        w.addToRunList({14});
        // Unlike the refusals in RunRefusals, a failed open replaces the log: the old text must be
        // gone and the message must stand alone.
        w.dialog().session().appendLog("old text\r\n");
        w.click(mainwin::Run);
        EXPECT_EQ(w.status(), "異常終了") << code;
        EXPECT_EQ(w.statusColor(), QColor(Qt::red));
        EXPECT_EQ(w.shownLog().toStdString(), message);
        EXPECT_EQ(w.dialog().session().logText(), message) << "no line end";
        EXPECT_EQ(w.dialog().session().boardHandle(), 0);
        EXPECT_EQ(w.dialog().session().runActive(), 0);
        EXPECT_TRUE(w.widget<QPushButton>(mainwin::Run)->isEnabled());
        ASSERT_TRUE(w.runAndWait());
        EXPECT_EQ(w.status(), "正常終了") << "the next run command opens again";
    }
}

TEST(MainWindow, BoardNotFittedFromScenario) {
    // The scenario fits board ID 0 alone, and the key press below picks ID 1, so the open fails
    // without any injected fault.
    auto board = simBoard("[board]\nfitted = 0\n");
    QtWindowFixture w(*board);
    w.addToRunList({14});
    QTest::keyClick(w.widget<QComboBox>(BoardId), Qt::Key_Down);
    w.click(mainwin::Run);
    EXPECT_EQ(w.dialog().session().logText(), "指定された基板IDは実装されていません。");
    EXPECT_EQ(w.status(), "異常終了");
}

TEST(MainWindow, CancelStopsTheRunAfterTheCurrentTest) {
    auto board = simBoard();
    QtWindowFixture w(*board);
    w.addToRunList({14, 14});
    // So many passes that the run cannot end by itself before the click on Cancel.
    w.typeInto(RepeatCount, "1000000");
    w.click(mainwin::Run);
    // A passing リセット line takes 23 bytes in UTF-8 (12 + 3 + 6 and the line end), so more than 100
    // bytes means that at least five tests have run. It also keeps the start of the substr below
    // from going under zero.
    ASSERT_TRUE(pumpUntil([&] { return w.dialog().session().logText().size() > 100; }));
    EXPECT_FALSE(w.widget<QPushButton>(mainwin::Run)->isEnabled());
    EXPECT_FALSE(w.widget<QPushButton>(Quit)->isEnabled());
    EXPECT_TRUE(w.widget<QPushButton>(Cancel)->isEnabled());
    w.click(Cancel);
    ASSERT_TRUE(pumpUntil([&] { return w.dialog().session().runActive() == 0; }, 5000));
    // runActive() may drop to 0 before the status box has its final text, so events are pumped
    // once more. The outcome is not checked here because the EXPECT that follows reports the text
    // actually shown.
    pumpUntil([&] { return w.status() == "キャンセル"; }, 2000);
    EXPECT_EQ(w.status(), "キャンセル");
    EXPECT_EQ(w.statusColor(), QColor(Qt::red));
    std::string log = w.dialog().session().logText();
    // The log must end in a complete line: the test that was running when Cancel came is finished,
    // not cut off.
    EXPECT_EQ(log.substr(log.size() - std::string("リセット = 正常\r\n").size()),
              "リセット = 正常\r\n");
    EXPECT_TRUE(w.widget<QPushButton>(mainwin::Run)->isEnabled());
}

TEST(MainWindow, TheLineBelowTheControlsSaysWhatTheRunDoes) {
    auto board = simBoard();
    QtWindowFixture w(*board);
    // Taken before the line has any text, to be compared once the long message is shown.
    const int width = w.window()->width();
    // A missing or hidden label counts as empty text, which is what the last check waits for. Each
    // call looks the label up and reads it anew, so the lambda can serve as a condition for
    // pumpUntil.
    auto line = [&] {
        auto* l = w.window()->findChild<QLabel*>(QStringLiteral("statusLine"));
        return l && l->isVisible() ? l->text().toStdString() : std::string();
    };
    // Plays the operator who ends the NTSC test. The ASSERT leaves just this lambda, not the test;
    // the waits after each call would then run out and report the failure.
    auto closeNtscWindow = [&] {
        ui::Dialog* ntsc = w.dialog().session().viewerDialog(4);
        ASSERT_TRUE(ntsc && ntsc->isOpen());
        ui::windowOf(*ntsc)->close();
    };
    w.addToRunList({14, 6});  // リセット, NTSC入力データ転送確認
    w.typeInto(RepeatCount, "2");
    w.click(mainwin::Run);
    // The NTSC test ends only when the operator closes its window: the line says so.
    const std::string ntsc = "実行中: 2/2 NTSC入力データ転送確認 パス 1/2";
    const std::string operatorEnds = "　NTSC画像ウィンドウを閉じると試験を終了します";
    ASSERT_TRUE(pumpUntil([&] { return line() == ntsc + operatorEnds; }, 10000)) << line();
    EXPECT_EQ(w.window()->width(), width) << "the line never widens the window";
    EXPECT_EQ(w.status(), "実行中") << "the status box keeps its own texts";

    // A wait with a time limit (the loop tests' image wait) counts the time left down.
    w.dialog().showWaiting("画像データを待っています", 120000);
    // 120000 ms are shown as 120 seconds, and the wait for 119 below proves that the line counts
    // down by itself, without another showWaiting call.
    EXPECT_TRUE(pumpUntil(
        [&] { return line() == ntsc + "　画像データを待っています (残り 120 秒)"; }, 5000))
        << line();
    EXPECT_TRUE(pumpUntil(
        [&] { return line() == ntsc + "　画像データを待っています (残り 119 秒)"; }, 5000))
        << line();
    // An empty text ends the wait. The operator hint does not come back, because the call above
    // had replaced it, so the bare progress text remains until the second pass announces its own
    // wait.
    w.dialog().showWaiting({}, std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return line() == ntsc; }, 5000)) << line();

    closeNtscWindow();
    ASSERT_TRUE(pumpUntil(
        [&] { return line() == "実行中: 2/2 NTSC入力データ転送確認 パス 2/2" + operatorEnds; },
        10000))
        << line();
    closeNtscWindow();
    ASSERT_TRUE(pumpUntil([&] { return w.dialog().session().runActive() == 0; }, 10000));
    pumpUntil([&] { return w.status() == "正常終了"; }, 5000);
    EXPECT_EQ(w.status(), "正常終了");
    EXPECT_TRUE(pumpUntil([&] { return line().empty(); }, 5000))
        << "the status box says how the run ended: " << line();
}

TEST(MainWindow, CancelWhileIdleDoesNotCancelTheNextRun) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({14});
    // Even while idle Cancel sets the session's cancel flag and event, as
    // CancelStopsTheScanOfTheWaitingTest checks. Three full passes afterwards show that a new run
    // does not take over a cancel left from before.
    w.click(Cancel);
    EXPECT_TRUE(board.callsOf("BoardStopScan").empty());
    w.typeInto(RepeatCount, "3");
    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(w.status(), "正常終了");
    EXPECT_EQ(board.callsOf("BoardReset").size(), 3u);
}

TEST(MainWindow, CancelStopsTheScanOfTheWaitingTest) {
    struct Case {
        int32_t external, loopCompare, loopImage;
        std::vector<BoardCall> stops;
    };
    // At most one scan is stopped. The external loop gives the first argument 2 and either
    // loopback route gives 1; with all three set the external loop wins and no second stop
    // follows.
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {{"BoardStopScan", {2, 0}, {}}}},
        {0, 1, 0, {{"BoardStopScan", {1, 0}, {}}}},
        {0, 0, 1, {{"BoardStopScan", {1, 0}, {}}}},
        {1, 1, 1, {{"BoardStopScan", {2, 0}, {}}}},
    };
    for (const auto& c : cases) {
        FakeBoard board;
        QtWindowFixture w(board);
        // The routes are set directly, without a run, so the click on Cancel meets the session as
        // a waiting test would leave it and no worker adds board calls of its own.
        if (c.external) w.dialog().session().externalLoop().routeAdLines();
        if (c.loopCompare) w.dialog().session().loopback().routeComparePass(0, "");
        if (c.loopImage) w.dialog().session().loopback().routeLoopImages();
        w.click(Cancel);
        EXPECT_EQ(board.callsOf("BoardStopScan"), c.stops);
        EXPECT_EQ(w.dialog().session().cancelFlag(), 1);
        // A timeout of 0 just asks for the state: First means that the event is set. Flag and
        // event are both set in each case, even where there is no scan to stop.
        EXPECT_EQ(platform::waitForEvent(w.dialog().session().cancelEvent(), 0),
                  platform::WaitResult::First);
    }
}

TEST(MainWindow, ErrorPolicyRadios) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.click(PolicyContinue);
    EXPECT_EQ(w.dialog().session().abortOnError(), 0);
    EXPECT_TRUE(w.widget<QRadioButton>(PolicyContinue)->isChecked());
    EXPECT_FALSE(w.widget<QRadioButton>(PolicyStop)->isChecked());
    w.click(PolicyContinue);  // clicking the checked radio keeps it checked
    EXPECT_TRUE(w.widget<QRadioButton>(PolicyContinue)->isChecked());
    w.click(PolicyStop);
    EXPECT_EQ(w.dialog().session().abortOnError(), 1);
    EXPECT_FALSE(w.widget<QRadioButton>(PolicyContinue)->isChecked());
}

TEST(MainWindow, EscapeAndEnterDoNotEndTheProgram) {
    FakeBoard board;
    QtWindowFixture w(board);
    QTest::keyClick(w.window(), Qt::Key_Escape);
    w.widget<QLineEdit>(RepeatCount)->setFocus();
    QTest::keyClick(w.widget<QLineEdit>(RepeatCount), Qt::Key_Return);
    // The condition is never true, so this simply handles events for 50 ms. A close that was
    // merely queued by the keys would take effect in that time and be seen by the checks below.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(w.dialog().isOpen());
    EXPECT_FALSE(w.dialog().tornDown());
    EXPECT_TRUE(w.window()->isVisible());
}

// The template has no default button: Enter in the catalogue adds nothing, as on Win32.
TEST(MainWindow, EnterInTheCataloguePressesNoButton) {
    FakeBoard board;
    QtWindowFixture w(board);
    auto* catalogue = w.widget<QListWidget>(Catalogue);
    catalogue->setFocus();
    catalogue->setCurrentRow(3);
    QTest::keyClick(catalogue, Qt::Key_Return);
    // Qt reports the Enter key of the number pad as a key of its own, apart from Key_Return, so
    // both are tried.
    QTest::keyClick(catalogue, Qt::Key_Enter, Qt::KeypadModifier);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(w.dialog().itemCount(RunList), 0);
}

TEST(MainWindow, ClosingDuringARunStopsItAndTearsDown) {
    auto board = simBoard();
    QtWindowFixture w(*board);
    w.addToRunList({14});
    w.typeInto(RepeatCount, "1000000");
    w.click(mainwin::Run);
    ASSERT_TRUE(pumpUntil([&] { return w.dialog().session().logText().size() > 100; }));
    auto start = std::chrono::steady_clock::now();
    // close() returns after the worker has stopped and the teardown is done, so the time limit
    // covers both, and the state can be checked straight away although most of the million passes
    // were still to come.
    w.window()->close();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(w.dialog().isOpen());
    EXPECT_TRUE(w.dialog().tornDown());
    EXPECT_FALSE(w.dialog().session().workerAlive());
    EXPECT_EQ(w.dialog().session().boardHandle(), 0);
    EXPECT_FALSE(board->isOpen());
    // Null handles show that the teardown released the run event and the image mutex. That may
    // happen only once the worker has ended, since it could still be waiting on them.
    EXPECT_EQ(w.dialog().session().runEvent(), nullptr);
    EXPECT_EQ(w.dialog().session().loopback().loopImageMutex(), nullptr);
    EXPECT_FALSE(w.dialog().session().memory().readResultCopy());
}

TEST(MainWindow, QuitWritesConfigurationAndCloseDoesNot) {
    const std::string original = "; bench 3\r\n[TEST_CONFIG]\r\nRANGE = 0007\r\n";
    for (bool quit : {true, false}) {
        std::string path = writeTextFile("main_window_quit.ini", original);
        auto board = simBoard();
        {
            QtWindowFixture w(*board, path);
            EXPECT_EQ(w.dialog().session().externalLoop().connectorLoopParams().tolerancePercent,
                      7u);
            // Makes the session differ from the file, so that writing and not writing give
            // different results.
            w.dialog().session().externalLoop().connectorLoopParams().tolerancePercent = 8;
            w.addToRunList({14});
            ASSERT_TRUE(w.runAndWait());
            if (quit)
                w.click(Quit);
            else
                w.window()->close();
            EXPECT_FALSE(w.dialog().isOpen());
            EXPECT_TRUE(w.dialog().tornDown());
            EXPECT_FALSE(board->isOpen());
        }
        // The fixture is gone by now, so nothing can write later. Quit rewrites the known key as
        // RANGE=8, keeps the comment line and adds the section the file lacked; closing the window
        // leaves the file as it was, down to the blanks and leading zeros.
        if (quit)
            EXPECT_EQ(readTextFile(path),
                      "; bench "
                      "3\r\n[TEST_CONFIG]\r\nRANGE=8\r\n[DSP_CONFIG]\r\nCLKOUT="
                      "3000\r\nDOWNLOADFILE=\r\n");
        else
            EXPECT_EQ(readTextFile(path), original);
    }
}

TEST(MainWindow, AboutEntryInTheContextMenu) {
    FakeBoard board;
    QtWindowFixture w(board);
    int shown = 0;
    // Stands in for the real box, whose modal loop would keep the menu command from returning.
    w.dialog().setAboutBox([&] { ++shown; });
    std::vector<std::string> entries;
    QTimer picker;
    // The menu runs its own event loop inside sendEvent, so the test cannot act on it from the
    // next line. The timer fires within that loop, which is why it is started before the event is
    // sent.
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) entries.push_back(a->text().toStdString());
        // An empty menu is closed here, because otherwise sendEvent would not return. The void()
        // after the comma makes this return match the plain return above it, as both must give the
        // lambda the same type.
        if (menu->actions().isEmpty()) return menu->close(), void();
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    picker.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            w.window()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.window(), &event);
    picker.stop();
    EXPECT_EQ(entries, (std::vector<std::string>{"ZorvaneTP のﾊﾞｰｼﾞｮﾝ情報(&A)...", "診断(&D)..."}));
    EXPECT_EQ(shown, 1);
    w.dialog().userSystemCommand(0x13);  // the platform's low bits do not matter
    EXPECT_EQ(shown, 2);
    // Differs from the about command in more than its low bits, so the count stays at 2.
    w.dialog().userSystemCommand(0x30);
    EXPECT_EQ(shown, 2);
}

// The 診断 entry opens a window beside the log pane with the last run's diagnoses; the log
// pane keeps the tests' own text.
TEST(MainWindow, DiagnosisWindowFromTheContextMenu) {
    // A dead A/D2 makes entry 5 fail, which gives the run a diagnosis to show, while A/D1 still
    // yields measured values.
    auto board = simBoard("[board]\nadcDead = 2\n");
    QtWindowFixture w(*board);
    w.dialog().session().memory().setDspFilePath(std::string(ZORVANE_SOURCE_DIR) +
                                                 "/data/zv2test.idm");
    // Opened before any run and left open through the next one, to see first the placeholder and
    // then the update.
    w.dialog().userSystemCommand(kDiagnosisCommand);
    ASSERT_TRUE(w.dialog().session().diagnosisDialog().isOpen());
    EXPECT_EQ(w.dialog().session().diagnosisDialog().itemText(diagwin::Text),
              "診断できる試験はありません。\r\n");
    BoxAnswerer answers;
    w.addToRunList({0, 5});
    ASSERT_TRUE(w.runAndWait());
    EXPECT_EQ(w.status().toStdString(), "異常終了");
    // The open window follows the run that has just ended.
    const std::string text = w.dialog().session().diagnosisDialog().itemText(diagwin::Text);
    EXPECT_EQ(text.find("診断 基板外ループ試験(D/A, A/D部確認) (1回目) = 異常\r\n"), 0u) << text;
    EXPECT_NE(text.find("A/D2: 無応答 (dead) 値 0"), std::string::npos) << text;
    EXPECT_NE(text.find("A/D1: ゲイン 1.00"), std::string::npos) << text;
    EXPECT_EQ(w.shownLog().toStdString().find("診断"), std::string::npos);
    // Its lines are shown whole (up to "… ノイズ 0.59 LSB rms"); a longer one scrolls sideways.
    auto* view = dynamic_cast<QAbstractScrollArea*>(
        ui::controlWidget(w.dialog().session().diagnosisDialog(), diagwin::Text));
    ASSERT_NE(view, nullptr);
    // The new text's layout and scroll range are settled in the event loop; read earlier, the
    // maximum could still be that of the old text.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "a line is cut off:\n" << text;
    // The rows of the points outside their band are painted red, and no other row: each row
    // is scrolled into the view in turn and its pixels read.
    const auto& redRows = w.dialog().session().diagnosisDialog().state(diagwin::Text).rowColors;
    ASSERT_EQ(redRows.size(), 4u) << text;
    const int rowHeight = view->fontMetrics().lineSpacing();
    // The bar counts in rows. The last rows cannot be brought to the top: with 30 rows of which 20
    // fit, lastTop is 10, and row 25 is found 25 - 10 = 15 rows below the top of the view.
    const int lastTop = view->verticalScrollBar()->maximum();
    std::vector<std::size_t> paintedRed;
    for (int row = 0; static_cast<std::size_t>(row) < rowsOf(text); ++row) {
        view->verticalScrollBar()->setValue(std::min(row, lastTop));
        const QImage shown = view->viewport()->grab().toImage();
        // Rows are drawn from 2 pixels below the top.
        const int top = 2 + (row - std::min(row, lastTop)) * rowHeight;
        int red = 0, other = 0;
        for (int y = top; y < std::min(shown.height(), top + rowHeight); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                // Smoothed glyph edges mix text colour and background, so only strong pixels
                // count: (255, 0, 0) is red, (0, 0, 0) is other, and a pale (255, 128, 128) or the
                // light background is neither.
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++red;
                else if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                    ++other;
            }
        if (red > 0) {
            paintedRed.push_back(static_cast<std::size_t>(row));
            EXPECT_EQ(other, 0) << "row " << row << " is red and black";
        }
    }
    std::vector<std::size_t> wanted;
    // The loop above collects rows from top to bottom, so the comparison also requires rowColors
    // to be in ascending order.
    for (const auto& r : redRows) wanted.push_back(r.row);
    EXPECT_EQ(paintedRed, wanted) << text;
    view->verticalScrollBar()->setValue(0);
    // 300 characters are wider than the view. redRows refers to the dialog's live state and must
    // not be relied on after this call.
    w.dialog().session().diagnosisDialog().setItemText(diagwin::Text,
                                                       text + std::string(300, 'x') + "\r\n");
    QCoreApplication::processEvents();
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    w.dialog().session().diagnosisDialog().userClick(ui::IDOK);
    EXPECT_FALSE(w.dialog().session().diagnosisDialog().isOpen());
}

TEST(MainWindow, AboutBoxEndsWithOk) {
    ui::QtBackend backend;
    // No window fixture here, so the test installs the backend itself and has to take it out again
    // at the end.
    ui::setBackend(&backend);
    AboutBox about;
    int code = -1;
    // Set up before doModal, which does not return until the box is closed; the timer fires inside
    // its loop. An ASSERT in the callback leaves just the callback, not the test.
    QTimer::singleShot(50, [&] {
        QWidget* win = ui::windowOf(about);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->windowTitle().toStdString(), "ZorvaneTPのﾊﾞｰｼﾞｮﾝ情報");
        QTest::mouseClick(ui::controlWidget(about, ui::IDOK), Qt::LeftButton);
    });
    code = about.doModal();
    EXPECT_EQ(code, ui::IDOK);
    EXPECT_FALSE(about.isOpen());
    // Widgets waiting for deferred deletion are destroyed while the backend still exists. Next the
    // global pointer is cleared, because backend is a local and would leave it dangling.
    flushDeletes();
    ui::setBackend(nullptr);
}

// Pictures for a person to look at: the main window after a run, and the about box.
TEST(MainWindow, RendersToPng) {
    auto board = simBoard();
    {
        QtWindowFixture w(*board);
        w.addToRunList({14, 14});
        w.selectRow(Catalogue, 3);
        ASSERT_TRUE(w.runAndWait());
        w.shownLog();
        QImage image = w.window()->grab().toImage();
        EXPECT_TRUE(image.save(QString(ZORVANE_BINARY_DIR) + "/main_window.png"));
        // grab() gives device pixels and size() logical ones, so the two agree at a display scale
        // of 1.
        EXPECT_EQ(image.size(), w.window()->size());
    }
    // The block above has ended the fixture before another backend is installed, so the two do not
    // overlap.
    ui::QtBackend backend;
    ui::setBackend(&backend);
    AboutBox about;
    // Shown without doModal, so no event loop runs and the test has to destroy the box itself.
    about.create();
    QImage image = ui::windowOf(about)->grab().toImage();
    EXPECT_TRUE(image.save(QString(ZORVANE_BINARY_DIR) + "/about_box.png"));
    about.destroy();
    flushDeletes();
    ui::setBackend(nullptr);
}

// The highlight is the selection: wherever the operator clears it, the buttons act on nothing.
TEST(MainWindow, ClearedHighlightIsNoSelection) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({0, 1});
    auto* runList = w.widget<QListWidget>(RunList);
    w.selectRow(RunList, 0);
    ASSERT_EQ(w.dialog().currentSelection(RunList), 0);
    // The empty area below the two entries.
    QTest::mouseClick(runList->viewport(), Qt::LeftButton, {},
                      QPoint(10, runList->viewport()->height() - 5));
    // Qt keeps the current item apart from the selected ones, and a click on the empty area clears
    // the selection. The dialog must go by the selection, or Delete would still act on row 0.
    EXPECT_TRUE(runList->selectedItems().isEmpty());
    EXPECT_EQ(w.dialog().currentSelection(RunList), -1);
    w.click(Delete);
    EXPECT_EQ(w.rows(RunList).size(), 2u) << "削除 with nothing highlighted deletes nothing";

    // The catalogue fills its box; a Ctrl+click on the highlighted entry clears it.
    auto* catalogue = w.widget<QListWidget>(Catalogue);
    // Entry 0 has a parameter dialog, so the button starts enabled and its change to disabled can
    // be seen.
    w.selectRow(Catalogue, 0);
    ASSERT_TRUE(w.widget<QPushButton>(Parameters)->isEnabled());
    QTest::mouseClick(catalogue->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      catalogue->visualItemRect(catalogue->item(0)).center());
    EXPECT_TRUE(catalogue->selectedItems().isEmpty());
    EXPECT_EQ(w.dialog().currentSelection(Catalogue), -1);
    EXPECT_FALSE(w.widget<QPushButton>(Parameters)->isEnabled());
    w.click(Add);
    EXPECT_EQ(w.rows(RunList).size(), 2u) << "追加 with nothing highlighted adds nothing";

    // Clicking the same entry again selects it again, although the current row never moved.
    w.selectRow(Catalogue, 0);
    EXPECT_EQ(w.dialog().currentSelection(Catalogue), 0);
    EXPECT_TRUE(w.widget<QPushButton>(Parameters)->isEnabled());
}

TEST(MainWindow, MenuKeysOpenTheWindowMenuFromEveryControl) {
    FakeBoard board;
    QtWindowFixture w(board);
    w.addToRunList({0});
    int shown = 0;
    w.dialog().setAboutBox([&] { ++shown; });
    QTimer picker;
    // Picks the first entry, the about box, in whatever menu is open. Each menu that opens thus
    // raises shown by one and closes again, which lets the key click that opened it return.
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu->actions().isEmpty()) return;
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    picker.start(10);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Menu, Qt::NoModifier}};
    const int controls[] = {RunList, Catalogue, Add,          RepeatCount,
                            LogPane, BoardId,   mainwin::Run, PolicyStop};
    int expected = 0;
    for (const auto& k : keys)
        for (int id : controls) {
            QWidget* target = ui::controlWidget(w.dialog(), id);
            ASSERT_NE(target, nullptr);
            target->setFocus();
            // Setting the focus on a compound control can hand it to an inner widget, such as the
            // edit part of the combo box. The key goes to the widget that really has the focus,
            // and to the control itself if none has.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target,
                            k.key, k.modifiers);
            // An exact count, so a key that opens no menu and one that opens two both fail, with
            // the control named.
            EXPECT_EQ(shown, ++expected) << "key " << k.key << " on control " << id;
        }
    picker.stop();
}

TEST(QtLanguage, StandardDialogsAndMenusInJapanese) {
    // An ASSERT, since without the installed translations the checks below could not succeed.
    ASSERT_TRUE(ui::installQtTranslations()) << "qt6-translations-l10n is not installed";
    // translate() returns the source text when it finds no translation, so a different result
    // proves that one is loaded. Context and source text must match Qt's own exactly. The Japanese
    // wording is left unchecked, as it belongs to Qt's translation files.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), "&Copy");
    EXPECT_NE(QCoreApplication::translate("QWidgetTextControl", "Select All"), "Select All");
}
