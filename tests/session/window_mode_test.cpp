// The program's window mode end to end: the main window shown modally with its companion
// simulator panel and about box, ended by TP終了 or by the close box.
#include "app/window_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "session/qt_window_fixture.h"
#include "sim/sim_board.h"
#include "ui/qt/text_view.h"

namespace {

// A full title match tells the main window from the panel and the about box, and hidden windows
// are passed over. Null means that no such window is on screen yet; the timer handlers take that
// as a reason to look again on their next tick.
QWidget* visibleWindow(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

// The search goes through nested children too, and the text has to match exactly. Callers test for
// null before they click.
QPushButton* buttonOf(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

const QString kMainTitle = QStringLiteral("ZorvaneⅡ基板 試験プログラム (v2.0.0.0)");
// With the simulated board the title says so.
const QString kSimulatedTitle = kMainTitle + QStringLiteral(" [シミュレータ]");

}  // namespace

// runWindowMode does not return until the window ends, so two timers play the operator from inside
// its event loop. They share step: 0 waits for the windows and opens the menu, 1 picks the menu's
// first entry, 2 confirms the about box, 3 presses TP終了, and 4 is done. Steps 0 and 3 belong to
// script, 1 and 2 to nested. What they observe goes into seen, which is compared once the window
// is gone.
TEST(WindowMode, QuitWritesTheConfigurationAfterAboutBoxAndPanel) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board);
    std::string path = writeTextFile("window_mode.ini", "[TEST_CONFIG]\nRANGE = 0008\n");

    std::vector<std::string> seen;
    int step = 0;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        QWidget* main = visibleWindow(kSimulatedTitle);
        if (!main) return;
        switch (step) {
            case 0: {
                QWidget* panel = visibleWindow(QStringLiteral("シミュレータ"));
                // Nothing has been recorded and step is still 0, so returning here just repeats
                // the look 20 ms later.
                if (!panel) return;
                // A window of its own, which the main window can come in front of.
                seen.push_back(panel->parentWidget() ? "panel a child of another window"
                                                     : "panel a window of its own");
                auto* text = panel->findChild<ui::TextView*>();
                // Without a text view nothing is recorded, and the comparison of seen at the end
                // fails in place of a null access here.
                if (text) {
                    seen.push_back(text->shownText().toStdString());
                    // Each output on a line of its own, whole.
                    const QFontMetrics metrics(text->font());
                    // Eight pixels of the viewport's width are kept back as a margin. A line that
                    // does not fit adds an extra entry to seen, so the final comparison fails and
                    // prints the cut line itself.
                    for (const QString& line : text->shownText().split('\n'))
                        if (metrics.horizontalAdvance(line) > text->viewport()->width() - 8)
                            seen.push_back("cut: " + line.toStdString());
                }
                // This has to come before sendEvent, which returns only after the menu and the
                // about box are closed; nested acts on them only if it already finds step 1.
                step = 1;
                // Blocks in the menu and then in the about box; this timer keeps serving.
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                        main->mapToGlobal(QPoint(4, 4)));
                QApplication::sendEvent(main, &event);
                // Reached once the nested loops have unwound. The quit button is therefore pressed
                // on a later tick, from a fresh handler and with no menu or box still open.
                step = 3;
                return;
            }
            case 3:
                // Advanced before the click, so that a later tick which still finds the main
                // window does not press the button a second time.
                step = 4;
                if (auto* quit = buttonOf(main, QStringLiteral("TP終了"))) quit->click();
                return;
            default:
                return;
        }
    });
    // A timer does not fire again while its own handler waits in a nested loop: the menu
    // and the about box are answered by this one.
    QTimer nested;
    QObject::connect(&nested, &QTimer::timeout, [&] {
        switch (step) {
            case 1:
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    // The step moves on before the key is sent, so whatever the key sets off
                    // already finds step 2.
                    step = 2;
                    menu->setActiveAction(menu->actions().front());
                    QTest::keyClick(menu, Qt::Key_Return);
                }
                return;
            case 2:
                if (QWidget* about = visibleWindow(QStringLiteral("ZorvaneTPのﾊﾞｰｼﾞｮﾝ情報"))) {
                    seen.push_back("about box");
                    if (auto* ok = buttonOf(about, "OK")) ok->click();
                }
                return;
            default:
                return;
        }
    });
    // Both timers start before the blocking call. Ticks that come before the main window is shown
    // find no title match and do nothing.
    script.start(20);
    nested.start(20);
    // The callback supplies the panel's text as one string with two spaces between outputs. The
    // panel is expected to break it there and nowhere else: "D/AC1=ffffH  D/AC2=0H" becomes two
    // lines, while "SYNC OUT LED OFF" keeps its single spaces.
    int rc = runWindowMode(*board, path, [] {
        return std::string(
            "治具: SYNC OUT LED OFF  D/AC1=ffffH  D/AC2=0H  FO=ffffH  FL0=ffffH  DIPSW OFF");
    });
    script.stop();
    nested.stop();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"panel a window of its own",
                                              "治具: SYNC OUT LED OFF\nD/AC1=ffffH\nD/AC2=0H\n"
                                              "FO=ffffH\nFL0=ffffH\nDIPSW OFF",
                                              "about box"}));
    // The rewrite is visible in the text: "RANGE = 0008" comes back as "RANGE=8", and a DSP_CONFIG
    // section that the input did not have is added.
    EXPECT_EQ(readTextFile(path),
              "[TEST_CONFIG]\nRANGE=8\n[DSP_CONFIG]\nCLKOUT=3000\nDOWNLOADFILE=\n");
    EXPECT_EQ(visibleWindow(kSimulatedTitle), nullptr);
    EXPECT_EQ(sessionPointer(), nullptr);
}

// No panel callback is passed here, and the title is the plain one without the simulator suffix.
// The file is compared whole, so even a rewrite with the same value would show: the spaces around
// "=" and the leading zeros of 0008 have to survive.
TEST(WindowMode, CloseBoxEndsWithoutWriting) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board);
    const std::string contents = "[TEST_CONFIG]\nRANGE = 0008\n";
    std::string path = writeTextFile("window_mode_close.ini", contents);
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (QWidget* main = visibleWindow(kMainTitle)) main->close();
    });
    script.start(20);
    EXPECT_EQ(runWindowMode(*board, path), 0);
    script.stop();
    EXPECT_EQ(readTextFile(path), contents);
    EXPECT_FALSE(board->isOpen());
}

TEST(WindowMode, StartupErrorIsAStopBox) {
    // Must exist before the box is shown, because the call below is expected to come back with the
    // box already answered and noted in seen.
    BoxAnswerer answer;
    showStartupStopBox("board library C:\\ZorvaneTP\\ZORV2CTL.dll has no operation at ordinal 17");
    // An ASSERT, since the lines below index the first entry.
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text,
              "board library C:\\ZorvaneTP\\ZORV2CTL.dll has no operation at ordinal 17");
    EXPECT_EQ(answer.seen[0].title, "ZorvaneTP");
    EXPECT_EQ(answer.seen[0].icon, QMessageBox::Critical);
}

// The シミュレータ window opens beside the main window, which stays active with the focus on
// the run list.
TEST(WindowMode, TheMainWindowStaysActiveBesideTheSimulatorPanel) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board);
    std::string path = writeTextFile("window_mode_active.ini", "");
    QString active, focus;
    int looks = 0;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        QWidget* main = visibleWindow(kSimulatedTitle);
        QWidget* panel = visibleWindow(QStringLiteral("シミュレータ"));
        if (!main || !panel || !QApplication::activeWindow()) return;
        // Both are shown: the main window may take a few turns of the loop to be active
        // again; the last look is taken as it is.
        if (QApplication::activeWindow() != main && ++looks < 50) return;
        active = QApplication::activeWindow()->windowTitle();
        if (QWidget* f = QApplication::focusWidget()) focus = f->accessibleName();
        main->close();
    });
    script.start(20);
    int rc = runWindowMode(*board, path, [] { return std::string("治具: SYNC OUT LED OFF"); });
    script.stop();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(active, kSimulatedTitle);
    EXPECT_EQ(focus.toStdString(), "実行テスト");
}
