#include "session/session.h"

#include "platform/crash_guard.h"
#include "session/catalogue.h"
#include "session/configuration.h"
#include "session/hook_dispatch.h"
#include "session/main_test_dialog.h"
#include "session/test_runner.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

namespace {
// See sessionPointer(): the hooks' one way to the session.
std::atomic<Session*> globalSession{nullptr};
// Hook calls between taking the session pointer and leaving the session.
std::atomic<int> hooksInSession{0};
}  // namespace

Session* sessionPointer() { return globalSession.load(); }
void setSessionPointer(Session* session) { globalSession = session; }

HookSessionHold::HookSessionHold() {
    // Counted before the pointer is read: teardown clears the pointer before it looks at the
    // count, so one of the two always sees the other.
    ++hooksInSession;
    session_ = globalSession.load();
}

HookSessionHold::~HookSessionHold() {
    if (--hooksInSession == 0) ui::wakeWindowThread();
}

Session::Session(BoardLibrary& board, MainTestDialog& window) : board_(&board), window_(window) {}

Session::~Session() {
    if (sessionPointer() == this) setSessionPointer(nullptr);
}

uint8_t* Session::scanBankHostAddress(int bank) const {
    return scanAreaOfBank_[bank] ? scanAreaOfBank_[bank] + kScanBankOffset[bank] : nullptr;
}

void Session::noteForOperator(const std::string& text) { window_.noteForOperator(text); }

void Session::showWaiting(const std::string& what, std::optional<uint32_t> limitMs) {
    window_.showWaiting(what, limitMs);
}

void Session::showNotice(const std::string& text, const std::string& caption) {
    if (answerNotices_) return;
    ui::runOnWindowThread([&] {
        // The close may have begun while this call waited for the window thread.
        if (answerNotices_) return;
        ui::messageBox(&window_, text, caption, ui::MB_OK | ui::MB_ICONINFORMATION);
    });
}

ui::Dialog* Session::parameterDialog(int index) {
    if (ui::Dialog* d = memory_.parameterDialog(index)) return d;
    if (ui::Dialog* d = loopback_.parameterDialog(index)) return d;
    if (ui::Dialog* d = externalLoop_.parameterDialog(index)) return d;
    if (ui::Dialog* d = signalChecks_.parameterDialog(index)) return d;
    return nullptr;
}

ui::Dialog* Session::viewerDialog(int viewer) {
    switch (viewer) {
        case kReadResultViewer:
            return memory_.viewer(kReadResultViewer);
        case kLoopImageViewer:
            return loopback_.viewer(kLoopImageViewer);
        case kExternalLoopViewer:
            return externalLoop_.viewer(kExternalLoopViewer);
        case kNtscViewer:
            return ntsc_.viewer(kNtscViewer);
        default:
            return nullptr;
    }
}

void Session::showViewer(int viewer) {
    ui::Dialog* d = viewerDialog(viewer);
    if (d && !d->isOpen()) d->create(&window_);
}

bool Session::loadParams(platform::IniFile& file, std::string& error) {
    return memory_.loadParams(window_, file, error) && loopback_.loadParams(window_, file, error) &&
           externalLoop_.loadParams(window_, file, error) &&
           signalChecks_.loadParams(window_, file, error);
}

void Session::reportParams(platform::Json& json) const {
    memory_.reportParams(json);
    loopback_.reportParams(json);
    externalLoop_.reportParams(json);
    signalChecks_.reportParams(json);
}

void Session::open() {
    answerNotices_ = false;
    openBoardId_ = 0;
    abortOnError_ = 1;
    boardHandle_ = 0;
    runEvent_ = std::make_unique<platform::AutoResetEvent>();
    quitEvent_ = std::make_unique<platform::AutoResetEvent>();
    testDoneEvent_ = std::make_unique<platform::AutoResetEvent>();
    cancelEvent_ = std::make_unique<platform::AutoResetEvent>();
    externalLoop_.makeAdMutex();
    loopback_.makeLoopImageMutex();
    runActive_ = 0;
    tornDown_ = false;
    workerAlive_ = true;
    workerThread_ = std::thread([this] {
        platform::guardThread();  // a test or the library may overflow its stack
        TestRunner(*this);
        workerAlive_ = false;
        ui::wakeWindowThread();
    });

    memory_.makeReadResultCopy(0x100000);
    memory_.setDspFilePath("");
    ReadConfiguration(*this);
    setSessionPointer(this);
}

void Session::attachBoard(BoardHandle handle, uint8_t* area0, uint8_t* area1) {
    boardHandle_ = handle;
    for (int k = 0; k < kScanBankCount; ++k)
        scanAreaOfBank_[k] = k < kBanksInFirstArea ? area0 : area1;
}

void Session::forgetBoard() {
    boardHandle_ = 0;
    for (auto& area : scanAreaOfBank_) area = nullptr;
}

bool Session::openBoard(int32_t boardId) {
    if (boardHandle_ != 0 && boardId != openBoardId_) {
        if (board().BoardClose(boardHandle_) != 0) {
            window_.setStatus("異常終了", true);
            replaceLog("デバイス クローズが失敗しました。");
            return false;
        }
        forgetBoard();
    }
    openBoardId_ = boardId;
    if (boardHandle_ != 0) return true;
    uint8_t* area0 = nullptr;
    uint8_t* area1 = nullptr;
    uint32_t errorCode = 0;
    BoardHandle handle = board().BoardOpen(boardId, ImageNotifyHook, ScanDataFreeHook,
                                           DspInterruptHook, 0, &area0, &area1, &errorCode);
    if (handle == kBoardOpenFailed) {
        window_.setStatus("異常終了", true);
        boardHandle_ = 0;
        switch (errorCode) {
            case BOARD_ERROR_ALREADY_OPEN:
                replaceLog("指定された基板IDは既にオープン済みです。");
                break;
            case BOARD_ERROR_NOT_FITTED:
                replaceLog("指定された基板IDは実装されていません。");
                break;
            case BOARD_ERROR_DUPLICATE_ID:
                replaceLog("指定された基板IDが重複しています。");
                break;
            default:
                replaceLog("デバイス オープンが失敗しました。");
                break;
        }
        return false;
    }
    attachBoard(handle, area0, area1);
    return true;
}

void Session::startRun() {
    replaceLog("");
    dspInterruptLines_.reset();
    cancelRequested_ = 0;
    ntsc_.stopNtscTransfer();
    loopback_.stopImageRoutes();
    externalLoop_.stopAdLines();
    cancelEvent_->reset();
    testDoneEvent_->reset();
    runEvent_->set();
}

void Session::cancel() {
    if (externalLoop_.externalLoopActive() == 1)
        board().BoardStopScan(boardHandle_, 2, 0);
    else if (loopback_.waitsForImages())
        board().BoardStopScan(boardHandle_, 1, 0);
    if (cancelEvent_) cancelEvent_->set();
    cancelRequested_ = 1;
}

void Session::stopRunForClose() {
    // Nobody is left to read a notice, and the close waits for the run.
    answerNotices_ = true;
    if (runActive_ != 1) return;
    // Stop the run as キャンセル does and let the worker reach idle before the board goes.
    cancel();
    // Some waits end only when their viewer is closed (the NTSC test ignores キャンセル):
    // close the viewers the operator's way, so their close sequences end those waits.
    for (int k = 1; k <= kViewerCount; ++k)
        if (ui::Dialog* d = viewerDialog(k); d && d->isOpen()) d->userClose();
    ui::waitPumping([this] { return runActive_ == 0; }, std::chrono::seconds(10));
}

void Session::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    stopRunForClose();
    // The owned windows go with the main window anyway; closing them first keeps them from
    // painting over buffers and mutexes released below.
    for (int i = 0; i < kCatalogueSize; ++i)
        if (ui::Dialog* d = parameterDialog(i); d && d->isOpen()) d->destroy();
    for (int k = 1; k <= kViewerCount; ++k)
        if (ui::Dialog* d = viewerDialog(k); d && d->isOpen()) d->destroy();
    if (diagnosisDialog_.isOpen()) diagnosisDialog_.destroy();
    if (boardHandle_ != 0) {
        board().BoardClose(boardHandle_);
        forgetBoard();
    }
    // A board whose close failed may go on calling the hooks on its threads. From here on they
    // find no session, and those already inside it are waited for before the buffers, events
    // and mutexes they use go. They may be inside a window call; keep serving them.
    if (sessionPointer() == this) setSessionPointer(nullptr);
    ui::waitPumping([] { return hooksInSession.load() == 0; });
    memory_.releaseReadResultCopy();
    loopback_.releaseCaptureBuffers();
    if (workerThread_.joinable()) {
        quitEvent_->set();
        // The worker may still be inside a window call; keep serving them while it ends.
        ui::waitPumping([this] { return !workerAlive_.load(); });
        workerThread_.join();
    }
    runEvent_.reset();
    quitEvent_.reset();
    testDoneEvent_.reset();
    cancelEvent_.reset();
    // No hook is left to hold these: none has reached the session since the wait above.
    externalLoop_.releaseAdMutex();
    loopback_.releaseLoopImageMutex();
}
