/*
 * Prepares a scan, waits for its verdict or a cancel, and keeps the image findings for the
 * diagnosis. A wait's outcome travels through the context's notifyResult, which the handler fills
 * before the wait ends. KeepImageFlow files counters that are still unread, and
 * ShareScanErrorCounters fills them in later through the shared pointer.
 */
#include "boardtests/notification_wait.h"

#include <mutex>

#include "boardlib/result_codes.h"
#include "boardtests/test_context.h"
#include "platform/events.h"

namespace {
constexpr int32_t kInvalidHandle = 6;  // ERROR_INVALID_HANDLE: a wait on a closed event
}  // namespace

int32_t WaitForNotification(TestContext& context, std::optional<uint32_t> limitMs,
                            const std::string& what) {
    context.showWaiting(what, limitMs);
    const platform::WaitResult woke =
        platform::waitForEither(context.testDoneEvent(), context.cancelEvent(), limitMs);
    // Takes the waiting text down before the outcome is examined, so no branch can leave it up.
    context.showWaiting({}, std::nullopt);
    switch (woke) {
        case platform::WaitResult::First:
            break;  // the handler left its verdict
        case platform::WaitResult::Second:
            context.notifyResult() = RESULT_ABORTED;
            break;
        case platform::WaitResult::Timeout:
            context.appendLog("タイムアウトエラー\r\n");
            context.notifyResult() = RESULT_TIMEOUT;
            break;
        case platform::WaitResult::Failed:
            context.appendLog("内部エラー発生\r\n");
            context.notifyResult() = kInvalidHandle;
            break;
    }
    return context.notifyResult();
}

int32_t PrepareScan(TestContext& context, uint32_t mode1, uint32_t mode2, uint32_t mode3,
                    uint32_t mode4) {
    int32_t rc =
        context.board().BoardPrepareScan(context.boardHandle(), mode1, mode2, mode3, mode4);
    if (rc == BOARD_ERROR_SCAN_FIFO_INIT)
        context.appendLog("走査FIFO初期化エラーが発生しました。\r\n");
    else if (rc != 0)
        context.appendLog("Scan起動準備が失敗しました。\r\n");
    return rc;
}

void KeepImageFlow(TestContext& context) {
    diagnosis::ImageFlow flow = context.imageFlow().result();
    // The counters hold what the notifications cannot show, but reading them is
    // スキャンエラー情報表示's call: the flow waits for its reading.
    flow.counters = std::make_shared<diagnosis::ScanErrorCounters>();
    // One lock covers the list and the diagnosis, so a reading cannot come between the two
    // updates.
    std::lock_guard guard(context.diagnosisLock());
    context.unreadScanErrorCounters().push_back(flow.counters);
    context.testDiagnosis().images = flow;
}

void ShareScanErrorCounters(TestContext& context, uint32_t notRequested, uint32_t hookBlocked) {
    std::lock_guard guard(context.diagnosisLock());
    for (const auto& counters : context.unreadScanErrorCounters())
        *counters = {true, notRequested, hookBlocked};
    // Emptied so that the next reading leaves these flows' numbers alone.
    context.unreadScanErrorCounters().clear();
}
