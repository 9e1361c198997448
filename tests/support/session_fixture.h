#pragma once
// A session on the headless backend: a MainTestDialog created (window initialisation run)
// over any board, with helpers to build a run list and run it to its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/main_test_dialog.h"
#include "ui/headless_backend.h"

class HeadlessSession {
  public:
    explicit HeadlessSession(BoardLibrary& board);
    ~HeadlessSession();

    MainTestDialog& session() { return *session_; }
    ui::HeadlessBackend& boxes() { return backend_; }

    void setRunList(const std::vector<std::string>& names);
    // Presses テスト実行 and serves the window until the run has ended (or the limit passed).
    MainTestDialog::RunCommandResult run(int limitMs = 60000);
    // Starts a run without waiting for its end.
    MainTestDialog::RunCommandResult start();
    bool waitForEnd(int limitMs = 60000);
    std::string status() const;
    bool statusRed() const;

  private:
    ui::HeadlessBackend backend_;
    std::unique_ptr<MainTestDialog> session_;
    uint64_t runsBefore_ = 0;
};
