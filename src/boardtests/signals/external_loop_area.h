#pragma once
// The external loop test's area of the session: its parameter block, the A/D graph window
// and the state the test shares with its notification handler.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "boardlib/result_codes.h"
#include "boardtests/signals/ad_windows.h"
#include "platform/json_fwd.h"

namespace platform {
class IniFile;
}  // namespace platform
namespace ui {
class Dialog;
}

class TestContext;

struct ConnectorLoopParams {
    // The scan bank that carries the ramp; -1 when the bank list had no selection.
    int32_t bank = 0;
    uint32_t tolerancePercent = 5;  // kept in the configuration file
};

// The area's state is its own: the test (its member function) and the notification handler
// share it, the windows and the session reach it through the operations below.
class ExternalLoopArea {
  public:
    explicit ExternalLoopArea(TestContext& context) : context_(context) {}

    // The parameter block, as the dialog, the parameter files and the configuration set it.
    ConnectorLoopParams& connectorLoopParams() { return connectorLoopParams_; }
    const ConnectorLoopParams& connectorLoopParams() const { return connectorLoopParams_; }

    ConnectorLoopParamDialog& connectorLoopParamDialog() { return connectorLoopParamDialog_; }
    AdGraphDialog& adGraphDialog() { return adGraphDialog_; }
    const AdGraphDialog& adGraphDialog() const { return adGraphDialog_; }
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewer(int viewer);
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;

    // The test of catalogue entry 5 (worker thread).
    int32_t runExternalLoopTest(TestContext& context);

    // 1 while the test wants the handler to take lines: set and cleared by the test (worker),
    // cleared by the A/D graph window's close and the run command (window thread), read by the
    // hook dispatch and キャンセル (any thread).
    int32_t externalLoopActive() const { return externalLoopActive_.load(); }
    void routeAdLines() { externalLoopActive_ = 1; }
    void stopAdLines() { externalLoopActive_ = 0; }

    // Window thread, as the main window opens: the mutex of the A/D graph window's sample
    // store. Null before and after the session.
    void makeAdMutex() { adMutex_ = std::make_unique<std::mutex>(); }
    std::mutex* adMutex() const { return adMutex_.get(); }
    // Teardown, once the board is closed and no hook holds the session.
    void releaseAdMutex() { adMutex_.reset(); }

    // Runs on a board thread: checks the line against the tolerance, stores it for the graph
    // and leaves the verdict.
    void ExternalLoopImageHandler(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                  const uint8_t* image);

  private:
    TestContext& context_;
    ConnectorLoopParams connectorLoopParams_;
    std::atomic<int32_t> externalLoopActive_{0};
    // Guards the A/D graph window's sample store: held by the handler (board thread) while it
    // writes a line, by the window (window thread) while it makes or frees the store. Made when
    // the main window opens and released at teardown, after BoardClose has joined the board
    // threads, so no handler can still hold it.
    std::unique_ptr<std::mutex> adMutex_;
    ConnectorLoopParamDialog connectorLoopParamDialog_{connectorLoopParams_};
    AdGraphDialog adGraphDialog_{*this};

    // Window thread work posted by the board threads checks this before it touches the
    // windows, so nothing runs against a session that has gone.
    std::shared_ptr<int> externalLoopAlive_ = std::make_shared<int>(0);
};
