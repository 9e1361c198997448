#pragma once
// The main window on the Win32 backend, driven through real window messages (BM_CLICK,
// LB_SETCURSEL with its notification, WM_SETTEXT) and read back from the controls.
#include <chrono>
#include <functional>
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

// Calls handle once with the next dialog box of this thread that none of the given windows
// is: a modal box's own loop serves the thread timer that looks for it.
class NextBox {
  public:
    NextBox(std::vector<HWND__*> known, std::function<void(HWND__*)> handle);
    ~NextBox();
    bool handled = false;

  private:
    std::vector<HWND__*> known_;
    std::function<void(HWND__*)> handle_;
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
    };
    std::vector<Seen> seen;
    int answer;

  private:
    uintptr_t timer_ = 0;
};
