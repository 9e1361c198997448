/*
 * Gives a test the context that board tests expect, with a fake board and plain members behind it.
 * Helpers called with it record their board calls, notices, measurements and diagnosis data here,
 * where the test can look at them afterwards. There is no run behind it, so nothing signals
 * completion or cancels.
 */
#pragma once
// A test context over a fake board, for tests that open one test's windows or call its
// helpers without a session around them. Its notices are counted, not shown.
#include <array>
#include <string>
#include <vector>

#include "boardtests/test_context.h"
#include "fake_board.h"

class StubContext : public TestContext {
  public:
    FakeBoard& fake() { return fakeBoard_; }
    // Returns at once and drops the text; only the count can be checked.
    void showNotice(const std::string&, const std::string&) override { ++notices; }
    void noteForOperator(const std::string& text) override { notes.push_back(text); }
    int notices = 0;
    std::vector<std::string> notes;

    // The same object as fake(), so answers scripted there apply to the code under test.
    BoardLibrary& board() override { return fakeBoard_; }
    BoardHandle boardHandle() const override { return 0; }
    ui::TextLog& logPane() override { return logPane_; }
    // Null events and null scan areas below limit this stub to code that neither waits for a
    // notification nor reads scan data.
    platform::AutoResetEvent* testDoneEvent() override { return nullptr; }
    platform::AutoResetEvent* cancelEvent() override { return nullptr; }
    std::atomic<int32_t>& notifyResult() override { return notifyResult_; }
    bool cancelRequested() const override { return false; }
    uint8_t* scanAreaOfBank(int) const override { return nullptr; }
    uint8_t* scanBankHostAddress(int) const override { return nullptr; }
    diagnosis::TestDiagnosis& testDiagnosis() override { return testDiagnosis_; }
    std::vector<Measurement>& testMeasurements() override { return testMeasurements_; }
    std::mutex& diagnosisLock() override { return diagnosisLock_; }
    diagnosis::ImageFlowRecorder& imageFlow() override { return imageFlow_; }
    // Handed out by reference, so entries the code adds stay for later calls.
    std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>>& unreadScanErrorCounters() override {
        return unreadScanErrorCounters_;
    }

  private:
    FakeBoard fakeBoard_;
    ui::TextLog logPane_;
    std::atomic<int32_t> notifyResult_{0};
    diagnosis::TestDiagnosis testDiagnosis_;
    std::vector<Measurement> testMeasurements_;
    std::mutex diagnosisLock_;
    diagnosis::ImageFlowRecorder imageFlow_;
    std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>> unreadScanErrorCounters_;
};
