// The worker's passes against the window thread: a pass never waits for the window to show
// it, and the window shows the newest pass when it gets to it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "session/main_test_dialog.h"
#include "session/run_observer.h"
#include "support/fake_board.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// Counts the worker's resets and holds it in the reset of one pass until released (at the
// latest when the gate goes, before the session is torn down).
class ResetGate {
  public:
    ResetGate(FakeBoard& board, int holdAt) : holdAt_(holdAt) {
        board.afterCall = [this](const BoardCall& c) {
            if (c.op != "BoardReset") return;
            std::unique_lock lock(m_);
            if (++resets_ == holdAt_) {
                held_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
            }
            lock.unlock();
            ui::wakeWindowThread();
        };
    }
    ~ResetGate() { release(); }
    int resets() {
        std::lock_guard guard(m_);
        return resets_;
    }
    // Waits without serving the window thread.
    bool waitHeld() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 10s, [this] { return held_; });
    }
    void release() {
        std::lock_guard guard(m_);
        released_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int holdAt_;
    int resets_ = 0;
    bool held_ = false, released_ = false;
};

}  // namespace

TEST(TestRunner, PassesGoOnWhileTheWindowThreadServesNothing) {
    FakeBoard board;
    HeadlessSession h(board);
    ResetGate gate(board, 30);
    MainTestDialog& s = h.session();
    h.setRunList({"リセット", "リセット"});
    s.setItemText(RepeatCount, "20");
    ASSERT_EQ(h.start(), MainTestDialog::RunCommandResult::Started);
    // The run's start is served; then the window thread is busy elsewhere, and the worker
    // reaches pass 15 on its own.
    ASSERT_TRUE(ui::waitPumping([&] { return gate.resets() > 0; }, 10s));
    ASSERT_TRUE(gate.waitHeld()) << "the worker stopped at " << gate.resets() << " resets";

    // The window gets to the counter: it shows the pass going on, not one of those before.
    EXPECT_TRUE(ui::waitPumping([&] { return s.itemText(PassCounter) == "15"; }, 10s))
        << s.itemText(PassCounter);
    gate.release();
    ASSERT_TRUE(h.waitForEnd(10000));
    EXPECT_EQ(gate.resets(), 40);
    EXPECT_EQ(s.itemText(PassCounter), "20") << "the last pass, exactly";
    EXPECT_EQ(h.status(), "正常終了");
}

TEST(TestRunner, ACancelledRunShowsThePassItStoppedIn) {
    FakeBoard board;
    HeadlessSession h(board);
    MainTestDialog& s = h.session();
    board.afterCall = [&](const BoardCall& c) {
        if (c.op == "BoardReset" && board.callsOf("BoardReset").size() == 7)
            ui::runOnWindowThread([&] { s.userClick(Cancel); });
    };
    h.setRunList({"リセット", "リセット"});
    s.setItemText(RepeatCount, "50");
    h.run();
    EXPECT_EQ(board.callsOf("BoardReset").size(), 7u);
    EXPECT_EQ(s.itemText(PassCounter), "4");
    EXPECT_EQ(h.status(), "キャンセル");
}

namespace {

// At each test's end as the record sees it (its verdict line is out by then): how many tests
// the session lists as finished.
class ListedAtEachEnd final : public RunObserver {
  public:
    explicit ListedAtEachEnd(MainTestDialog& s) : s_(s) {}
    void runStarted(const RunStart&) override {}
    void testEnded(const TestEnd&) override {
        std::lock_guard guard(s_.session().diagnosisLock());
        listed_.push_back(s_.session().executedTests().size());
    }
    void runEnded(const RunEnd&) override {}
    std::vector<std::size_t> listed() const { return listed_; }

  private:
    MainTestDialog& s_;
    std::vector<std::size_t> listed_;
};

}  // namespace

TEST(TestRunner, ATestIsListedAsFinishedBeforeItsVerdictLineShows) {
    // A stop's report lists the tests the session holds as finished: one whose verdict line is
    // already in the log must be among them.
    FakeBoard board;
    HeadlessSession h(board);
    MainTestDialog& s = h.session();
    ListedAtEachEnd watch(s);
    s.session().setRunObserver(&watch);
    h.setRunList({"リセット", "リセット"});
    s.setItemText(RepeatCount, "2");
    h.run();
    s.session().setRunObserver(nullptr);
    EXPECT_EQ(h.status(), "正常終了");
    EXPECT_EQ(watch.listed(), (std::vector<std::size_t>{1, 2, 3, 4}));
}
