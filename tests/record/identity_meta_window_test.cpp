// 基板情報 in the Qt window: --meta fills its metadata field, a line --meta would refuse is
// refused there with every field kept, and what the field holds goes into the record header.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/window_mode.h"
#include "platform/files.h"
#include "record/record_reader.h"
#include "session/main_test_dialog.h"
#include "session/qt_window_fixture.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

namespace {

// Matches by the start of the title and skips hidden windows, so null also means "not open yet"
// and the script can poll with it.
QWidget* topLevelTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(title)) return w;
    return nullptr;
}

// Compares the whole text; the first match among all descendants wins, null when there is none.
QPushButton* buttonOf(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

constexpr int kIdentityCommand = 0x20;  // 基板情報(&S)... of the main window's menu

}  // namespace

TEST(IdentityMetaWindow, MetaFillsTheFieldAndTheFieldGoesIntoTheRecord) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    std::string results = scratchPath("identity_meta_results");
    // A record left by an earlier run would break the count of exactly one record file checked at
    // the end.
    std::filesystem::remove_all(platform::pathFromUtf8(results));
    WindowStart start;
    start.resultsDir = results;
    start.serial = "SN-M1";
    start.meta = {{"lot", "L-9"}, {"fixture", "治具 A"}};

    QString shownAtFirst, textAfterTab, keptAfterRefusal;
    bool openAfterRefusal = false;
    // The script's place: 0 opens the dialog, 1 edits it, 2 starts a run, 3 waits for its end, 4
    // has closed the window. An early return leaves the step as it is, so the next tick tries
    // again.
    int step = 0;
    uint64_t runsBefore = 0;
    BoxAnswerer boxes;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        QWidget* main = topLevelTitled(QStringLiteral("ZorvaneⅡ基板"));
        Session* session = sessionPointer();
        MainTestDialog* s = session ? &session->window() : nullptr;
        if (!main || !s) return;
        if (step == 0) {
            step = 1;
            // Opened from its own call: its modal loop must not hold this script up.
            QTimer::singleShot(0, &script, [s] { s->userSystemCommand(kIdentityCommand); });
        } else if (step == 1) {
            QWidget* box = topLevelTitled(QStringLiteral("基板情報"));
            if (!box) return;
            auto* field = box->findChild<QPlainTextEdit*>();
            QPushButton* ok = buttonOf(box, QStringLiteral("OK"));
            if (!field || !ok) return;
            shownAtFirst = field->toPlainText();
            // Tab leaves the field as in a native dialog; it types no tab into it.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            // sendEvent delivers the key before it returns, so the text read next already shows
            // its effect.
            QApplication::sendEvent(field, &tab);
            textAfterTab = field->toPlainText();
            field->setPlainText(QStringLiteral("lot=L-10\nlot no=3"));
            ok->click();  // refused: the box answerer closes the message
            openAfterRefusal = box->isVisible();
            keptAfterRefusal = field->toPlainText();
            // The empty line in the middle is accepted and adds no entry; a key may hold a dot and
            // a value a blank.
            field->setPlainText(QStringLiteral("lot=L-10\n\nwork.order=WO 5"));
            ok->click();
            step = 2;
        } else if (step == 2) {
            if (topLevelTitled(QStringLiteral("基板情報"))) return;
            s->addString(mainwin::RunList, "リセット");
            // Taken before the click, so that even a run that ends at once raises the count above
            // it.
            runsBefore = s->session().completedRuns();
            step = 3;
            if (auto* run = buttonOf(main, QStringLiteral("テスト実行"))) run->click();
        } else if (step == 3 && s->session().completedRuns() > runsBefore) {
            // Set before the close, so that a later tick cannot close the window again.
            step = 4;
            main->close();
        }
    });
    script.start(20);
    // The timer ticks inside this call, which ends after step 3 closes the main window.
    EXPECT_EQ(runWindowMode(*board, "", {}, start), 0);
    script.stop();
    flushDeletes();

    EXPECT_EQ(textAfterTab, shownAtFirst);
    EXPECT_EQ(shownAtFirst, QStringLiteral("lot=L-9\nfixture=治具 A"));
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(keptAfterRefusal, QStringLiteral("lot=L-10\nlot no=3"));
    // One message in all: the second OK raised none.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "基板情報");
    EXPECT_EQ(boxes.seen[0].text.rfind("付加情報の2行目は KEY=VALUE", 0), 0u) << boxes.seen[0].text;
    // Shows that the script got to its end, and the window did not close early, before the record
    // is looked at.
    ASSERT_EQ(step, 4);
    auto files = record::recordFiles(results);
    ASSERT_EQ(files.size(), 1u);
    auto rec = record::loadRecord(files[0], error);
    ASSERT_TRUE(rec) << error;
    // The field replaces what --meta gave: L-9 became L-10 and the fixture entry is gone.
    EXPECT_EQ(rec->header["meta"].dump(), R"({"lot":"L-10","work.order":"WO 5"})");
    EXPECT_EQ(record::text(rec->header, "serial"), "SN-M1");
}
