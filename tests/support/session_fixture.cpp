/*
 * Runs a complete dialog without a screen. The constructor installs the headless backend and
 * creates the dialog, and the destructor undoes this in reverse. A run's end is recognised by the
 * session's count of completed runs rising above the value start() saved, so waitForEnd() belongs
 * after start().
 */
#include "support/session_fixture.h"

#include "ui/window_thread.h"

HeadlessSession::HeadlessSession(BoardLibrary& board) {
    // The backend must be in place before the dialog is created and stay until it is gone.
    ui::setBackend(&backend_);
    session_ = std::make_unique<MainTestDialog>(board);
    session_->create();
}

HeadlessSession::~HeadlessSession() {
    session_->teardown();
    session_->destroy();
    session_.reset();
    ui::setBackend(nullptr);
}

void HeadlessSession::setRunList(const std::vector<std::string>& names) {
    session_->resetContent(mainwin::RunList);
    for (const auto& n : names) session_->addString(mainwin::RunList, n);
}

MainTestDialog::RunCommandResult HeadlessSession::start() {
    // Saved before the command, so that even a run that ends at once is noticed.
    runsBefore_ = session_->session().completedRuns();
    return session_->runCommand();
}

bool HeadlessSession::waitForEnd(int limitMs) {
    return ui::waitPumping([&] { return session_->session().completedRuns() > runsBefore_; },
                           std::chrono::milliseconds(limitMs));
}

MainTestDialog::RunCommandResult HeadlessSession::run(int limitMs) {
    auto started = start();
    // A run that did not start would never raise the count, and waiting would use up the whole
    // limit.
    if (started == MainTestDialog::RunCommandResult::Started) {
        EXPECT_TRUE(waitForEnd(limitMs)) << "the run did not end";
    }
    return started;
}

std::string HeadlessSession::status() const { return session_->itemText(mainwin::StatusBox); }
bool HeadlessSession::statusRed() const {
    return session_->state(mainwin::StatusBox).color == ui::kRed;
}
