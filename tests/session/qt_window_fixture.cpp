/*
 * Drives the main window in tests the way an operator would, with mouse and key events on its real
 * widgets. The constructor installs the Qt backend and opens the dialog; the helpers find a widget
 * by control id, act on it or read what it shows; the destructor undoes the setup in reverse. Runs
 * and log updates arrive through the event loop, so the waiting helpers pump it until a condition
 * holds. BoxAnswerer works from a timer because a message box blocks its caller.
 */
#include "session/qt_window_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "support/scratch.h"
#include "ui/qt/text_view.h"
#include "ui/window_thread.h"

QtWindowFixture::QtWindowFixture(BoardLibrary& board, std::string configPath) {
    ui::setBackend(&backend_);
    dialog_ = std::make_unique<MainTestDialog>(board);
    // Set before create, so the path is already in place when the window is built.
    dialog_->session().setConfigPath(std::move(configPath));
    dialog_->create();
    window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
}

// Tears down once whichever way the test left the dialog: still open, closed without teardown, or
// already torn down. The dialog goes before the backend is cleared.
QtWindowFixture::~QtWindowFixture() {
    if (dialog_->isOpen()) {
        dialog_->teardown();
        dialog_->destroy();
    } else if (!dialog_->tornDown()) {
        dialog_->teardown();
    }
    dialog_.reset();
    flushDeletes();
    ui::setBackend(nullptr);
}

QWidget* QtWindowFixture::window() const { return ui::windowOf(*dialog_); }

void QtWindowFixture::click(int id) {
    auto* b = widget<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << "no button " << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

void QtWindowFixture::selectRow(int listId, int row) {
    auto* l = widget<QListWidget>(listId);
    ASSERT_NE(l, nullptr);
    // A row scrolled out of view has its rectangle outside the viewport, where the click would
    // miss it.
    l->scrollToItem(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
}

void QtWindowFixture::doubleClickRow(int listId, int row) {
    auto* l = widget<QListWidget>(listId);
    ASSERT_NE(l, nullptr);
    l->scrollToItem(l->item(row));
    QPoint at = l->visualItemRect(l->item(row)).center();
    // A real double click starts with a plain click, which selects the row first.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
}

void QtWindowFixture::typeInto(int editId, const QString& text) {
    auto* e = widget<QLineEdit>(editId);
    ASSERT_NE(e, nullptr);
    e->setFocus();
    // Replaces the old content: select all, delete, then type key by key.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

std::vector<std::string> QtWindowFixture::rows(int listId) const {
    std::vector<std::string> out;
    auto* l = widget<QListWidget>(listId);
    for (int i = 0; l && i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
    return out;
}

int QtWindowFixture::currentRow(int listId) const {
    auto* l = widget<QListWidget>(listId);
    // Qt can keep a current row with nothing selected; that counts as -1 here.
    return l && !l->selectedItems().isEmpty() ? l->currentRow() : -1;
}

void QtWindowFixture::addToRunList(const std::vector<int>& indices) {
    for (int index : indices) {
        selectRow(mainwin::Catalogue, index);
        click(mainwin::Add);
    }
}

bool QtWindowFixture::runAndWait(int limitMs) {
    // Read before the click, so even a run that ends at once is noticed.
    uint64_t before = dialog_->session().completedRuns();
    click(mainwin::Run);
    return pumpUntil([&] { return dialog_->session().completedRuns() > before; }, limitMs);
}

QString QtWindowFixture::status() const { return widget<QLineEdit>(mainwin::StatusBox)->text(); }

QColor QtWindowFixture::statusColor() const {
    return widget<QLineEdit>(mainwin::StatusBox)->palette().color(QPalette::Text);
}

QString QtWindowFixture::shownLog() {
    // The pane's timer takes in the log at display rate: wait for it to have every row, as
    // long as a loaded machine needs, then a little more.
    auto* view = widget<ui::TextView>(mainwin::LogPane);
    pumpUntil([view] { return view->rowCount() == view->log().snapshot().lines; }, 5000);
    pumpUntil([] { return false; }, 2 * ui::kLogRefreshMs + 20);
    return view->shownText();
}

void flushDeletes() {
    // processEvents alone does not deliver deferred deletions, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Skips boxes already closed but not yet deleted.
            if (!box || !box->isVisible()) continue;
            seen.push_back(
                {box->text().toStdString(), box->windowTitle().toStdString(), box->icon()});
            QAbstractButton* b = box->button(answer_);
            // Falls back to the default button so a box without the wanted answer does not block
            // the test.
            if (!b) b = box->defaultButton();
            if (b) b->click();
        }
    });
    timer_.start();
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }
