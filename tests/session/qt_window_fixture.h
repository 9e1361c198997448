#pragma once
// The main window on the real Qt backend (offscreen platform), driven by mouse and key
// events on its widgets, plus a helper that answers message boxes as they appear.
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/main_test_dialog.h"
#include "support/pump.h"
#include "support/scratch.h"
#include "ui/qt/qt_backend.h"

class QWidget;

class QtWindowFixture {
  public:
    explicit QtWindowFixture(BoardLibrary& board, std::string configPath = {});
    ~QtWindowFixture();

    MainTestDialog& dialog() { return *dialog_; }
    QWidget* window() const;
    template <class W>
    W* widget(int id) const {
        return dynamic_cast<W*>(ui::controlWidget(*dialog_, id));
    }

    void click(int id);
    void selectRow(int listId, int row);
    void doubleClickRow(int listId, int row);
    void typeInto(int editId, const QString& text);
    std::vector<std::string> rows(int listId) const;
    int currentRow(int listId) const;
    void addToRunList(const std::vector<int>& catalogueIndices);
    // Presses テスト実行 and serves the window until the run has ended.
    bool runAndWait(int limitMs = 20000);
    QString status() const;
    QColor statusColor() const;
    // The text the log pane widget shows, after it has caught up.
    QString shownLog();

  private:
    ui::QtBackend backend_;
    std::unique_ptr<MainTestDialog> dialog_;
};

// Runs deferred deletions so windows closed by a test are gone before the next one.
void flushDeletes();

// Answers every message box that appears while it lives, and records what it saw.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~BoxAnswerer();
    struct Seen {
        std::string text, title;
        QMessageBox::Icon icon;
    };
    std::vector<Seen> seen;

  private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};
