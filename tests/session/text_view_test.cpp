// The text view of the Qt backend: log panes and dumps as the operator scrolls, selects and
// copies them, on rendered windows.
#include "ui/qt/text_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/memory_area.h"
#include "session/qt_window_fixture.h"
#include "support/stub_context.h"
#include "ui/text_log.h"

namespace {

ui::DialogTemplate paneTemplate(uint32_t style) {
    ui::DialogTemplate t;
    t.title = "ログ";
    t.width = 200;
    t.height = 120;
    t.controls = {{50, ui::ControlKind::Edit, "", 4, 4, 192, 112,
                   ui::ReadOnly | ui::MultiLine | ui::VScroll | style}};
    return t;
}

class Pane : public ui::Dialog {
  public:
    explicit Pane(uint32_t style = 0) : ui::Dialog(paneTemplate(style)) {}
};

class TextViewTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::setBackend(&backend); }
    void TearDown() override {
        flushDeletes();
        ui::setBackend(nullptr);
    }
    ui::TextView* open(ui::Dialog& d, int id) {
        EXPECT_TRUE(d.create());
        QWidget* win = ui::windowOf(d);
        win->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
        return dynamic_cast<ui::TextView*>(ui::controlWidget(d, id));
    }
    ui::QtBackend backend;
};

// Rows of 100 bytes with their line end: row 655 runs across the first chunk edge.
std::string numberedRows(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string row = "row " + std::to_string(i) + " ";
        row.resize(98, static_cast<char>('a' + i % 26));
        text += row + "\r\n";
    }
    return text;
}

}  // namespace

TEST_F(TextViewTest, SelectionAndCopyAcrossAChunkEdge) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    ASSERT_NE(view, nullptr);
    ui::TextLog log;
    const std::string text = numberedRows(700);
    ASSERT_EQ(ui::TextLog::kChunkBytes / 100, 655u);
    log.append(text);
    pane.attachLog(50, &log);
    ui::catchUpLogs(pane);
    view->verticalScrollBar()->setValue(653);
    const int lineHeight = view->fontMetrics().lineSpacing();
    // Press at the start of row 655, then Shift+Down twice and Shift+Right three times.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(1, 2 + 2 * lineHeight + 2));
    for (int i = 0; i < 2; ++i) QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    const std::string row655 = text.substr(655 * 100, 98), row656 = text.substr(656 * 100, 98);
    const std::string expected = row655 + "\n" + row656 + "\n" + text.substr(657 * 100, 3);
    EXPECT_EQ(view->selectedText().toStdString(), expected);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), view->shownText());
    EXPECT_EQ(view->selectedText().size(), static_cast<qsizetype>(700 * 99));

    // The context menu offers both, in Japanese.
    QStringList entries;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) entries << a->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_EQ(entries, (QStringList{"コピー", "すべて選択"}));
    pane.attachLog(50, nullptr);
    pane.destroy();
}

TEST_F(TextViewTest, DoubleClickSelectsAWordAndAThirdClickTheRow) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    ASSERT_NE(view, nullptr);
    view->setText("A/Dリードデータ = 7fH\r\nBankNo = 2  Address = 1ffH\r\n");
    const QFontMetrics fm = view->fontMetrics();
    // The middle of the character at column in the row, in viewport coordinates (the view's
    // margins are 4 and 2 pixels).
    auto at = [&](int row, const QString& text, int column) {
        const int x = 4 + fm.horizontalAdvance(text.left(column)) +
                      fm.horizontalAdvance(text.mid(column, 1)) / 2;
        return QPoint(x, 2 + row * fm.lineSpacing() + fm.lineSpacing() / 2);
    };
    const QString row0 = QString::fromUtf8("A/Dリードデータ = 7fH");
    const QString row1 = QStringLiteral("BankNo = 2  Address = 1ffH");
    const struct {
        int row;
        QString text;
        int column;
        const char* selected;
    } cases[] = {
        {0, row0, 13, "7fH"},          // a hex value, whole
        {0, row0, 6, "リードデータ"},  // kana with the long vowel mark, apart from the D
        {0, row0, 2, "D"},
        {0, row0, 1, "/"},    // a sign on its own
        {1, row1, 10, "  "},  // a run of blanks
        {1, row1, 3, "BankNo"},
    };
    for (const auto& c : cases) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at(c.row, c.text, c.column));
        EXPECT_EQ(view->selectedText().toStdString(), c.selected) << c.column;
    }
    // A third click soon after the double click takes the whole row.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at(1, row1, 3));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(1, row1, 3), 50);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(1, row1, 3));
    EXPECT_EQ(view->selectedText(), row1);
    // A click well after it only places the cursor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(1, row1, 3), 1000);
    EXPECT_FALSE(view->hasSelection());
    pane.destroy();
}

TEST_F(TextViewTest, AFloodEndsWithTheLastRowOnScreen) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    ui::TextLog log;
    pane.attachLog(50, &log);
    constexpr int kLines = 200000;
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i)
            log.append("Bank2 Offset=0x" + std::to_string(i) + " データ不一致です\r\n");
    });
    // The window keeps serving while the worker floods.
    pumpUntil(
        [&] { return view->rowCount() == kLines + 1u && view->paintedThrough() == kLines + 1u; },
        20000);
    worker.join();
    pumpUntil([] { return false; }, 3 * ui::kLogRefreshMs);
    EXPECT_EQ(view->rowCount(), kLines + 1u);
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(view->paintedThrough(), kLines + 1u) << "the last rows were painted";
    EXPECT_EQ(view->firstVisibleRow() + view->visibleRows(), kLines + 1);
    pane.attachLog(50, nullptr);
    pane.destroy();
}

// Between two looks of the view a log may be emptied and flooded again (a run's start): the
// view goes on following its end. A text put in place whole shows its top.
TEST_F(TextViewTest, AnEmptiedLogThatGrowsAgainIsFollowedAndAWholeTextShowsItsTop) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    ui::TextLog log;
    pane.attachLog(50, &log);
    log.append(numberedRows(300));
    pumpUntil([&] { return view->rowCount() == 301u; }, 5000);
    ASSERT_TRUE(view->atBottom());
    // Emptied and refilled at once: the view never sees the empty log.
    log.replace("");
    log.append(numberedRows(500));
    pumpUntil([&] { return view->rowCount() == 501u; }, 5000);
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(view->firstVisibleRow() + view->visibleRows(), 501);
    // The whole text replaced by another: its top.
    log.replace(numberedRows(400));
    pumpUntil([&] { return view->rowCount() == 401u; }, 5000);
    EXPECT_EQ(view->firstVisibleRow(), 0);
    pane.attachLog(50, nullptr);
    pane.destroy();
}

TEST_F(TextViewTest, RowsAreShapedOnceAndAGrowingLogPaintsOnceAFrame) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    ui::TextLog log;
    pane.attachLog(50, &log);
    log.append(numberedRows(100));
    ui::catchUpLogs(pane);
    pumpUntil([&] { return view->paintedThrough() > 0; }, 5000);
    const uint64_t firstShapes = view->shapedRowCount();
    ASSERT_GT(firstShapes, 0u);
    EXPECT_LE(firstShapes, static_cast<uint64_t>(view->visibleRows()) + 3);

    // Painting the same rows again shapes nothing; the last (still open) row excepted.
    for (int i = 0; i < 5; ++i) view->viewport()->repaint();
    EXPECT_LE(view->shapedRowCount(), firstShapes + 1);

    // Following a growing log shapes only the rows that came; the rows are taken in as fast
    // as they come, the paints only at the display's rate.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    pumpUntil([] { return false; }, 50);
    const uint64_t paintsBefore = view->paintCount();
    const uint64_t shapesBefore = view->shapedRowCount();
    const QScreen* screen = view->screen();
    const double frameMs =
        1000.0 / (screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60);
    QElapsedTimer clock;
    clock.start();
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) {
        log.append("line " + std::to_string(i) + "\r\n");
        view->catchUp();
        QCoreApplication::processEvents();
    }
    pumpUntil([&] { return view->paintedThrough() == view->rowCount(); }, 5000);
    const double elapsedMs = static_cast<double>(clock.elapsed());
    const uint64_t paints = view->paintCount() - paintsBefore;
    EXPECT_EQ(view->rowCount(), 100u + kLines + 1);
    EXPECT_LE(static_cast<double>(paints), elapsedMs / frameMs + 2)
        << paints << " paints in " << elapsedMs << " ms";
    EXPECT_LE(view->shapedRowCount() - shapesBefore, 2u * kLines + 2)
        << "a row is shaped once as it finishes (and while it was the open last row)";
    pane.attachLog(50, nullptr);
    pane.destroy();
}

TEST_F(TextViewTest, TextShownInPlaceHasTheRowsOfACopy) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    const std::string cases[] = {
        "",
        "a",
        "a\r\n",
        "a\r\nb",
        "x\n\ny\r\n\r\n",
        "ends in a return\r",
        "行1\r\n行2 データ\r\n",
        numberedRows(700),  // across a store chunk's edge
    };
    uint64_t version = 0;
    for (const std::string& text : cases) {
        view->setText(text);
        const QString copied = view->shownText();
        const std::size_t rows = view->rowCount();
        const int range = view->verticalScrollBar()->maximum();
        view->showText(text, ++version);
        EXPECT_EQ(view->shownText(), copied) << text.substr(0, 40);
        EXPECT_EQ(view->rowCount(), rows) << text.substr(0, 40);
        EXPECT_EQ(view->verticalScrollBar()->maximum(), range) << text.substr(0, 40);
        EXPECT_EQ(view->log().size(), 0u) << "nothing was copied into the view's own store";
    }
    // Selection and copy read the text in place too.
    const std::string dump = "    Addr  0  1\r\n 0000000 00 01 \r\n 0000010 02 03 ";
    view->showText(dump, ++version);
    view->selectAll();
    EXPECT_EQ(view->selectedText(),
              QString::fromUtf8("    Addr  0  1\n 0000000 00 01 \n 0000010 02 03 "));
    pane.destroy();
}

TEST_F(TextViewTest, KeysScrollByRowsPagesAndEnds) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    pane.setItemText(50, numberedRows(300));
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0) << "a text set whole shows its top";
    view->setFocus();
    const int page = view->visibleRows();
    const struct {
        Qt::Key key;
        int expected;
    } steps[] = {{Qt::Key_Down, 1},
                 {Qt::Key_Down, 2},
                 {Qt::Key_PageDown, 2 + page},
                 {Qt::Key_Up, 1 + page},
                 {Qt::Key_PageUp, 1},
                 {Qt::Key_End, bar->maximum()},
                 {Qt::Key_PageDown, bar->maximum()},
                 {Qt::Key_Home, 0},
                 {Qt::Key_Up, 0}};
    for (const auto& s : steps) {
        QTest::keyClick(view, s.key);
        EXPECT_EQ(bar->value(), s.expected) << "after key " << s.key;
    }
    EXPECT_EQ(bar->maximum(), 301 - page);
    pane.destroy();
}

TEST_F(TextViewTest, ATouchpadScrollsByPixelsAndANotchedWheelByRows) {
    Pane pane;
    ui::TextView* view = open(pane, 50);
    pane.setItemText(50, numberedRows(300));
    QScrollBar* bar = view->verticalScrollBar();
    const int lineHeight = view->fontMetrics().lineSpacing();
    ASSERT_GT(lineHeight, 7);
    auto wheel = [&](QPoint pixels, QPoint angle) {
        const QPointF at(20, 20);
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    auto shown = [&] { return view->viewport()->grab().toImage(); };
    const QImage before = shown();
    // Seven pixels up: the same rows, drawn seven pixels higher.
    wheel(QPoint(0, -7), QPoint(0, -7));
    EXPECT_EQ(bar->value(), 0);
    const QImage after = shown();
    const int compared = before.height() - 7 - 2 * lineHeight;
    ASSERT_GT(compared, 3 * lineHeight);
    EXPECT_EQ(after.copy(0, 0, after.width(), compared),
              before.copy(0, 7, before.width(), compared));
    EXPECT_NE(after, before);
    // Two rows and a bit more: the bar shows the row at the top.
    wheel(QPoint(0, -2 * lineHeight), QPoint(0, -2 * lineHeight));
    EXPECT_EQ(bar->value(), 2);
    // A press lands on the row drawn under it, with the part-row at the top.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(1, lineHeight + 1));
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText().left(6).toStdString(), "row 3 ");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(1, lineHeight + 1));
    ASSERT_FALSE(view->hasSelection());
    // Back past the top stops at the top; past the end, at the last page with no part-row.
    wheel(QPoint(0, 100 * lineHeight), QPoint(0, 100 * lineHeight));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(shown(), before);
    wheel(QPoint(0, -1000 * lineHeight), QPoint(0, -1000 * lineHeight));
    EXPECT_TRUE(view->atBottom());
    // A notched wheel (no pixel count) moves whole rows, and a key drops the part-row.
    bar->setValue(10);
    wheel(QPoint(0, -5), QPoint(0, -5));
    wheel(QPoint(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 10 + QApplication::wheelScrollLines());
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(shown(), before);
    pane.destroy();
}

TEST_F(TextViewTest, LongRowsScrollSidewaysOnlyWithHScroll) {
    const std::string wide = std::string(400, 'w') + "\r\n";
    for (uint32_t style : {0u, static_cast<uint32_t>(ui::HScroll)}) {
        Pane pane(style);
        ui::TextView* view = open(pane, 50);
        pane.setItemText(50, wide);
        QScrollBar* bar = view->horizontalScrollBar();
        if (style) {
            EXPECT_GT(bar->maximum(), 0);
            QTest::keyClick(view, Qt::Key_Right);
            EXPECT_GT(bar->value(), 0);
        } else {
            EXPECT_EQ(bar->maximum(), 0) << "cut at the edge";
        }
        pane.destroy();
        flushDeletes();
    }
}

TEST_F(TextViewTest, ReadResultWindowShowsTheWholeDump) {
    std::vector<uint8_t> bytes(0x100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    StubContext context;
    MemoryArea area(context);
    ReadResultDialog& dialog = area.readResultDialog();
    ui::TextView* view = open(dialog, readresult::Dump);
    ASSERT_NE(view, nullptr) << "the dump is shown by the text view";
    dialog.setItemText(readresult::Dump, FormatHexDump(bytes.data(), bytes.size(), 0));
    EXPECT_EQ(view->rowCount(), 65538u);  // the header, 65536 rows, the end after the last
    const QStringList first = view->shownText().section('\n', 0, 1).split('\n');
    EXPECT_TRUE(first[0].contains("Addr  0  1  2"));
    EXPECT_TRUE(first[1].startsWith(" 0000000 00 07 0E")) << first[1].toStdString();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    QApplication::processEvents();
    view->viewport()->repaint();
    EXPECT_EQ(view->paintedThrough(), 65538u);
    const QString last = view->shownText().section('\n', 65536, 65536);
    EXPECT_TRUE(last.startsWith(" 00FFFF0 ")) << last.toStdString();
    // Rows are cut, not scrolled: the dump's rows must fit its width.
    EXPECT_LE(view->fontMetrics().horizontalAdvance(last) + 8, view->viewport()->width());
    dialog.destroy();
}
