#pragma once
// The main window on the Win32 backend, driven through real window messages (BM_CLICK,
// LB_SETCURSEL with its notification, WM_SETTEXT) and read back from the controls.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/main_test_dialog.h"
#include "ui/win32/win32_backend.h"

struct HWND__;

class Win32WindowFixture {
  public:
    explicit Win32WindowFixture(BoardLibrary& board);
    ~Win32WindowFixture();

    ui::Win32Backend& backend() { return backend_; }
    MainTestDialog& dialog() { return *dialog_; }
    HWND__* window() const;
    HWND__* control(int id) const;

    void click(int id);
    void selectRow(int listId, int row);
    void typeInto(int editId, const std::string& text);
    std::vector<std::string> rows(int listId) const;
    int currentRow(int listId) const;
    void addToRunList(const std::vector<int>& catalogueIndices);
    // Presses テスト実行 and serves the window until the run has ended.
    bool runAndWait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The status box as it shows: its text, and the colour of that text (0xRRGGBB).
    std::string statusText() const;
    uint32_t statusColor() const;
    // The text the log pane control shows, after it has caught up.
    std::string shownLog();

  private:
    ui::Win32Backend backend_;
    std::unique_ptr<MainTestDialog> dialog_;
};

// Serves the window thread until done() holds or the limit passes.
bool pumpUntil(ui::Win32Backend& backend, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// The text of a window (UTF-8).
std::string windowTextOf(HWND__* window);

// Every text a box shows, for the messages of a failing test.
std::string boxTexts(HWND__* box);

// A step of a BoxSequence: takes the box in front if it is the one it expects and is ready,
// else leaves it (and is asked again).
using BoxStep = std::function<bool(HWND__*)>;

// Hands the dialog boxes (#32770) of this thread that come to the front, other than the given
// windows, to the steps in turn: a modal box's own loop serves the thread timer that looks for
// them. A box that no step takes, or one that stays in front long after its step answered
// it, fails the test and is ended, so a wrong turn ends the test instead of leaving it
// waiting on a box nobody answers.
class BoxSequence {
  public:
    BoxSequence(std::vector<HWND__*> known, std::vector<BoxStep> steps);
    ~BoxSequence();
    std::size_t handled() const { return next_; }
    // Long enough for the first file box of a new Wine prefix on a loaded machine.
    static constexpr unsigned long kPatienceMs = 15000;

    // The timer's turn: looks at the box in front.
    void look();

  private:
    std::vector<HWND__*> known_;                 // the program's own windows
    std::map<HWND__*, unsigned long> answered_;  // boxes answered or ended, and when
    std::map<HWND__*, unsigned long> waiting_;   // boxes no step took yet, since when
    std::vector<BoxStep> steps_;
    std::size_t next_ = 0;
    uintptr_t timer_ = 0;
};

// Answers every message box that appears while it lives (from a thread timer, which the
// boxes' own loops serve) and records what it saw.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(int answer = 1 /* IDOK */);
    ~BoxAnswerer();
    struct Seen {
        std::string text, caption;
        bool stopIcon = false;
        long left = 0, top = 0, right = 0, bottom = 0;  // where it showed
    };
    std::vector<Seen> seen;
    int answer;

  private:
    uintptr_t timer_ = 0;
};
