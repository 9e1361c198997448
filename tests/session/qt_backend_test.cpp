// The Qt window backend: control state and widgets kept in step both ways, the keys and
// the close box, modal and owned windows, surfaces, log panes and message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "session/qt_window_fixture.h"
#include "ui/qt/text_view.h"
#include "ui/text_log.h"
#include "ui/window_thread.h"

namespace {

using ui::ControlKind;

// Positions and sizes are in dialog units, not pixels. The tests address controls by the ids given
// here, so changing an id, a style or the 240 by 160 size means changing the expectations too.
ui::DialogTemplate sampleTemplate() {
    ui::DialogTemplate t;
    t.title = "サンプル";
    t.width = 240;
    t.height = 160;
    // GroupStart on 11 and again on 14 splits the radio buttons into two groups: 11 to 13, and 14
    // alone.
    t.controls = {
        {10, ControlKind::CheckBox, "チェック", 4, 4, 60, 10},
        {11, ControlKind::RadioButton, "A", 4, 16, 30, 10, ui::GroupStart},
        {12, ControlKind::RadioButton, "B", 36, 16, 30, 10},
        {13, ControlKind::RadioButton, "C", 68, 16, 30, 10},
        {14, ControlKind::RadioButton, "D", 100, 16, 30, 10, ui::GroupStart},
        {20, ControlKind::Edit, "", 4, 30, 60, 14},
        {21, ControlKind::Edit, "", 70, 30, 80, 30, ui::MultiLine},
        {22, ControlKind::ComboBox, "", 4, 48, 60, 60, ui::Sorted},
        {30, ControlKind::Frame, "", 160, 4, 40, 30},
        {40, ControlKind::PushButton, "実行", 4, 66, 40, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "OK", 190, 140, 40, 14},
        {50, ControlKind::Edit, "", 4, 84, 180, 50, ui::ReadOnly | ui::MultiLine | ui::VScroll},
    };
    return t;
}

// Records what the backend reports so a test can compare the exact sequence. onCancel and onClose
// only note the event, and onOk ends the dialog only when endOnOk is set, so Escape or the close
// box leaves the window open.
class SampleDialog : public ui::Dialog {
  public:
    SampleDialog() : ui::Dialog(sampleTemplate()) {}
    std::vector<std::pair<int, ui::Notify>> commands;
    std::vector<std::string> ends;  // ok, cancel, close as they came
    bool endOnOk = false;
    int paints = 0;

    // Each call overwrites surface 30 with red. A test that draws another colour can therefore
    // tell whether the dialog was asked to redraw, both by the count and by the pixels.
    void onPaint() override {
        ++paints;
        surface(30).fill(ui::kRed);
    }

  protected:
    void onCommand(int id, ui::Notify code) override { commands.emplace_back(id, code); }
    void onOk() override {
        ends.push_back("ok");
        if (endOnOk) endDialog(ui::IDOK);
    }
    void onCancel() override { ends.push_back("cancel"); }
    void onClose() override { ends.push_back("close"); }
};

// Opens one SampleDialog per test and waits until it is exposed, since mouse and paint events need
// a shown window. The backend is declared before the dialog, so it is destroyed after it.
class QtBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::setBackend(&backend);
        dialog.create();
        win = ui::windowOf(dialog);
        ASSERT_NE(win, nullptr);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    }
    // The order matters: the dialog lets go of its window, the deferred widget deletions run, and
    // only then is the backend taken away. The call to destroy also comes after tests that have
    // already destroyed the dialog themselves.
    void TearDown() override {
        dialog.destroy();
        flushDeletes();
        ui::setBackend(nullptr);
    }
    template <class W>
    W* widget(int id) {
        // Gives null both for an id without a widget and for a widget of another class, so a
        // lookup also checks which Qt class stands for the control.
        return dynamic_cast<W*>(ui::controlWidget(dialog, id));
    }

    ui::QtBackend backend;
    SampleDialog dialog;
    QWidget* win = nullptr;
};

}  // namespace

// Drives the dialog's side only and reads the widgets. Qt widgets emit change signals for
// programmatic changes too, so the empty command list at the end shows that none of these calls
// came back as an operator's action.
TEST_F(QtBackendTest, StateReachesWidgetsWithoutEchoingCommands) {
    dialog.setItemText(20, "abc");
    // The dialog's text uses \r\n while the Qt widget holds \n, so the backend has to translate on
    // the way in.
    dialog.setItemText(21, "line 1\r\nline 2");
    dialog.checkItem(10, true);
    // Added as b, a into a sorted box, the rows become a=0 and b=1; selecting row 1 must therefore
    // show "b", the string that was added first.
    dialog.addString(22, "b");
    dialog.addString(22, "a");
    dialog.setCurrentSelection(22, 1);
    dialog.enableItem(40, false);
    dialog.showItem(20, false);
    dialog.checkRadioButton(11, 13, 12);
    dialog.setTitle("新しい題");
    EXPECT_EQ(widget<QLineEdit>(20)->text(), "abc");
    EXPECT_TRUE(widget<QLineEdit>(20)->isHidden());
    EXPECT_EQ(widget<QPlainTextEdit>(21)->toPlainText(), "line 1\nline 2");
    EXPECT_TRUE(widget<QCheckBox>(10)->isChecked());
    auto* combo = widget<QComboBox>(22);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "a");
    EXPECT_EQ(combo->currentText(), "b");
    EXPECT_FALSE(widget<QPushButton>(40)->isEnabled());
    EXPECT_TRUE(widget<QRadioButton>(12)->isChecked());
    EXPECT_EQ(win->windowTitle(), "新しい題");
    EXPECT_TRUE(dialog.commands.empty());
}

// The opposite direction: real mouse and key events on the widgets must change the dialog's state
// and arrive as commands. The calls made on the dialog in between must add nothing to the list
// compared at the end.
TEST_F(QtBackendTest, OperatorActionsReachTheDialog) {
    using N = ui::Notify;
    QTest::mouseClick(widget<QCheckBox>(10), Qt::LeftButton);
    EXPECT_TRUE(dialog.isChecked(10));

    // Checks 14 first, so the clicks on 12 and 13 can show that exclusion stops at the group
    // boundary.
    dialog.checkRadioButton(11, 14, 14);
    QTest::mouseClick(widget<QRadioButton>(12), Qt::LeftButton);
    QTest::mouseClick(widget<QRadioButton>(13), Qt::LeftButton);
    EXPECT_FALSE(dialog.isChecked(11));
    EXPECT_FALSE(dialog.isChecked(12));
    EXPECT_TRUE(dialog.isChecked(13));
    EXPECT_TRUE(dialog.isChecked(14)) << "another group";
    EXPECT_FALSE(widget<QRadioButton>(12)->isChecked());

    QTest::keyClicks(widget<QLineEdit>(20), "1f");
    EXPECT_EQ(dialog.itemText(20), "1f");
    // Three key presses make three EditChanged commands, which the loop below adds to the expected
    // list. Return puts \n in the widget and must read back from the dialog as \r\n.
    QTest::keyClicks(widget<QPlainTextEdit>(21), "a");
    QTest::keyClick(widget<QPlainTextEdit>(21), Qt::Key_Return);
    QTest::keyClicks(widget<QPlainTextEdit>(21), "b");
    EXPECT_EQ(dialog.itemText(21), "a\r\nb");

    dialog.addString(22, "x");
    dialog.addString(22, "y");
    // Adding strings selects nothing, so the first Down key moves from no selection to row 0 and
    // sends one SelectionChanged.
    widget<QComboBox>(22)->setFocus();
    QTest::keyClick(widget<QComboBox>(22), Qt::Key_Down);
    EXPECT_EQ(dialog.currentSelection(22), 0);

    QTest::mouseClick(widget<QPushButton>(40), Qt::LeftButton);
    // Only the click made while the button was enabled counts: the second one reaches a disabled
    // widget, so 40 appears once in the expected list.
    dialog.enableItem(40, false);
    QTest::mouseClick(widget<QPushButton>(40), Qt::LeftButton);

    std::vector<std::pair<int, N>> expected = {{10, N::Clicked},
                                               {12, N::Clicked},
                                               {13, N::Clicked},
                                               {20, N::EditChanged},
                                               {20, N::EditChanged}};
    for (int i = 0; i < 3; ++i) expected.emplace_back(21, N::EditChanged);
    expected.emplace_back(22, N::SelectionChanged);
    expected.emplace_back(40, N::Clicked);
    EXPECT_EQ(dialog.commands, expected);
}

// Builds its own dialog because the sample template has no list box. It therefore has to do by
// hand what the fixture does: set the backend, destroy the dialog, flush the deletions and clear
// the backend, in that order.
TEST(QtListBox, SeveralSelectionsWithCtrlAndShiftClicks) {
    ui::QtBackend backend;
    ui::setBackend(&backend);
    struct Runs : ui::Dialog {
        Runs()
            : ui::Dialog([] {
                  ui::DialogTemplate t;
                  t.title = "一覧";
                  t.width = 120;
                  t.height = 100;
                  t.controls = {
                      {60, ControlKind::ListBox, "", 4, 4, 112, 90, ui::VScroll | ui::MultiSelect}};
                  return t;
              }()) {}
        int changes = 0;
        void onCommand(int, ui::Notify code) override {
            if (code == ui::Notify::SelectionChanged) ++changes;
        }
    } d;
    ASSERT_TRUE(d.create());
    for (const char* s : {"a", "b", "c", "d", "e"}) d.addString(60, s);
    QWidget* win = ui::windowOf(d);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    auto* list = dynamic_cast<QListWidget*>(ui::controlWidget(d, 60));
    ASSERT_NE(list, nullptr);
    // The click goes to the viewport because visualItemRect is in viewport coordinates, not those
    // of the list widget with its frame.
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                          list->visualItemRect(list->item(row)).center());
    };
    // The plain click selects {0} and sets the anchor, and the Shift click extends it to {0, 1,
    // 2}. The Ctrl click on 4 then adds that row and the one on 1 removes it, leaving {0, 2, 4}.
    click(0, {});
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(d.selectedItems(60), (std::vector<int>{0, 1, 2}));
    click(4, Qt::ControlModifier);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(d.selectedItems(60), (std::vector<int>{0, 2, 4}));
    // With several rows selected the answer is 0, the first selected row, although row 1 was
    // clicked last.
    EXPECT_EQ(d.currentSelection(60), 0);
    // Four clicks each change the selection. The bound is a minimum, so more than one notification
    // for a click is accepted.
    EXPECT_GE(d.changes, 4);
    // The other way: what the dialog sets is what the list shows, without a command.
    const int changes = d.changes;
    // Row 3 is "d". Deleting row 0 moves it up to row 2, and the selection has to move with it in
    // both the widget and the dialog.
    d.setSelectedItems(60, {3});
    d.deleteString(60, 0);
    std::vector<int> shown;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) shown.push_back(i);
    EXPECT_EQ(shown, (std::vector<int>{2}));
    EXPECT_EQ(d.selectedItems(60), (std::vector<int>{2}));
    EXPECT_EQ(d.changes, changes);
    d.destroy();
    flushDeletes();
    ui::setBackend(nullptr);
}

// Escape, the close box and Return on the default button must arrive as three different calls, in
// that order. None of them ends this dialog, as endOnOk is false.
TEST_F(QtBackendTest, KeysAndCloseBox) {
    QTest::keyClick(win, Qt::Key_Escape);
    win->close();
    widget<QPushButton>(ui::IDOK)->setFocus();
    QTest::keyClick(widget<QPushButton>(ui::IDOK), Qt::Key_Return);
    EXPECT_EQ(dialog.ends, (std::vector<std::string>{"cancel", "close", "ok"}));
    EXPECT_TRUE(dialog.isOpen()) << "the dialog decides whether it ends";
    EXPECT_TRUE(win->isVisible());
}

TEST_F(QtBackendTest, SizesFromDialogUnits) {
    QSize base = ui::dialogBaseUnits(ui::dialogFont(dialog.dialogTemplate()));
    auto pixels = [&](int w, int h) {
        ui::Size s = backend.pixelSize(dialog, w, h);
        return QSize(s.width, s.height);
    };
    // Four horizontal and eight vertical dialog units make one base unit, so pixelSize(4, 8) must
    // equal the base size exactly.
    EXPECT_EQ(pixels(4, 8), base);
    EXPECT_EQ(win->size(), pixels(240, 160));
    // Adding half the divisor rounds to the nearest pixel. With a base of 6 by 12, x is (4*6+2)/4
    // = 6 and y is (66*12+4)/8 = 99.
    EXPECT_EQ(
        widget<QPushButton>(40)->geometry(),
        QRect(QPoint((4 * base.width() + 2) / 4, (66 * base.height() + 4) / 8), pixels(40, 14)));
    EXPECT_EQ(dialog.surface(30).size(), dialog.controlPixelSize(30));
    // A 9-point gothic face: the units the dialog templates are laid out in, give or take a pixel.
    EXPECT_NEAR(base.width(), 6, 1);
    EXPECT_NEAR(base.height(), 12, 1);
}

// A line set before the window opens (the database found unreachable at start) shows with
// it, below the controls, and a long one never widens the window.
TEST(QtStatusLine, ALineSetBeforeTheWindowOpensShowsWithIt) {
    // Does not use the fixture, whose SetUp has already created the window before a test body
    // runs.
    ui::QtBackend backend;
    ui::setBackend(&backend);
    {
        // The inner block ends the dialog's life before the deletions are flushed and the backend
        // is cleared.
        SampleDialog dialog;
        dialog.setStatusLine(std::string(300, 'x'));
        ASSERT_TRUE(dialog.create());
        QWidget* win = ui::windowOf(dialog);
        auto* line = win->findChild<QLabel*>(QStringLiteral("statusLine"));
        ASSERT_NE(line, nullptr);
        // The window is never shown here, so isVisible would be false for every child. isHidden
        // tells whether the line itself was hidden.
        EXPECT_FALSE(line->isHidden());
        const ui::Size units = backend.pixelSize(dialog, 240, 160);
        EXPECT_EQ(win->width(), units.width);
        // The line adds its own height below the template's area, so the 160 units stay free for
        // the controls.
        EXPECT_EQ(win->height(), units.height + line->height());
        dialog.destroy();
    }
    flushDeletes();
    ui::setBackend(nullptr);
}

// The middle pixel shows the red that onPaint put on the surface; the corner belongs to the border
// drawn around it.
TEST_F(QtBackendTest, FramePaintsTheDialogSurface) {
    dialog.repaintNow();
    EXPECT_GT(dialog.paints, 0);
    QImage shot = ui::controlWidget(dialog, 30)->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::black)) << "the black frame";
}

TEST_F(QtBackendTest, OwnSurfaceUpdatesShowTheSurfaceWithoutAPaintHandler) {
    // What a handler draws stays: only the window system's paints let the dialog redraw.
    QCoreApplication::processEvents();
    int before = dialog.paints;
    // The widget's own paint event tells when the update has been shown.
    struct PaintSeen : QObject {
        int paints = 0;
        // Returning false passes the event on, so the widget still paints as usual while it is
        // counted.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } seen;
    QWidget* frame = ui::controlWidget(dialog, 30);
    frame->installEventFilter(&seen);
    // The wait is for the widget's own paint: checking the dialog's count straight after
    // updateSurface would pass even if the repaint had not happened yet.
    dialog.surface(30).fill({0, 255, 0});
    dialog.updateSurface(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.paints > 0; }, 10000));
    frame->removeEventFilter(&seen);
    EXPECT_EQ(dialog.paints, before) << "the widget repainted without asking the dialog";
    dialog.repaintNow();
    EXPECT_EQ(dialog.paints, before + 1);
}

TEST_F(QtBackendTest, DelayedCallRunsOnceItsDelayHasPassed) {
    EXPECT_GE(backend.displayFrame().count(), 1);
    EXPECT_LE(backend.displayFrame().count(), 50);
    QElapsedTimer clock;
    clock.start();
    // The value -1 stands for "not run yet". The call writes to this local by reference, so the
    // test pumps until it has run. The clock starts before the call is posted, so at least 30 ms
    // must show.
    qint64 ranAt = -1;
    ui::postToWindowThreadAfter(std::chrono::milliseconds(30), [&] { ranAt = clock.elapsed(); });
    EXPECT_EQ(ranAt, -1) << "not at once";
    EXPECT_TRUE(pumpUntil([&] { return ranAt >= 0; }, 5000));
    EXPECT_GE(ranAt, 30);
}

TEST_F(QtBackendTest, LogPaneCatchesUpWithItsLog) {
    ui::TextLog log;
    log.append("first\r\n");
    dialog.attachLog(50, &log);
    auto* pane = widget<ui::TextView>(50);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->shownText(), "first\n") << "shown when attached";

    // Appends from another thread while the window thread is held in join, so the pane can only
    // catch up afterwards. Joining first also means the text compared below is final.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) log.append("line " + std::to_string(i) + " ログ\r\n");
    });
    writer.join();
    // A condition that is never true makes this a plain wait that serves events for three refresh
    // periods.
    pumpUntil([] { return false; }, 3 * ui::kLogRefreshMs);
    QString expected = QString::fromStdString(log.text()).remove('\r');
    EXPECT_EQ(pane->shownText(), expected);
    QScrollBar* bar = pane->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the end while it is there";

    bar->setValue(0);
    log.append("more\r\n");
    pumpUntil([] { return false; }, 3 * ui::kLogRefreshMs);
    EXPECT_TRUE(pane->shownText().endsWith("more\n"));
    EXPECT_EQ(bar->value(), 0) << "an operator reading further up is left there";

    // No events are pumped between replace and the check, so repaintNow alone must bring the pane
    // up to date.
    log.replace("画像データ取得要求が失敗しました。");
    dialog.repaintNow();
    EXPECT_EQ(pane->shownText().toStdString(), "画像データ取得要求が失敗しました。");
    EXPECT_EQ(dialog.itemText(50), "画像データ取得要求が失敗しました。");
    dialog.setItemText(50, "");
    dialog.repaintNow();
    EXPECT_TRUE(pane->shownText().isEmpty());
    // The log is a local that ends with this body while the dialog lives on until TearDown, so it
    // has to be detached here.
    dialog.attachLog(50, nullptr);
}

TEST_F(QtBackendTest, ModalDialogAndOwnedWindow) {
    SampleDialog child;
    ASSERT_TRUE(child.create(&dialog));
    QWidget* childWin = ui::windowOf(child);
    ASSERT_NE(childWin, nullptr);
    EXPECT_TRUE(childWin->isWindow());
    EXPECT_EQ(childWin->parentWidget(), nullptr) << "a window of its own, not kept over its owner";
    EXPECT_FALSE(child.create(&dialog)) << "one window at a time";

    SampleDialog modal;
    modal.endOnOk = true;
    // Must be set before doModal, which does not return until the dialog ends; the timer fires
    // inside its event loop. Without endOnOk the click on OK would not end it.
    QTimer::singleShot(30, [&] {
        QWidget* m = ui::windowOf(modal);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->isModal());
        EXPECT_EQ(m->parentWidget(), win) << "a modal window stays over its owner";
        QTest::mouseClick(ui::controlWidget(modal, ui::IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(modal.doModal(&dialog), ui::IDOK);
    EXPECT_FALSE(modal.isOpen());
    EXPECT_TRUE(child.isOpen());

    dialog.destroy();  // the owner takes its owned window with it
    EXPECT_FALSE(child.isOpen());
    EXPECT_EQ(ui::windowOf(child), nullptr);
}

// Calls the backend directly, without setBackend or a dialog. Each case pairs an icon flag with
// the Qt icon it must become, and a pressed button with the id it must return.
TEST(QtMessageBox, IconsAndAnswers) {
    ui::QtBackend backend;
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        int result;
    };
    const Case cases[] = {
        {ui::MB_OK | ui::MB_ICONSTOP, QMessageBox::Ok, QMessageBox::Critical, ui::IDOK},
        {ui::MB_OK | ui::MB_ICONINFORMATION, QMessageBox::Ok, QMessageBox::Information, ui::IDOK},
        {ui::MB_YESNO | ui::MB_ICONQUESTION, QMessageBox::No, QMessageBox::Question, ui::IDNO},
        {ui::MB_YESNO | ui::MB_ICONWARNING, QMessageBox::Yes, QMessageBox::Warning, ui::IDYES},
        {ui::MB_OKCANCEL, QMessageBox::Cancel, QMessageBox::NoIcon, ui::IDCANCEL},
    };
    for (const auto& c : cases) {
        // The answerer has to exist before the blocking call. A new one for each case starts with
        // an empty record, so exactly one box must be seen.
        BoxAnswerer answerer(c.press);
        EXPECT_EQ(backend.messageBox(nullptr, "本文", "題名", c.flags), c.result);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "本文");
        EXPECT_EQ(answerer.seen[0].title, "題名");
        EXPECT_EQ(answerer.seen[0].icon, c.icon);
    }
}

// Choosing an existing file in a save box asks before replacing it, unless the caller
// replaces without asking; either way the chosen path comes back.
TEST(QtFileDialog, SaveAsksBeforeReplacingUnlessTold) {
    ui::QtBackend backend;
    // The file must really exist, or the Save case would have nothing to ask about.
    const std::string existing = writeTextFile("existing.dat", "old");
    const struct {
        ui::FileDialogKind kind;
        bool asks;
    } cases[] = {{ui::FileDialogKind::Save, true}, {ui::FileDialogKind::SaveReplacing, false}};
    for (const auto& c : cases) {
        bool sawDialog = false, asked = false;
        QTimer driver;
        // Runs every 10 ms while fileDialog blocks. One tick picks the file and a later one
        // answers the replace question if it appears.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    asked = true;
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                }
            }
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* files = qobject_cast<QFileDialog*>(w);
                // Without the sawDialog test, each tick would select and accept again while the
                // box is still open.
                if (!files || !files->isVisible() || sawDialog) continue;
                sawDialog = true;
                files->selectFile(QString::fromStdString(existing));
                // Queued so that this slot returns first. A direct call would stay inside it while
                // the replace question is open, and that question is answered by a later tick.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            }
        });
        driver.start(10);
        auto chosen = backend.fileDialog(nullptr, c.kind, "existing.dat", "*.*");
        driver.stop();
        EXPECT_TRUE(sawDialog);
        EXPECT_EQ(asked, c.asks);
        ASSERT_TRUE(chosen.has_value());
        // Compares canonical paths, so two spellings of the same file count as equal.
        EXPECT_EQ(QFileInfo(QString::fromStdString(*chosen)).canonicalFilePath(),
                  QFileInfo(QString::fromStdString(existing)).canonicalFilePath());
    }
}

// The DSP program's box: "*.idm" in the name box, every file as the filter.
TEST(QtFileBoxes, AProposalWithWildCardsStandsInTheNameBoxBesideTheFilterAskedFor) {
    ui::QtBackend backend;
    QString name;
    QStringList filters;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* files = qobject_cast<QFileDialog*>(w);
            if (!files || !files->isVisible()) continue;
            // Name and filters are read before reject, which closes the box and makes fileDialog
            // return without a path.
            if (auto* edit = files->findChild<QLineEdit*>()) name = edit->text();
            filters = files->nameFilters();
            files->reject();
        }
    });
    driver.start(10);
    EXPECT_FALSE(backend.fileDialog(nullptr, ui::FileDialogKind::Open, "*.idm", "*.*"));
    driver.stop();
    EXPECT_EQ(name.toStdString(), "*.idm");
    EXPECT_EQ(filters, QStringList{QStringLiteral("すべてのファイル (*)")});
}
